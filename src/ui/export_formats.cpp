/*
 * Turns the project's stored format choice into labels, a frame size and the list of files to
 * write; a stored id that matches no format counts as 16:9.
 */
#include "ui/export_formats.h"

namespace tarvik::ui {

QString export_format_label(const ExportFormat& format) {
    return QString::fromUtf8(format.id.data(), qsizetype(format.id.size())) +
           QStringLiteral(" (%1 × %2)").arg(format.width).arg(format.height);
}

std::string chosen_export_format(const models::Project& project) {
    const std::string id = models::effect_text(project.effect_options, EXPORT_FORMAT_KEY, "16:9");
    if (id == ALL_FORMATS) return id;
    for (const ExportFormat& format : EXPORT_FORMATS)
        if (format.id == id) return id;
    return std::string(EXPORT_FORMATS[0].id);
}

void choose_export_format(models::Project& project, std::string_view id) {
    // "all" matches no entry in the loop, so the project takes 16:9's size while the option still
    // keeps "all"; an unknown id is stored as "16:9".
    const ExportFormat* chosen = &EXPORT_FORMATS[0];
    for (const ExportFormat& format : EXPORT_FORMATS)
        if (format.id == id) chosen = &format;
    project.effect_options[EXPORT_FORMAT_KEY] = id == ALL_FORMATS ? std::string(ALL_FORMATS) : std::string(chosen->id);
    project.width = chosen->width;
    project.height = chosen->height;
}

std::vector<ExportJob> export_jobs(const models::Project& project, const QString& output) {
    if (chosen_export_format(project) != ALL_FORMATS) return {{output, project.width, project.height}};
    // For "song.mp4" the stem is "song" and the suffix ".mp4", so the first job writes
    // "song-16x9.mp4"; without that ending the suffix is empty and the format's part comes last.
    const QString stem = output.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive) ? output.chopped(4) : output;
    const QString suffix = output.right(output.size() - stem.size());
    std::vector<ExportJob> jobs;
    for (const ExportFormat& format : EXPORT_FORMATS)
        jobs.push_back({stem + QString::fromUtf8(format.file_suffix.data(), qsizetype(format.file_suffix.size())) +
                            suffix,
                        format.width, format.height});
    return jobs;
}

}  // namespace tarvik::ui
