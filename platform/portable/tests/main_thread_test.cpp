/*
 * Makes a posted task throw out of run_pending and checks what becomes of the tasks behind it:
 * they stay queued in order, unless the queue was shut down meanwhile.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fw/main_thread.h"

namespace {

TEST(MainThreadQueue, ATaskThatThrowsLeavesTheRestOfItsBatchQueuedInOrder) {
    fw::MainThreadQueue queue;
    int wakes = 0;
    queue.set_wake([&] { ++wakes; });
    std::string ran;
    queue.post([&] { ran += 'a'; });
    queue.post([] { throw std::runtime_error("task failed"); });
    queue.post([&] { ran += 'b'; });
    queue.post([&] { ran += 'c'; });
    // How often the posts wake the front end is left open; only the one further wake of the failed
    // run counts.
    const int wakes_of_posts = wakes;

    EXPECT_THROW(queue.run_pending(), std::runtime_error);
    EXPECT_EQ(ran, "a");
    EXPECT_EQ(wakes, wakes_of_posts + 1) << "the front end must be told the rest is waiting";

    // Lands behind b and c, so the second run counts three tasks.
    queue.post([&] { ran += 'd'; });
    EXPECT_EQ(queue.run_pending(), 3u);
    EXPECT_EQ(ran, "abcd");
}

TEST(MainThreadQueue, TheRestOfAFailedBatchIsDroppedOnceTheQueueIsShutDown) {
    fw::MainThreadQueue queue;
    bool later_ran = false;
    queue.post([&] {
        queue.shutdown();
        throw std::runtime_error("task failed");
    });
    queue.post([&] { later_ran = true; });

    EXPECT_THROW(queue.run_pending(), std::runtime_error);
    EXPECT_EQ(queue.run_pending(), 0u);
    EXPECT_FALSE(later_ran);
}

}  // namespace
