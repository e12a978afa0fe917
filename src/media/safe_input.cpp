/*
 * Checks a user's path with stat, then builds the tool's arguments around its absolute form;
 * input_args runs the check itself, so its callers cannot skip it.
 */
#include "media/safe_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "media/media_error.h"

namespace tarvik::media {

namespace fs = std::filesystem;

fs::path checked_input_file(const fs::path& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        // An empty path never reaches stat, so errno would be stale; it is reported as not found.
        if (!path.empty() && errno != ENOENT && errno != ENOTDIR)
            throw MediaError("No se pudo abrir el archivo " + path.string() + ": " + std::strerror(errno));
        throw MediaError("No se encontró el archivo: " + path.string());
    }
    if (S_ISDIR(st.st_mode)) throw MediaError("La ruta es una carpeta, no un archivo: " + path.string());
    if (!S_ISREG(st.st_mode))
        throw MediaError("La ruta no es un archivo normal (tubería, dispositivo o similar): " +
                         path.string());
    return fs::absolute(path);
}

std::string file_url(const fs::path& absolute) {
    return "file:" + absolute.string();
}

std::vector<std::string> input_args(const fs::path& path, MediaKind kind) {
    // FFmpeg applies options to the input that follows them, so both whitelists must stand before
    // -i.
    return {"-protocol_whitelist",
            "file",
            "-format_whitelist",
            kind == MediaKind::audio ? AUDIO_FORMATS : VIDEO_FORMATS,
            "-i",
            file_url(checked_input_file(path))};
}

}  // namespace tarvik::media
