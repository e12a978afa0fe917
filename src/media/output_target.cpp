/*
 * Translates the shared output helper's errors and the tool's messages into text for the user.
 * output_error builds the MediaError from the target and a reason, and check_output_file throws it
 * when the check fails. named_for_user rewrites tool output so that the temporary path reads as
 * the chosen one.
 */
#include "media/output_target.h"

namespace tarvik::media {

namespace fs = std::filesystem;

namespace {

std::string _reason(const files::OutputError& error) {
    using files::OutputProblem;
    switch (error.problem()) {
        case OutputProblem::missing_folder:
            return "la carpeta no existe";
        case OutputProblem::not_writable:
            return "no hay permiso para escribir en la carpeta";
        case OutputProblem::is_folder:
            return "ya existe una carpeta con ese nombre";
        case OutputProblem::not_regular:
            return "no es un archivo normal (tubería, dispositivo o similar)";
        case OutputProblem::is_input:
            return "es uno de los archivos de entrada del trabajo";
        case OutputProblem::name_too_long:
            return "el nombre del archivo es demasiado largo";
        case OutputProblem::no_space:
            return "no queda espacio en el disco";
        case OutputProblem::other:
            break;
    }
    // Reached for `other`, and for any value without a case above: the error's own detail is the
    // reason.
    return error.detail();
}

void _replace_all(std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern matches at every position, so the loop below would not end.
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

MediaError output_error(const files::OutputError& error) {
    return MediaError("No se pudo escribir el archivo " + error.target().string() + ": " + _reason(error) + ".");
}

void check_output_file(const fs::path& target, const std::vector<fs::path>& inputs) {
    try {
        files::check_output(target, inputs);
    } catch (const files::OutputError& error) {
        throw output_error(error);
    }
}

std::string named_for_user(std::string text, const files::OutputFile& output) {
    // The prefixed form goes first. Replacing the bare path first would turn "file:/a/tmp" into
    // "file:/a/song.wav" and leave the prefix in the message.
    _replace_all(text, "file:" + output.path().string(), output.target().string());
    _replace_all(text, output.path().string(), output.target().string());
    return text;
}

}  // namespace tarvik::media
