#include "media/ffmpeg.h"

#include <QStandardPaths>
#include <stdexcept>

namespace tarvik::media {

QString ffmpeg_path() {
    const QString found = QStandardPaths::findExecutable("ffmpeg");
    if (found.isEmpty())
        throw std::runtime_error(
            "No se encontró FFmpeg. Cierra Tarvik Studio y vuelve a abrir la copia instalada en Aplicaciones.");
    return found;
}

}  // namespace tarvik::media
