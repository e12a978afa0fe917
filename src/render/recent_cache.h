#pragma once
// The renderer's caches of decoded images (covers, logos, placed watermark marks): the few most
// recently used values by key text, shared read-only between the interface and export threads.

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace tarvik::render {

template <class Value>
class _RecentCache {
public:
    explicit _RecentCache(std::size_t capacity) : capacity_(capacity) {}

    // The value kept under `key`, else make()'s, kept under it with the least recently used entry
    // beyond the capacity evicted. make() runs outside the lock, so a slow file never blocks another
    // thread's lookups; when it throws nothing is kept. The made value is returned directly: with other
    // threads inserting, its entry may already be evicted again.
    template <class Make>
    std::shared_ptr<const Value> get(const std::string& key, Make&& make) {
        if (auto found = _find(key)) return found;
        auto made = std::make_shared<const Value>(std::forward<Make>(make)());
        _insert(key, made);
        return made;
    }

private:
    using _Entry = std::pair<std::string, std::shared_ptr<const Value>>;

    std::shared_ptr<const Value> _find(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, found->second);
        return found->second->second;
    }

    void _insert(const std::string& key, std::shared_ptr<const Value> value) {
        std::lock_guard lock(mutex_);
        if (const auto found = index_.find(key); found != index_.end()) {
            order_.splice(order_.begin(), order_, found->second);
            return;  // another thread made it first; keep that copy
        }
        order_.emplace_front(key, std::move(value));
        index_[key] = order_.begin();
        if (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    std::list<_Entry> order_;  // most recently used first
    std::unordered_map<std::string, typename std::list<_Entry>::iterator> index_;
};

// The size and modification time of a file as key text, so that a value made from a file that has been
// replaced or rewritten since is made again; nothing when the file cannot be examined.
inline std::optional<std::string> _file_stamp(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto time = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    return std::to_string(size) + ' ' + std::to_string(time.time_since_epoch().count());
}

}  // namespace tarvik::render
