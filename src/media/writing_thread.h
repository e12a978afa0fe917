#pragma once
// Writes the frames of an export on a thread of its own, one frame behind the drawing: while the
// encoder takes frame i, the thread that draws goes on with frame i + 1. Drawn and written one after
// the other, the encoder would wait for every drawing and the drawing for every write.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "raster/image.h"

namespace tarvik::media {

class WritingThread {
  public:
    using Write = std::function<void(int index, raster::RgbImage frame)>;

    // `write` runs on the thread, once per frame in the order the frames are handed over; what it
    // throws ends the writing and is thrown again by the next write() or finish(). `abandon` is called
    // when the thread is destroyed before finish(): it must make a write that waits on the encoder
    // give up soon.
    WritingThread(Write write, std::function<void()> abandon);
    // Drops a frame not yet written, abandons the one being written and waits for the thread.
    ~WritingThread();
    WritingThread(const WritingThread&) = delete;
    WritingThread& operator=(const WritingThread&) = delete;

    // Hands frame `index` over, waiting while the frame before it still waits to be written.
    void write(int index, raster::RgbImage frame);
    // Waits until every frame handed over is written.
    void finish();

  private:
    void _run();

    Write write_;
    std::function<void()> abandon_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::pair<int, raster::RgbImage>> waiting_;
    bool writing_ = false, stopping_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: it starts once everything it uses is there
};

}  // namespace tarvik::media
