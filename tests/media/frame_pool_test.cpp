// The drawing threads of the export: results come back in submission order whatever the order in
// which the threads finish, and a drawing's error comes back at its own place.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "media/frame_pool.h"

namespace tarvik::media {
namespace {

TEST(FramePoolTest, ResultsInSubmissionOrderAndErrorsInPlace) {
    // Early frames take longest, so the threads finish in roughly reverse order.
    FramePool pool(3, [](const FrameTask& task) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * (12 - task.index)));
        if (task.index == 9) throw std::runtime_error("frame 9 failed");
        const std::uint8_t value = task.background ? task.background->at(0, 0).r : std::uint8_t(task.index);
        return raster::RgbImage(1, 1, raster::Rgb{value, 0, 0});
    });
    for (int first = 0; first < 12; first += 6) {
        std::vector<FrameTask> tasks;
        for (int index = first; index < first + 6; ++index) {
            FrameTask& task = tasks.emplace_back();
            task.index = index;
            if (index == 4) task.background = raster::RgbImage(1, 1, raster::Rgb{200, 0, 0});
        }
        pool.submit(std::move(tasks));
        for (int index = first; index < first + 6; ++index) {
            if (index == 9) {
                EXPECT_THROW(pool.take(), std::runtime_error);
                continue;
            }
            EXPECT_EQ(pool.take().at(0, 0).r, index == 4 ? 200 : index);
        }
    }
}

TEST(FramePoolTest, LeavingDropsWaitingTasks) {
    std::atomic<int> drawn = 0;
    {
        FramePool pool(1, [&](const FrameTask&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++drawn;
            return raster::RgbImage(1, 1);
        });
        pool.submit(std::vector<FrameTask>(10));
        pool.take();
    }
    // The task running when the pool was left finished; the rest never started.
    EXPECT_LE(drawn.load(), 2);
}

}  // namespace
}  // namespace tarvik::media
