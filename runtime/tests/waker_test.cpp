// The waker a connection's I/O thread waits on: a set wakes the next wait, sets that come
// while it is set add nothing, and no set is lost to a wait that takes the one before it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../src/platform.h"

namespace {

namespace pf = zyr::platform;

TEST(Waker, SetsWhileSetWakeOneWaitAndALaterSetTheNext) {
    pf::Waker waker;
    ASSERT_TRUE(waker.ok());
    EXPECT_EQ(waker.wait(-1, false, 0), 0);
    for (int i = 0; i < 100; ++i) waker.set();
    EXPECT_EQ(waker.wait(-1, false, 0), pf::Waker::kWoken);
    EXPECT_EQ(waker.wait(-1, false, 0), 0);
    for (int round = 0; round < 3; ++round) {
        waker.set();
        EXPECT_EQ(waker.wait(-1, false, 1000), pf::Waker::kWoken) << round;
    }
    EXPECT_EQ(waker.wait(-1, false, 0), 0);
}

// A thread counts and sets, another waits and reads the count: each count it has not read
// yet is followed by a set it has not taken, so no wait runs out of time before the last.
TEST(Waker, NoSetIsLostToTheWaitBeforeIt) {
    pf::Waker waker;
    ASSERT_TRUE(waker.ok());
    constexpr int kSets = 20000;
    std::atomic<int> counted{0};
    std::thread setter([&] {
        for (int i = 1; i <= kSets; ++i) {
            counted.store(i);
            waker.set();
            if (i % 64 == 0) std::this_thread::yield();
        }
    });
    int seen = 0;
    int lost = 0;
    while (seen < kSets && lost == 0) {
        if (waker.wait(-1, false, 5000) == 0) ++lost;
        seen = counted.load();
    }
    setter.join();
    EXPECT_EQ(lost, 0) << "a wait ran out of time with " << kSets - seen << " counts unread";
}

}  // namespace
