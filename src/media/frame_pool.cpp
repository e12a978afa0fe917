/*
 * Runs a fixed set of threads over a map of numbered slots, so drawing happens in parallel while
 * results come out by submission number. A worker claims slot started_, draws it unlocked and
 * marks it done, while take waits on slot taken_. Under mutex_, taken_ <= started_ <= submitted_
 * holds.
 */
#include "media/frame_pool.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tarvik::media {

FramePool::FramePool(int workers, Draw draw) : draw_(std::move(draw)) {
    const int count = std::max(1, workers);
    threads_.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { _work(); });
}

FramePool::~FramePool() {
    {
        // Set under the lock: a worker that has just tested its condition but is not yet asleep
        // would otherwise miss the wake-up, and join would hang.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    task_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void FramePool::submit(std::vector<FrameTask> tasks) {
    {
        std::lock_guard lock(mutex_);
        for (FrameTask& task : tasks) slots_[submitted_++].task = std::move(task);
    }
    task_ready_.notify_all();
}

raster::RgbImage FramePool::take() {
    std::unique_lock lock(mutex_);
    if (taken_ == submitted_) throw std::logic_error("FramePool::take without a submitted task");
    result_ready_.wait(lock, [&] { return slots_.at(taken_).done; });
    Slot slot = std::move(slots_.at(taken_));
    // The slot is consumed before its error is rethrown, so after a failed frame the following
    // take moves on to the next task.
    slots_.erase(taken_++);
    lock.unlock();
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(*slot.frame);
}

void FramePool::_work() {
    std::unique_lock lock(mutex_);
    while (true) {
        task_ready_.wait(lock, [&] { return stopping_ || started_ < submitted_; });
        if (stopping_) return;
        // Map nodes stay put while other entries come and go, so the slot can be filled unlocked.
        Slot& slot = slots_.at(started_++);
        const FrameTask task = std::move(slot.task);
        lock.unlock();
        std::optional<raster::RgbImage> frame;
        std::exception_ptr error;
        try {
            frame = draw_(task);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        // The reference is still valid here because take erases a slot only once done is set.
        slot.frame = std::move(frame);
        slot.error = error;
        slot.done = true;
        result_ready_.notify_all();
    }
}

}  // namespace tarvik::media
