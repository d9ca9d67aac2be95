#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "components/easy_thread.h"

using namespace std::chrono_literals;

namespace {

struct Fixture : testing::Test {
    fw::MainThreadQueue queue;
    int begins = 0, ends = 0;
    std::unique_ptr<comp::TQDRNEasyThread> make() {
        auto t = std::make_unique<comp::TQDRNEasyThread>(queue);
        t->ThreadBegin = [this](comp::TQDRNEasyThread&) { ++begins; };
        t->ThreadEnd = [this](comp::TQDRNEasyThread&) { ++ends; };
        return t;
    }
    // A handler in the program's style: loops until terminated, sleeping between passes.
    static void looping(comp::TQDRNEasyThread&, comp::TEasyThreadThread& thread) {
        while (!thread.WaitTerminated(10)) {
        }
    }
};

TEST_F(Fixture, StartRefusesASecondStartAndAMissingHandler) {
    auto t = make();
    try {
        t->start();
        FAIL();
    } catch (const comp::EEasyTheadException& e) {
        EXPECT_STREQ(e.what(), "Exec event not defined.");
    }
    EXPECT_FALSE(t->Running());
    t->Exec = looping;
    t->start();
    EXPECT_TRUE(t->Running());
    try {
        t->start();
        FAIL();
    } catch (const comp::EEasyTheadException& e) {
        EXPECT_STREQ(e.what(), "Thread already running");
    }
    EXPECT_EQ(begins, 1);
    t->stop(0);
    EXPECT_FALSE(t->Running());
    EXPECT_EQ(ends, 1);
}

TEST_F(Fixture, AHandlerThatReturnsIsReportedOnTheMainThreadWithoutThreadEnd) {
    for (bool throws : {false, true}) {
        auto t = make();
        t->Exec = [throws](comp::TQDRNEasyThread&, comp::TEasyThreadThread&) {
            if (throws) throw std::runtime_error("swallowed");
        };
        t->start();
        EXPECT_TRUE(queue.pump_until([&] { return !t->Running(); }, 10s));
        // stop after the end was reported does nothing.
        t->stop(0);
        EXPECT_EQ(ends, 0);
        // And it can be started again.
        t->Exec = looping;
        t->start();
        EXPECT_TRUE(t->Running());
        t->stop(0);
        EXPECT_EQ(ends, 1);
        ends = 0;
    }
    EXPECT_EQ(begins, 4);
}

TEST_F(Fixture, StopOnANeverStartedComponentDoesNothing) {
    auto t = make();
    t->stop(1000);
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(t->Running());
}

TEST_F(Fixture, SynchronizeRunsOnThePumpedMainThread) {
    auto t = make();
    const auto main_id = std::this_thread::get_id();
    std::atomic<int> on_main{0}, calls{0};
    t->Exec = [&](comp::TQDRNEasyThread&, comp::TEasyThreadThread& thread) {
        while (!thread.Terminated() && calls < 5) {
            thread.Synchronize([&] {
                if (std::this_thread::get_id() == main_id) ++on_main;
            });
            ++calls;
        }
    };
    t->start();
    EXPECT_TRUE(queue.pump_until([&] { return !t->Running(); }, 10s));
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(on_main, 5);
}

TEST_F(Fixture, WaitForFollowsBusy) {
    auto t = make();
    t->Busy = true;
    auto elapsed = [&](int wait) {
        const auto start = std::chrono::steady_clock::now();
        t->WaitFor(wait);
        return std::chrono::steady_clock::now() - start;
    };
    // Negative: at once, even while busy.
    EXPECT_LT(elapsed(-1), 100ms);
    // Positive: ten steps of 100 ms for 1000, two for 150.
    EXPECT_GE(elapsed(1000), 1000ms);
    EXPECT_GE(elapsed(150), 200ms);
    // 0: until Busy is cleared, however long. Timed from before the clearer starts, so
    // a late start of the timing cannot shorten what is measured.
    const auto start = std::chrono::steady_clock::now();
    std::thread clearer([&] {
        std::this_thread::sleep_for(300ms);
        t->Busy = false;
    });
    t->WaitFor(0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    clearer.join();
    EXPECT_FALSE(t->Busy);
    EXPECT_LT(elapsed(0), 100ms);
}

TEST_F(Fixture, StopWaitsForABusyPass) {
    auto t = make();
    std::atomic<bool> in_pass{false}, pass_finished{false};
    t->Exec = [&](comp::TQDRNEasyThread& sender, comp::TEasyThreadThread& thread) {
        sender.Busy = true;
        in_pass = true;
        while (!thread.Terminated()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(150ms);  // the rest of the pass after the stop request
        pass_finished = true;
        sender.Busy = false;
    };
    t->start();
    while (!in_pass) std::this_thread::yield();
    t->stop(0);
    EXPECT_TRUE(pass_finished);
    EXPECT_FALSE(t->Running());
}

TEST_F(Fixture, ALateEndReportOfAnOldWorkerLeavesTheNewOneAlone) {
    auto t = make();
    std::atomic<bool> release_old{false}, old_inside{false};
    std::atomic<int> generation{0};
    t->Exec = [&](comp::TQDRNEasyThread&, comp::TEasyThreadThread& thread) {
        if (++generation == 1) {
            old_inside = true;
            while (!release_old) std::this_thread::sleep_for(1ms);  // ignores the stop a while
            return;
        }
        while (!thread.WaitTerminated(10)) {
        }
    };
    t->start();
    while (!old_inside) std::this_thread::yield();
    t->stop(-1);  // no wait: the old worker is still in its handler
    t->start();   // a new worker
    release_old = true;
    // Let the old worker's end report arrive and run.
    queue.pump_until([&] { return false; }, 300ms);
    EXPECT_TRUE(t->Running());
    t->stop(0);
    EXPECT_FALSE(t->Running());
}

TEST_F(Fixture, ALateEndReportAfterTheComponentIsGoneTouchesNothing) {
    std::atomic<bool> release{false}, returned{false};
    {
        auto t = make();
        t->Exec = [&](comp::TQDRNEasyThread&, comp::TEasyThreadThread&) {
            while (!release) std::this_thread::sleep_for(1ms);
            returned = true;
        };
        t->start();
    }  // destroyed while the worker runs
    release = true;
    EXPECT_TRUE(queue.pump_until([&] { return returned.load(); }, 10s));
    queue.pump_until([&] { return false; }, 200ms);  // the report runs against a dead component
}

TEST_F(Fixture, SynchronizeAfterShutdownReturnsFalse) {
    auto t = make();
    std::atomic<int> result{-1};
    t->Exec = [&](comp::TQDRNEasyThread&, comp::TEasyThreadThread& thread) {
        result = thread.Synchronize([] {}) ? 1 : 0;
    };
    queue.shutdown();
    t->start();
    for (int i = 0; i < 1000 && result < 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(result, 0);
}

}  // namespace
