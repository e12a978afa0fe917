#pragma once
// The threads of this process that draw an export's frames. Tasks are handed out one by one in the
// order they were submitted and their results are taken back in that same order, whatever the order
// in which the threads finish, so frames reach the encoder strictly by index.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "raster/image.h"

namespace tarvik::media {

// One frame to draw: its index, its time and the background frame decoded for it, if any.
struct FrameTask {
    int index = 0;
    double seconds = 0;
    std::optional<raster::RgbImage> background;
};

class FramePool {
  public:
    // Draws one task; called by several threads at once, so it must be safe for that.
    using Draw = std::function<raster::RgbImage(const FrameTask&)>;

    // Starts `workers` threads (at least 1).
    FramePool(int workers, Draw draw);
    // Drops the tasks not started yet and waits for the running ones.
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Queues tasks behind those already submitted. The caller bounds what is in flight by taking
    // every result of one batch before it submits the next.
    void submit(std::vector<FrameTask> tasks);
    // The frame of the oldest task not taken yet, waiting for it; rethrows the error of its drawing.
    // Only the thread that submits takes.
    raster::RgbImage take();

  private:
    struct Slot {
        FrameTask task;
        std::optional<raster::RgbImage> frame;
        std::exception_ptr error;
        bool done = false;
    };

    void _work();

    Draw draw_;
    std::mutex mutex_;
    std::condition_variable task_ready_, result_ready_;
    std::map<std::int64_t, Slot> slots_;  // by submission number; erased when taken
    std::int64_t submitted_ = 0, started_ = 0, taken_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tarvik::media
