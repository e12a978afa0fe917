/*
 * Keeps finished base images in memory so that frames with the same cover and key can share them.
 * A caller tries find first and, on null, builds the base and hands it to keep, which makes room
 * before inserting. The public methods take the mutex, while the underscore helpers rely on their
 * caller holding it. Bases are handed out as shared pointers, so an evicted one lives on until its
 * last user lets go.
 */
#include "render/cover_bases.h"

#include <algorithm>

namespace tarvik::render {

namespace {

std::size_t _bytes_of(const raster::RgbImage& image) {
    return std::size_t(image.width()) * std::size_t(image.height()) * sizeof(raster::Rgb);
}

// Whether the weak pointer names the same cover (the same owner, even once expired).
bool _same_cover(const std::weak_ptr<const raster::RgbImage>& kept,
                 const std::shared_ptr<const raster::RgbImage>& cover) {
    // Compares control blocks, not addresses. The weak pointer keeps its block allocated, so a new
    // cover can't be mistaken for an expired one.
    return !kept.owner_before(cover) && !cover.owner_before(kept);
}

}  // namespace

std::vector<CoverBases::Entry>::iterator CoverBases::_find(
    const std::shared_ptr<const raster::RgbImage>& cover, const CoverBaseKey& key) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return e.key == key && _same_cover(e.cover, cover); });
}

std::shared_ptr<const raster::RgbImage> CoverBases::find(const std::shared_ptr<const raster::RgbImage>& cover,
                                                         const CoverBaseKey& key) {
    std::lock_guard lock(mutex_);
    const auto found = _find(cover, key);
    if (found == entries_.end()) return nullptr;
    // Rebases the entry on the current age: with age 5, a fourth use gives priority 9.
    found->priority = age_ + ++found->uses;
    return found->base;
}

bool CoverBases::_wanted(const std::shared_ptr<const raster::RgbImage>& cover, const CoverBaseKey& key,
                         std::size_t size) {
    // With a limit of 256 MiB and a fewest of 32, the largest base accepted is 8 MiB.
    return size * fewest_ <= limit_ && _find(cover, key) == entries_.end();
}

bool CoverBases::fits(std::size_t bytes) const {
    std::lock_guard lock(mutex_);
    return bytes * fewest_ <= limit_;
}

void CoverBases::keep(const std::shared_ptr<const raster::RgbImage>& cover, const CoverBaseKey& key,
                      std::shared_ptr<const raster::RgbImage> base) {
    const std::size_t size = _bytes_of(*base);
    std::lock_guard lock(mutex_);
    if (!_wanted(cover, key, size)) return;
    // Dead covers go first, so their bytes may spare live entries from eviction.
    _drop_expired();
    _evict_until(size);
    entries_.push_back({cover, key, std::move(base), 1, age_ + 1});
    bytes_ += size;
}

void CoverBases::keep(const std::shared_ptr<const raster::RgbImage>& cover, const CoverBaseKey& key,
                      const raster::RgbImage& base) {
    {
        std::lock_guard lock(mutex_);
        if (!_wanted(cover, key, _bytes_of(base))) return;
    }
    // The copy is made outside the lock: it takes as long as a few lookups of every other thread.
    keep(cover, key, std::make_shared<const raster::RgbImage>(base));
}

void CoverBases::set_limit(std::size_t byte_limit) {
    std::lock_guard lock(mutex_);
    limit_ = byte_limit;
    _evict_until(0);
}

std::size_t CoverBases::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t CoverBases::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void CoverBases::_drop_expired() {
    std::erase_if(entries_, [this](const Entry& e) {
        if (!e.cover.expired()) return false;
        bytes_ -= _bytes_of(*e.base);
        return true;
    });
}

// Evicts the entries of least priority until `room` more bytes and one more entry fit.
void CoverBases::_evict_until(std::size_t room) {
    while (!entries_.empty() && (bytes_ + room > limit_ || entries_.size() >= MOST_ENTRIES)) {
        const auto least =
            std::min_element(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
        // Age never falls, since remaining priorities are at least this one. After evicting
        // priority 5, a new entry starts at 6.
        age_ = least->priority;
        bytes_ -= _bytes_of(*least->base);
        entries_.erase(least);
    }
}

CoverBases& cover_bases() {
    static CoverBases cache(COVER_BASES_LIMIT, COVER_BASES_FEWEST);
    return cache;
}

}  // namespace tarvik::render
