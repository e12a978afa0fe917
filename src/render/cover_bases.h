#pragma once
// Cover bases kept between frames. A frame's background window (the cover resized by the zoom and
// cropped) depends only on the cover, the frame size and the resized cover's size, and the zoom's
// small range gives that size few values over a whole song (about 50 at 1920 x 1080), so most frames
// can start from a kept window (shared, read only) instead of resizing the cover again. Without a
// colour pulse the treated and shaded base depends on nothing more, and is kept as well.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "raster/image.h"

namespace tarvik::render {

// What a kept base is.
enum class BaseStage {
    window,   // resized and cropped
    shaded,   // the window shaded, untreated
    treated,  // the window treated and shaded, without a colour pulse
};

// What a kept base depends on besides its cover.
struct CoverBaseKey {
    int w = 0, h = 0;            // the frame
    int full_w = 0, full_h = 0;  // the resized cover the frame is cropped from
    BaseStage stage = BaseStage::window;
    friend bool operator==(const CoverBaseKey&, const CoverBaseKey&) = default;
};

// A thread-safe cache within a byte limit. Eviction is least-frequently-used with dynamic aging:
// an entry's priority is its number of uses plus the priority of the last entry evicted before it
// was made or last used, so the sizes a song keeps returning to stay while stale ones age out.
// Entries of a cover that no longer exists are dropped.
class CoverBases {
  public:
    static constexpr std::size_t MOST_ENTRIES = 256;  // tiny frames: keeps the lookup short

    // Bases larger than a `fewest`th of the limit are not kept: with room for only a few, the sizes a
    // song returns to would rarely find theirs.
    explicit CoverBases(std::size_t byte_limit, std::size_t fewest = 1)
        : limit_(byte_limit), fewest_(fewest) {}

    // The base kept for `cover` and `key`, or null.
    std::shared_ptr<const raster::RgbImage> find(const std::shared_ptr<const raster::RgbImage>& cover,
                                                 const CoverBaseKey& key);
    // Whether a base of `bytes` is small enough to be kept.
    bool fits(std::size_t bytes) const;
    // Keeps `base` itself, shared, unless one is kept already or it is too large.
    void keep(const std::shared_ptr<const raster::RgbImage>& cover, const CoverBaseKey& key,
              std::shared_ptr<const raster::RgbImage> base);
    // Keeps a copy of `base`, made only when it is kept.
    void keep(const std::shared_ptr<const raster::RgbImage>& cover, const CoverBaseKey& key,
              const raster::RgbImage& base);

    void set_limit(std::size_t byte_limit);
    std::size_t bytes() const;
    std::size_t size() const;

  private:
    struct Entry {
        std::weak_ptr<const raster::RgbImage> cover;
        CoverBaseKey key;
        std::shared_ptr<const raster::RgbImage> base;
        std::uint64_t uses;
        std::uint64_t priority;
    };

    std::vector<Entry>::iterator _find(const std::shared_ptr<const raster::RgbImage>& cover,
                                       const CoverBaseKey& key);
    bool _wanted(const std::shared_ptr<const raster::RgbImage>& cover, const CoverBaseKey& key,
                 std::size_t size);  // with the lock held
    void _drop_expired();
    void _evict_until(std::size_t room);

    mutable std::mutex mutex_;
    std::size_t limit_;
    const std::size_t fewest_;
    std::size_t bytes_ = 0;
    std::uint64_t age_ = 0;  // the priority of the last entry evicted
    std::vector<Entry> entries_;
};

// The process-wide cache render_frame uses, within COVER_BASES_LIMIT bytes and for bases of up to a
// 32nd of that: every base of a preview and the most used of a 1080p export's, none at 4K.
inline constexpr std::size_t COVER_BASES_LIMIT = std::size_t(256) << 20;
inline constexpr std::size_t COVER_BASES_FEWEST = 32;
CoverBases& cover_bases();

}  // namespace tarvik::render
