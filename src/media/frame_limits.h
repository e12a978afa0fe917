#pragma once
// The sizes and rates a frame can be drawn and encoded at. A project file or a command line can carry
// any number; these checks run before any work starts and name the value they refuse.

#include <string>

#include "media/media_error.h"

namespace tarvik::media {

// A 8192 x 8192 frame is already 200 MB in memory; the encoders take no faster rate than this.
inline constexpr int MAX_FRAME_SIDE = 8192;
inline constexpr int MAX_FRAME_RATE = 240;

// What the frames are for, which the messages say.
enum class FrameUse { exported, drawn };

// Throws MediaError unless both sides are from 1 to MAX_FRAME_SIDE (NaN is refused).
void check_frame_size(double width, double height, FrameUse use);
// Throws MediaError unless the rate is from 1 to MAX_FRAME_RATE (NaN is refused).
void check_frame_rate(double fps, FrameUse use);

}  // namespace tarvik::media
