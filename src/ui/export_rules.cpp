/*
 * Works out the export's default folder and file name, its time texts and the window title from
 * the values passed in.
 */
#include "ui/export_rules.h"

#include "ui/free_i18n.h"
#include "ui/window_rules.h"

namespace tarvik::ui {

std::filesystem::path default_export_folder(const std::filesystem::path& downloads) {
    // Built from char8_t, the path is read as UTF-8 on every platform instead of in the system's
    // narrow encoding.
    return downloads / std::filesystem::path(std::u8string(EXPORT_FOLDER_NAME.begin(), EXPORT_FOLDER_NAME.end()));
}

QString default_export_file_name(const QString& title) { return default_export_stem(title) + QStringLiteral(".mp4"); }

double remaining_seconds(double elapsed, int percent) {
    if (percent <= 0) return 0.0;
    // Assumes a steady rate: 30 s at 25 % gives 30 × 75 / 25 = 90 s, and 100 % gives 0.
    return elapsed * (100 - percent) / percent;
}

QString export_time_text(std::string_view language, double elapsed, int percent) {
    // One or two percent give too rough a rate for an estimate.
    if (percent < 2) return translate(language, "calculating", {{"elapsed", format_elapsed(elapsed)}});
    return translate(language, "elapsed",
                     {{"elapsed", format_elapsed(elapsed)},
                      {"remaining", format_elapsed(remaining_seconds(elapsed, percent))},
                      {"percent", percent}});
}

QString window_title(std::optional<int> export_percent) {
    const QString name = QStringLiteral("Tarvik Studio Free");
    if (!export_percent) return name;
    // arg() fills %1 alone, as no digit follows the second percent sign.
    return QString::fromUtf8("%1 % · ").arg(*export_percent) + name;
}

}  // namespace tarvik::ui
