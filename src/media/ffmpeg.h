#pragma once
// Locating the media tool, and the form of the numbers in its arguments.

#include <string>

namespace tarvik::media {

// The message when no usable media tool exists anywhere.
inline constexpr const char* FFMPEG_NOT_FOUND =
    "No se encontró FFmpeg. Cierra Tarvik Studio y vuelve a abrir la copia instalada en Aplicaciones.";

// The folder, below an application-bundle root, where a packaged copy of the tool keeps its
// executables (each named "ffmpeg-…").
inline constexpr const char* PROVIDER_BINARIES = "tarvik_ffmpeg/binaries";

// Absolute path of the ffmpeg executable, searched afresh on every call (never cached), in this order:
// $BV_VISUALIZER_FFMPEG, the program search path ($PATH), then the bundle folders (the executable's
// grandparent + Frameworks and + Resources, /Applications/Tarvik Studio.app/Contents/Frameworks,
// ~/Applications/Tarvik Studio.app/Contents/Frameworks), each below PROVIDER_BINARIES. Only regular
// files that this process may execute count. Throws MediaError(FFMPEG_NOT_FOUND) when none is usable.
std::string ffmpeg_path();

// `value` in fixed notation with `decimals` digits, correctly rounded and independent of the C locale:
// numbers in the tool's arguments and in messages.
std::string fixed_text(double value, int decimals);

}  // namespace tarvik::media
