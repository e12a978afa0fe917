#pragma once
// The export control's rules that need no window: the default destination, the time texts and the
// window title that mirrors the progress.
#include <QString>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvik::ui {

// Exported videos go by default into this subfolder of the Downloads folder.
inline constexpr std::string_view EXPORT_FOLDER_NAME = "Tarvik Studio Free";

// The default export folder inside `downloads`.
std::filesystem::path default_export_folder(const std::filesystem::path& downloads);

// The default file name for the title field's text: its stem rule followed by ".mp4".
QString default_export_file_name(const QString& title);

// The seconds still to go when `elapsed` seconds gave `percent` % (0 when nothing is reported yet).
double remaining_seconds(double elapsed, int percent);

// The running export's time text in `language`: "calculating" below 2 %, else "elapsed" with the
// elapsed and remaining times and the percentage.
QString export_time_text(std::string_view language, double elapsed, int percent);

// The window's title: the fixed name, led by the running export's percentage ("42 % · Tarvik Studio
// Free") while one runs.
QString window_title(std::optional<int> export_percent);

}  // namespace tarvik::ui
