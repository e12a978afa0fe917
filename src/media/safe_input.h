#pragma once
// The safe form in which a user's file reaches the media tool.
//
// A path from the user is checked before the tool starts (it must name an existing regular file: a
// FIFO, a device or a folder is refused) and is handed over only as an absolute path behind "file:",
// so it can be read neither as an option nor as another protocol ("concat:", "pipe:", "http:").
// Every such input also carries "-protocol_whitelist file" and a "-format_whitelist" of the demuxers
// the job needs, which stops a playlist or concat script disguised as a song from pulling in other
// files or addresses.

#include <filesystem>
#include <string>
#include <vector>

namespace tarvik::media {

enum class MediaKind { audio, video };

// Demuxer names as the tool spells them; "mov,mp4,m4a,3gp,3g2,mj2" is one demuxer.
inline constexpr const char* AUDIO_FORMATS = "mp3,wav,mov,mp4,m4a,3gp,3g2,mj2,aac,flac";
inline constexpr const char* VIDEO_FORMATS = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";

// The absolute form of `path` after checking that it names an existing regular file (links are
// followed); throws MediaError with a message that names the path otherwise.
std::filesystem::path checked_input_file(const std::filesystem::path& path);

// "file:" + the absolute path; for inputs and outputs alike.
std::string file_url(const std::filesystem::path& absolute);

// The tool's arguments for one checked input file: -protocol_whitelist file -format_whitelist <the
// kind's demuxers> -i file:<absolute path>. Other input options go before these.
std::vector<std::string> input_args(const std::filesystem::path& path, MediaKind kind);

}  // namespace tarvik::media
