/*
 * Tests recursive semaphores, thread start and end, and auto-reset events. Semaphores live in a
 * shared registry and are reached through numeric handles, so their tests cover handle checks,
 * ownership, locking several at once and deletion during a wait. Events wrapped in a scope-bound
 * type order the steps between threads where a join is not enough. What a thread writes is read
 * after a join, an event wait or under a semaphore, which lets many of the shared variables be
 * plain ones.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zyr/threads.h"

namespace {

// Each test that counts slots or handles starts with a fresh registry; nothing else in
// this program keeps a semaphore across tests.
class Semaphores : public ::testing::Test {
protected:
    // An empty registry makes slots start at 0 and generations at 1, which the exact handle values
    // below depend on.
    void SetUp() override { sem_free_registry(); }
    void TearDown() override { sem_free_registry(); }
};

// Owns one event for its scope, so the threads that use it must be done with it before the scope
// ends.
struct Event {
    zyr_event ev = nullptr;
    Event() { event_new(&ev); }
    ~Event() { event_close(&ev); }
    void set() { event_set(&ev); }
    void wait() { event_wait(&ev); }
    int wait_ms(int ms) { return event_wait_ms(&ev, ms); }
};

}  // namespace

TEST_F(Semaphores, HandlesCarrySlotAndGeneration) {
    zyr_sem a = 0, b = 0, c = 0;
    sem_create(&a, "a");
    sem_create(&b, "b");
    // The low 16 bits hold the slot and the high bits the generation: 65536 is slot 0, generation
    // 1, and 65537 is slot 1, generation 1.
    EXPECT_EQ(a, 65536u);
    EXPECT_EQ(b, 65537u);
    EXPECT_EQ(sem_free_count(), ZYR_SEM_SLOTS - 2);
    // The search starts after the slot filled last, so slot 0 is not reused at once.
    sem_delete(&a);
    sem_create(&c, "c");
    // Slot 2, still generation 1: generations count per slot, not per create.
    EXPECT_EQ(c, 65538u);
    EXPECT_STREQ(sem_name(&c), "c");
    EXPECT_EQ(sem_name(&a), nullptr);
    sem_delete(&b);
    sem_delete(&c);
    EXPECT_EQ(sem_free_count(), ZYR_SEM_SLOTS);
}

TEST_F(Semaphores, CheckCodes) {
    zyr_sem live = 0, deleted = 0;
    sem_create(&live, "live");
    sem_create(&deleted, "deleted");
    // Copied first, so the old value remains whatever sem_delete does to its argument.
    zyr_sem kept = deleted;
    sem_delete(&deleted);
    zyr_sem empty_slot = kept;
    zyr_sem past_end = 30000u + 65536u;
    int index = -1;
    ASSERT_EQ(sem_check(&live, &index), 1);
    EXPECT_EQ(index, 0);

    struct Case {
        const char* what;
        const zyr_sem* handle;
        int code;
    } cases[] = {
        {"null", nullptr, -1},
        {"index 30000", &past_end, -2},
        {"deleted, slot empty", &empty_slot, -3},
    };
    for (const auto& c : cases) EXPECT_EQ(sem_check(c.handle, nullptr), c.code) << c.what;

    // Fill slot 1 again by cycling through every other slot: the old handle is stale.
    std::vector<zyr_sem> filler;
    zyr_sem refill = 0;
    // The search goes on from slot 2 to the last, skips live slot 0 and comes back to slot 1. The
    // fillers stay live, so slot 1 is the last one free and the loop ends there.
    for (;;) {
        sem_create(&refill, "refill");
        if ((refill & 0xFFFF) == (kept & 0xFFFF)) break;
        filler.push_back(refill);
    }
    EXPECT_EQ(refill >> 16, 2u);
    EXPECT_EQ(sem_check(&kept, nullptr), -4);
    EXPECT_EQ(sem_lock(&kept), -4);
    // Locking passes the check code on, while unlocking and counting report a stale handle as 0.
    EXPECT_EQ(sem_unlock(&kept), 0);
    EXPECT_EQ(sem_lock_count(&kept), 0);
    for (auto& h : filler) sem_delete(&h);
    sem_delete(&refill);
    sem_delete(&live);
}

TEST_F(Semaphores, RecursiveHoldCounts) {
    zyr_sem h = 0;
    sem_create(&h, "r");
    EXPECT_EQ(sem_lock_n(&h, 0), 1);
    EXPECT_EQ(sem_lock_count(&h), 0);
    EXPECT_EQ(sem_lock_n(&h, 3), 1);
    EXPECT_EQ(sem_lock(&h), 1);
    EXPECT_EQ(sem_lock_count(&h), 4);
    EXPECT_EQ(sem_unlock(&h), 1);
    // Returns the number of holds it dropped: 3 + 1 were taken and one was released above.
    EXPECT_EQ(sem_unlock_all(&h), 3);
    EXPECT_EQ(sem_lock_count(&h), 0);
    EXPECT_EQ(sem_unlock(&h), 0);  // not held any more
    // A free semaphore can be taken by another thread at once.
    int other = 0;
    std::thread([&] { other = sem_lock(&h) + sem_unlock(&h); }).join();
    EXPECT_EQ(other, 2);
    sem_delete(&h);
}

TEST_F(Semaphores, OnlyTheOwnerReleases) {
    zyr_sem h = 0;
    sem_create(&h, "owned");
    ASSERT_EQ(sem_lock_n(&h, 2), 1);
    sem_set_note(&h, "by owner");
    // Starting at -1 makes a 0 afterwards prove that the other thread's calls ran and were
    // refused.
    int unlock = -1, unlock_all = -1;
    std::thread([&] {
        unlock = sem_unlock(&h);
        unlock_all = sem_unlock_all(&h);
        sem_set_note(&h, "by stranger");
    }).join();
    EXPECT_EQ(unlock, 0);
    EXPECT_EQ(unlock_all, 0);
    EXPECT_EQ(sem_lock_count(&h), 2);
    EXPECT_STREQ(sem_note(&h), "by owner");
    sem_set_note(&h, nullptr);
    EXPECT_EQ(sem_note(&h), nullptr);
    EXPECT_EQ(sem_unlock_all(&h), 2);
    sem_delete(&h);
}

TEST_F(Semaphores, ExcludeEachOther) {
    zyr_sem h = 0;
    sem_create(&h, "counter");
    long counter = 0;  // plain: only the semaphore orders the increments
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                ASSERT_EQ(sem_lock(&h), 1);
                // With two holds, the first unlock leaves the semaphore taken and the second lets
                // another thread in.
                sem_lock(&h);  // recursive
                ++counter;
                sem_unlock(&h);
                sem_unlock(&h);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 20000);
    sem_delete(&h);
}

// A semaphore deleted while another thread waits for it: the waiter gives up with -3,
// and nothing touches the freed lock (AddressSanitizer would catch it).
TEST_F(Semaphores, DeleteWakesWaitersWithoutUseAfterFree) {
    for (int round = 0; round < 20; ++round) {
        zyr_sem h = 0;
        sem_create(&h, "doomed");
        ASSERT_EQ(sem_lock(&h), 1);
        // The waiter gets its own copy of the handle, so it does not read h while sem_delete works
        // on it.
        zyr_sem copy = h;
        Event about_to_wait;
        std::atomic<int> result{0};
        std::thread waiter([&] {
            about_to_wait.set();
            result = sem_lock(&copy);
        });
        about_to_wait.wait();
        // Give the waiter a moment to get into the wait; the outcome is -3 either way.
        zyr_sleep(round % 3);
        // Deleting comes before the join because this thread still holds the semaphore, and the
        // waiter would otherwise block for good. If the delete comes before the wait, the waiter
        // finds an empty slot, which is also -3.
        sem_delete(&h);
        waiter.join();
        EXPECT_EQ(result.load(), -3);
        EXPECT_EQ(sem_unlock(&h), 0);
    }
}

TEST_F(Semaphores, LockSeveralReleasesOnFailure) {
    zyr_sem a = 0, b = 0, gone = 0;
    sem_create(&a, "a");
    sem_create(&b, "b");
    sem_create(&gone, "gone");
    zyr_sem stale = gone;
    sem_delete(&gone);
    EXPECT_EQ(sem_lock_several(0), 1);
    EXPECT_EQ(sem_lock_several(2, &a, &b), 1);
    EXPECT_EQ(sem_lock_count(&a), 1);
    EXPECT_EQ(sem_lock_count(&b), 1);
    sem_unlock(&a);
    sem_unlock(&b);

    // Whatever was taken before the stale handle fails must be given back. Its slot has not been
    // filled again, hence -3 and not -4.
    EXPECT_EQ(sem_lock_several(3, &a, &b, &stale), -3);
    EXPECT_EQ(sem_lock_count(&a), 0);
    EXPECT_EQ(sem_lock_count(&b), 0);
    zyr_sem* array[] = {&a, &stale, &b};
    EXPECT_EQ(sem_lock_array(3, array), -3);
    EXPECT_EQ(sem_lock_count(&a), 0);
    EXPECT_EQ(sem_lock_count(&b), 0);

    // A zero handle counts as nothing to lock and gives 0, not a negative code.
    EXPECT_EQ(sem_lock_if(0), 0);
    EXPECT_EQ(sem_lock_if(a), 1);
    EXPECT_EQ(sem_unlock_if(a), 1);
    sem_delete(&a);
    sem_delete(&b);
}

TEST_F(Semaphores, DumpListsLiveSlots) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("zyr_sem_dump_" + std::to_string(zyr_process_id()));
    fs::create_directories(dir / "log");
    fs::path before = fs::current_path();
    // sem_dump writes to log/semaph.dump under the current directory, so the test moves into a
    // directory of its own, named by process id to keep parallel runs apart, and moves back before
    // it checks the text.
    fs::current_path(dir);
    zyr_sem h = 0;
    sem_create(&h, "dumped");
    sem_lock_n(&h, 2);
    sem_dump();
    sem_unlock_all(&h);
    sem_delete(&h);
    fs::current_path(before);
    std::ifstream in(dir / "log" / "semaph.dump");
    std::string clock_line, slot_line;
    std::getline(in, clock_line);
    std::getline(in, slot_line);
    char expected[128];
    // The line starts with the slot number, this thread's id twice in hex and the hold count 2.
    // The name is padded to 30 characters, so trailing blanks are part of the comparison.
    std::snprintf(expected, sizeof expected, "%-6d %08x/%08x(%03d) %-6d %-30s", 0, static_cast<unsigned>(thread_self()),
                  static_cast<unsigned>(thread_self()), 2, 1, "dumped");
    EXPECT_EQ(slot_line, expected);
    EXPECT_FALSE(clock_line.empty());
    // Closed first, since Windows normally refuses to delete a file that is open.
    in.close();
    fs::remove_all(dir);
}

TEST(SemaphoreRegistry, FullRegistryEndsTheProcess) {
#ifdef _WIN32
    constexpr int kExitCode999 = 999;
#else
    constexpr int kExitCode999 = 999 & 0xFF;  // POSIX keeps only the low byte
#endif
    // This style runs the statement in a freshly started process, because forking a program with
    // threads is unreliable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One create more than there are slots triggers the exit; on POSIX the code 999 is seen as
    // 231.
    EXPECT_EXIT(
        {
            sem_free_registry();
            zyr_sem h = 0;
            for (int i = 0; i <= ZYR_SEM_SLOTS; ++i) sem_create(&h, "fill");
        },
        ::testing::ExitedWithCode(kExitCode999), "Free semaphore not found");
}

TEST(Threads, StartGivesTheThreadItsId) {
    Event done;
    zyr_thread_id seen = 0;
    zyr_thread_id id = thread_start(
        [](void* arg) {
            auto* pair = static_cast<std::pair<zyr_thread_id*, Event*>*>(arg);
            *pair->first = thread_self();
            // Taken out before the pair is deleted; the set comes last because it lets the test go
            // on and read seen.
            Event* done_event = pair->second;
            delete pair;
            done_event->set();
        },
        new std::pair<zyr_thread_id*, Event*>(&seen, &done), "worker");
    ASSERT_GT(id, 0);
    done.wait();
    EXPECT_EQ(seen, id);
    EXPECT_NE(thread_self(), id);
    EXPECT_EQ(thread_self(), thread_self());
    EXPECT_EQ(thread_start(nullptr, nullptr, "none"), -1);
}

namespace {
struct EndProbe {
    Event unwound;
    std::atomic<bool> after_end{false};
};
struct SetOnExit {
    Event* ev;
    ~SetOnExit() { ev->set(); }
};
// The guard's destructor runs only if thread_end unwinds the stack; without that the test would
// wait forever. Had thread_end returned, after_end would be set before the guard fires, so the
// check after the wait would see it.
void ends_early(void* arg) {
    auto* probe = static_cast<EndProbe*>(arg);
    SetOnExit guard{&probe->unwound};
    thread_end();
    probe->after_end = true;
}
}  // namespace

TEST(Threads, EndUnwindsTheCallingThread) {
    EndProbe probe;
    ASSERT_GT(thread_start(ends_early, &probe, "ender"), 0);
    probe.unwound.wait();
    EXPECT_FALSE(probe.after_end.load());
    thread_end();  // not a runtime thread: no effect
    SUCCEED();
}

TEST(Events, AutoResetKeepsOneSignal) {
    Event e;
    EXPECT_EQ(e.wait_ms(0), 0);
    e.set();
    e.set();  // not counted
    EXPECT_EQ(e.wait_ms(0), 1);
    EXPECT_EQ(e.wait_ms(0), 0);
    e.set();
    EXPECT_EQ(e.wait_ms(1000), 1);
    EXPECT_EQ(e.wait_ms(10), 0);
    zyr_event none = nullptr;
    EXPECT_EQ(event_wait_ms(&none, 0), 0);
}

// Two threads hand a plain value back and forth; each event wakes exactly one wait, and
// ThreadSanitizer checks that the handover orders the accesses.
TEST(Events, PingPongBetweenThreads) {
    Event ping, pong;
    int shared = 0;  // plain on purpose
    constexpr int kRounds = 2000;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Auto-reset matters here: a signal that stayed set would let a later wait through
            // early, and both threads could write shared at once.
            ping.wait();
            shared += 1;
            pong.set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        shared += 1;
        ping.set();
        pong.wait();
    }
    other.join();
    EXPECT_EQ(shared, 2 * kRounds);
}

TEST(Events, OneSetWakesOneOfSeveralWaiters) {
    Event e, woke;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            e.wait();
            // Counted before woke is set, so the main thread sees the new value once its wait
            // returns.
            ++woken;
            woke.set();
        });
    for (int i = 1; i <= 3; ++i) {
        // A signal sent before a waiter has started is kept for it, so the loop need not check
        // that the threads are blocked yet.
        e.set();
        woke.wait();
        // Another set has not happened yet, so no other waiter can have passed.
        EXPECT_EQ(woken.load(), i);
    }
    for (auto& t : waiters) t.join();
}
