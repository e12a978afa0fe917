#pragma once
// Result files of media jobs (exports, mastered samples): the shared output helper, in the media
// layer's words. Every message names the user's chosen file, never the hidden temporary one.

#include <filesystem>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "media/media_error.h"

namespace tarvik::media {

// "No se pudo escribir el archivo <target>: <why>." for a destination that cannot take the result.
MediaError output_error(const files::OutputError& error);

// files::check_output with the media layer's message.
void check_output_file(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs);

// The tool's own words about the temporary file, with the user's file named in its place.
std::string named_for_user(std::string text, const files::OutputFile& output);

}  // namespace tarvik::media
