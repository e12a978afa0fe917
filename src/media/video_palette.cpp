/*
 * Picks a palette for projects that have a background video but no cover picture. A cache miss
 * probes the video, decodes one small frame and hands it to the cover code's colour picker; the
 * result is kept per file identity in a process-wide cache.
 */
#include "media/video_palette.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "files/file_identity.h"
#include "media/media_error.h"
#include "media/video_background.h"

namespace tarvik::media {

namespace {

// The palette samples at most this many pixels along the long side: decode the frame that small.
constexpr int FRAME_LONG_SIDE = 64;

std::optional<models::CoverColours> _first_frame_colours(const std::filesystem::path& video) {
    try {
        const VideoInfo info = probe_video(video);
        const double scale = double(FRAME_LONG_SIDE) / std::max(info.width, info.height);
        // 1920x1080 gives a scale of 64/1920, so a 64x36 frame; the floor of 2 keeps a very narrow
        // video from rounding to nothing.
        const int w = std::max(2, int(std::lround(info.width * scale))), h = std::max(2, int(std::lround(info.height * scale)));
        VideoFrameReader reader(video, w, h, 1);
        return models::colours_from_pixels(reader.read());
    } catch (const MediaError&) {
        return std::nullopt;  // an unreadable video leaves the preset's own colours
    }
}

struct CachedColours {
    files::FileIdentity file;
    std::optional<models::CoverColours> colours;
};

}  // namespace

std::optional<models::CoverColours> video_colours(const std::filesystem::path& video) {
    const std::optional<files::FileIdentity> identity = files::file_identity(video);
    if (!identity) return std::nullopt;
    static std::mutex mutex;
    static std::vector<CachedColours> cache;
    {
        const std::lock_guard lock(mutex);
        for (const CachedColours& entry : cache)
            if (entry.file == *identity) return entry.colours;
    }
    // Decoding runs outside the lock so other callers aren't held up; two threads may both decode
    // one file, and the extra entry is harmless because the lookup takes the first match.
    std::optional<models::CoverColours> colours = _first_frame_colours(video);
    const std::lock_guard lock(mutex);
    // Drops the oldest insertion; a hit doesn't renew an entry.
    if (cache.size() >= 8) cache.erase(cache.begin());
    cache.push_back({*identity, colours});
    return colours;
}

std::optional<models::CoverColours> background_video_colours(const models::Project& project,
                                                            std::string_view palette_id) {
    if (palette_id != models::FROM_COVER_PALETTE_ID || project.image_path || !project.video_path) return std::nullopt;
    return video_colours(*project.video_path);
}

}  // namespace tarvik::media
