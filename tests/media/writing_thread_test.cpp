// The export's writing thread: frames are written in order one behind the drawing, a failed write
// comes back to the drawing thread, and leaving early gives up a write that waits on the encoder.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

#include "media/writing_thread.h"

namespace tarvik::media {
namespace {

raster::RgbImage frame_of(int index) {
    return raster::RgbImage(2, 1, raster::Rgb{std::uint8_t(index), 0, 0});
}

TEST(WritingThreadTest, WritesInOrderWhileTheNextFrameIsHandedOver) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> written;  // read after finish(), which follows every write
    WritingThread writing(
        [&](int index, raster::RgbImage frame) {
            if (index == 0) released.wait();
            EXPECT_EQ(frame.at(1, 0).r, index);
            written.push_back(index);
        },
        [] {});
    // Frame 0 is still being written when frame 1 is handed over: the drawing goes on meanwhile.
    writing.write(0, frame_of(0));
    writing.write(1, frame_of(1));
    release.set_value();
    for (int index = 2; index < 6; ++index) writing.write(index, frame_of(index));
    writing.finish();
    EXPECT_EQ(written, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(WritingThreadTest, AFailedWriteIsThrownToTheDrawingThreadAndEndsTheWriting) {
    std::atomic<int> last = -1;
    WritingThread writing(
        [&](int index, raster::RgbImage) {
            if (index == 2) throw std::runtime_error("the encoder has gone");
            last = index;
        },
        [] {});
    const auto hand_over_all = [&] {
        for (int index = 0; index < 50; ++index) writing.write(index, frame_of(index));
        writing.finish();
    };
    EXPECT_THROW(hand_over_all(), std::runtime_error);
    EXPECT_EQ(last, 1);
    EXPECT_THROW(writing.finish(), std::runtime_error);
}

TEST(WritingThreadTest, LeavingEarlyAbandonsTheWriteInProgressAndDropsTheWaitingFrame) {
    std::atomic<bool> abandoned = false, started = false;
    std::atomic<int> writes = 0;
    {
        WritingThread writing(
            [&](int, raster::RgbImage) {
                ++writes;
                started = true;
                while (!abandoned) std::this_thread::yield();  // an encoder that takes nothing
            },
            [&] { abandoned = true; });
        writing.write(0, frame_of(0));
        writing.write(1, frame_of(1));
        while (!started) std::this_thread::yield();
    }  // an error on the drawing thread leaves here
    EXPECT_TRUE(abandoned);
    EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace tarvik::media
