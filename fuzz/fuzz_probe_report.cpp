// The media tool's report text as the video probe reads it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/media_error.h"
#include "media/video_background.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik::media;
    try {
        const VideoInfo info = parse_probe_report(std::string_view(reinterpret_cast<const char*>(data), size));
        // A size is 2 to 5 digits each way; a duration is hours, minutes and seconds, none negative.
        if (info.width < 0 || info.width > 99999 || info.height < 0 || info.height > 99999) std::abort();
        if (!std::isfinite(info.duration) || info.duration < 0.0) std::abort();
    } catch (const MediaError&) {
    }
    return 0;
}
