#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fw/lock_rule.h"
#include "fw/main_thread.h"
#include "fw/message_box.h"

namespace {

class Recorder final : public fw::MessagePresenter {
public:
    std::vector<std::string> texts;
    fw::MessageAnswer show(std::string_view, std::string_view text, fw::MessageIcon, fw::MessageButtons) override {
        texts.emplace_back(text);
        return fw::MessageAnswer::Ok;
    }
};

// A box's loop, or the main thread a worker waits for, may come back for the lock that is
// held: asked for under a RuleLock, both are refused at that place instead of hanging,
// and only on the thread that holds it.
TEST(LockRule, ABoxOrAWaitForTheMainThreadAskedUnderALockIsRefusedThere) {
    Recorder boxes;
    fw::set_message_presenter(&boxes);
    fw::MainThreadQueue queue;
    std::mutex guarded;
    {
        fw::RuleLock<std::mutex> lock(guarded);
        EXPECT_EQ(fw::LocksHeld(), 1);
        EXPECT_THROW(fw::show_message("Item EURUSD is locked."), std::logic_error);
        // Another thread holds none: its box is shown.
        std::thread other([] { fw::show_message("from another thread"); });
        other.join();
    }
    EXPECT_EQ(fw::LocksHeld(), 0);
    fw::show_message("after the lock");
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"from another thread", "after the lock"}));

    // A worker that waits for the main thread while holding the lock is refused before it
    // waits; without the lock its task runs.
    std::atomic<bool> refused{false}, done{false};
    bool ran = false;  // by the task, on this thread
    std::thread worker([&] {
        {
            fw::RuleLock<std::mutex> lock(guarded);
            try {
                queue.run_sync([] {});
            } catch (const std::logic_error&) {
                refused = true;
            }
        }
        queue.run_sync([&] { ran = true; });
        done = true;
    });
    EXPECT_TRUE(queue.pump_until([&] { return done.load(); }, std::chrono::seconds(10)));
    queue.shutdown();  // a worker still waiting gives up: the join cannot hang
    worker.join();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(ran);
    fw::set_message_presenter(nullptr);
}

}  // namespace
