/*
 * Runs a frame-writing callback on its own thread behind a one-slot mailbox, so at most two frames
 * are in flight: one in the callback, one in the slot. Both sides share the slot and flags under
 * one mutex and wake on one condition variable.
 */
#include "media/writing_thread.h"

namespace tarvik::media {

WritingThread::WritingThread(Write write, std::function<void()> abandon)
    : write_(std::move(write)), abandon_(std::move(abandon)), thread_([this] { _run(); }) {}

WritingThread::~WritingThread() {
    {
        // Under the lock the thread cannot miss the flag between testing its predicate and
        // sleeping. abandon_ runs under it too, so it must not call write() or finish().
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.reset();
        if (writing_) abandon_();
    }
    changed_.notify_all();
    thread_.join();
}

void WritingThread::write(int index, raster::RgbImage frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_ || error_; });
    if (error_) std::rethrow_exception(error_);
    waiting_.emplace(index, std::move(frame));
    changed_.notify_all();
}

void WritingThread::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return (!waiting_ && !writing_) || error_; });
    if (error_) std::rethrow_exception(error_);
}

void WritingThread::_run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return waiting_ || stopping_; });
        if (stopping_) return;
        auto [index, frame] = std::move(*waiting_);
        waiting_.reset();
        writing_ = true;
        changed_.notify_all();
        lock.unlock();
        std::exception_ptr error;
        try {
            write_(index, std::move(frame));
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        // The lock is still held, so a woken waiter also sees error_, though it is set after the
        // notify.
        changed_.notify_all();
        if (error) {
            error_ = error;
            return;
        }
    }
}

}  // namespace tarvik::media
