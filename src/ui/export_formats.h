#pragma once
// The export's formats: 16:9, 9:16 and 1:1 at their sizes, or all three one after another, kept in the
// project (its size and the effect option `export_format`).
#include <QString>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "models/project.h"

namespace tarvik::ui {

struct ExportFormat {
    std::string_view id;  // "16:9", "9:16", "1:1"
    int width, height;
    std::string_view file_suffix;  // added to each file's name when all three are exported
};

inline constexpr std::array<ExportFormat, 3> EXPORT_FORMATS = {{
    {"16:9", 1920, 1080, "-16x9"},
    {"9:16", 1080, 1920, "-9x16"},
    {"1:1", 1080, 1080, "-1x1"},
}};
// The choice of all three formats, one after another.
inline constexpr std::string_view ALL_FORMATS = "all";
inline constexpr const char* EXPORT_FORMAT_KEY = "export_format";

// "16:9 (1920 × 1080)".
QString export_format_label(const ExportFormat& format);

// The project's choice: an id of EXPORT_FORMATS or ALL_FORMATS; "16:9" when it holds none (or another).
std::string chosen_export_format(const models::Project& project);

// Keeps `id` in the project and gives the project that format's size (16:9's for all three).
void choose_export_format(models::Project& project, std::string_view id);

// One video of an export: its file and its size.
struct ExportJob {
    QString output;
    int width, height;
};

// The videos an export into `output` (ending in ".mp4") makes: one at the project's size, or for all
// three formats one per format with its suffix before ".mp4", in EXPORT_FORMATS order.
std::vector<ExportJob> export_jobs(const models::Project& project, const QString& output);

}  // namespace tarvik::ui
