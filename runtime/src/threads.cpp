/*
 * Supplies detached threads with numeric ids, recursive semaphores reached through handles, and
 * events that reset themselves. A semaphore handle carries a slot index in its low 16 bits and the
 * slot's generation in the high 16, which tells a stale handle from the slot's current one.
 * Locking finds the slot under the registry mutex, takes a reference, and waits only after leaving
 * that mutex. Quicker operations stay inside it, taking the registry mutex first and the
 * semaphore's own second. The first sem_create builds the registry and starts a clock thread that
 * sem_dump uses for its time line.
 */
#include "zyr/threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// ---- Threads ----------------------------------------------------------------------

std::atomic<zyr_thread_id> g_last_thread_id{0};
thread_local zyr_thread_id t_thread_id = 0;
// Tells thread_end whether a handler for its exception exists further down this thread's stack.
thread_local bool t_started_by_runtime = false;

// Thrown by thread_end and caught at the bottom of the thread's own frame, so the
// routine's stack unwinds like a normal return.
struct ThreadEndRequest {};

// ---- Semaphores -------------------------------------------------------------------

// One recursive lock that knows its owner and hold count. A deleted lock wakes its
// waiters, who give up instead of taking it; each waiter holds its own reference, so the
// lock outlives the slot it was deleted from for as long as someone still waits.
class SemLock {
public:
    // The owner never waits for itself; its count just rises. After lock(me, 2) and lock(me, 1)
    // the count is 3, and it takes three unlocks to free the lock. Owner 0 means free, which works
    // because thread ids start at 1.
    int lock(zyr_thread_id me, int n) {
        std::unique_lock lk(mutex_);
        if (owner_ == me) {
            count_ += n;
            return 1;
        }
        free_.wait(lk, [&] { return deleted_ || owner_ == 0; });
        if (deleted_) return -3;
        owner_ = me;
        count_ = n;
        return 1;
    }
    // Releases once when me owns it.
    bool unlock(zyr_thread_id me) {
        std::lock_guard lk(mutex_);
        if (owner_ != me || count_ == 0) return false;
        if (--count_ == 0) {
            owner_ = 0;
            free_.notify_one();
        }
        return true;
    }
    // Returns how many holds were dropped, so the caller can later restore the same depth through
    // sem_lock_n. A thread that is not the owner gets 0 and changes nothing.
    int unlock_all(zyr_thread_id me) {
        std::lock_guard lk(mutex_);
        if (owner_ != me) return 0;
        int held = count_;
        count_ = 0;
        owner_ = 0;
        free_.notify_one();
        return held;
    }
    void destroy() {
        std::lock_guard lk(mutex_);
        deleted_ = true;
        // Every waiter has to wake and give up with -3; waking just one would leave the others
        // asleep on a lock nobody can reach any more.
        free_.notify_all();
    }
    int count() {
        std::lock_guard lk(mutex_);
        return count_;
    }
    zyr_thread_id owner() {
        std::lock_guard lk(mutex_);
        return owner_;
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    zyr_thread_id owner_ = 0;
    int count_ = 0;
    bool deleted_ = false;
};

struct Slot {
    std::shared_ptr<SemLock> lock;  // empty slot: null
    int flags = 0;
    zyr_thread_id creator = 0;
    // Outlives sem_delete and goes up at each reuse of the slot, so handles to the earlier
    // semaphore fail the check in find_slot.
    uint16_t generation = 0;
    std::optional<std::string> note;
    int value = 0;
    int value2 = 0;
    std::string name;
};

struct Registry {
    std::recursive_mutex mutex;
    std::vector<Slot> slots = std::vector<Slot>(ZYR_SEM_SLOTS);
    int free_count = ZYR_SEM_SLOTS;
    // Slot filled most recently, or -1 before the first semaphore. The search for a free slot
    // starts just after it.
    int last_filled = -1;
};

std::mutex g_registry_creation;
std::atomic<Registry*> g_registry{nullptr};
std::atomic<bool> g_clock_started{false};
std::atomic<int64_t> g_library_clock{0};

void clock_routine(void*) {
    for (;;) {
        g_library_clock.store(static_cast<int64_t>(std::time(nullptr)), std::memory_order_relaxed);
        zyr_sleep(1000);
    }
}

// The first load avoids the creation mutex once a registry exists. The second, made under the
// mutex, keeps two threads that both saw null from building one each. Release and acquire ensure
// that a reader seeing the pointer also sees the finished slots.
Registry* registry_for_create() {
    Registry* r = g_registry.load(std::memory_order_acquire);
    if (r != nullptr) return r;
    std::lock_guard lk(g_registry_creation);
    r = g_registry.load(std::memory_order_acquire);
    if (r == nullptr) {
        r = new Registry;
        g_registry.store(r, std::memory_order_release);
    }
    // The flag is never cleared, so a registry built after sem_free_registry does not start a
    // second clock thread.
    if (!g_clock_started.exchange(true)) {
        g_library_clock.store(static_cast<int64_t>(std::time(nullptr)));
        thread_start(clock_routine, nullptr, "threads.timer");
    }
    return r;
}

// Gives the slot index, or -1 for a null pointer and -2 for an index past the table. Whether the
// slot is live is left to find_slot.
int check_index(const zyr_sem* h) {
    if (h == nullptr) return -1;
    int index = static_cast<int>(*h & 0xFFFFu);
    if (index >= ZYR_SEM_SLOTS) return -2;
    return index;
}

// The live slot named by h, with the registry lock held by the caller; null (and the
// check code in *code) otherwise.
Slot* find_slot(Registry* r, const zyr_sem* h, int* code) {
    int index = check_index(h);
    if (index < 0) {
        *code = index;
        return nullptr;
    }
    Slot& slot = r->slots[static_cast<size_t>(index)];
    if (!slot.lock) {
        *code = -3;
        return nullptr;
    }
    if (slot.generation != static_cast<uint16_t>(*h >> 16)) {
        *code = -4;
        return nullptr;
    }
    *code = 1;
    return &slot;
}

// Runs fn(slot) under the registry lock when h names a live semaphore; else answers
// fallback.
template <typename Fn, typename R>
R with_slot(const zyr_sem* h, R fallback, Fn fn) {
    Registry* r = g_registry.load(std::memory_order_acquire);
    if (r == nullptr) return fallback;
    // fn runs with the registry mutex held, so it must stay short and must not wait for a
    // semaphore: the owner needs this same mutex to unlock it.
    std::lock_guard lk(r->mutex);
    int code = 0;
    Slot* slot = find_slot(r, h, &code);
    if (slot == nullptr) return fallback;
    return fn(*slot);
}

int lock_array_from(int count, zyr_sem* const* handles) {
    if (count <= 0) return 1;
    int result = sem_lock(handles[0]);
    if (result <= 0) return result;
    // Locks are taken in the given order while the earlier ones stay held, so threads sharing
    // several semaphores must list them in the same order or they can block each other. If the
    // third of three fails, the returning calls release the second and then the first.
    int rest = lock_array_from(count - 1, handles + 1);
    if (rest <= 0) {
        sem_unlock(handles[0]);
        return rest;
    }
    return 1;
}

}  // namespace

// ---- Events -----------------------------------------------------------------------

struct ZYREvent {
    std::mutex mutex;
    std::condition_variable signalled_changed;
    // A flag, not a counter: two event_set calls before a wait release just one waiter.
    bool signalled = false;
};

extern "C" {

zyr_thread_id thread_start(zyr_thread_routine routine, void* arg, const char* /*name*/) {
    if (routine == nullptr) return -1;
    // Taken before the thread starts, so the id returned here equals what thread_self gives inside
    // the routine. A failed start leaves a gap in the numbering.
    zyr_thread_id id = g_last_thread_id.fetch_add(1) + 1;
    try {
        std::thread([routine, arg, id] {
            t_thread_id = id;
            t_started_by_runtime = true;
            try {
                // The thread is detached, so arg must stay valid for as long as the routine uses
                // it. An exception other than ThreadEndRequest that escapes the routine terminates
                // the process.
                routine(arg);
            } catch (const ThreadEndRequest&) {
            }
        }).detach();
    } catch (const std::system_error&) {
        return -1;
    }
    return id;
}

// Does not return in a thread started by thread_start, unless the routine swallows the exception
// with its own catch-all. In other threads it has no effect and the caller carries on.
void thread_end(void) {
    if (t_started_by_runtime) throw ThreadEndRequest{};
}

zyr_thread_id thread_self(void) {
    // Threads that did not come from thread_start, such as the main thread, get their id on first
    // use.
    if (t_thread_id == 0) t_thread_id = g_last_thread_id.fetch_add(1) + 1;
    return t_thread_id;
}

void zyr_sleep(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void zyr_exit(int code) { std::exit(code); }

void sem_create(zyr_sem* h, const char* name) {
    if (h == nullptr) return;
    Registry* r = registry_for_create();
    std::lock_guard lk(r->mutex);
    int index = -1;
    if (r->last_filled < 0) {
        if (!r->slots[0].lock) index = 0;
    } else {
        // Goes round the table from the slot after the last one filled. If that was 4, slot 5 is
        // tried first and slot 4 itself last, which delays the reuse of freshly deleted slots.
        for (int step = 1; step <= ZYR_SEM_SLOTS; ++step) {
            int candidate = (r->last_filled + step) % ZYR_SEM_SLOTS;
            if (!r->slots[static_cast<size_t>(candidate)].lock) {
                index = candidate;
                break;
            }
        }
    }
    if (index < 0) {
        std::fputs("Free semaphore not found\n", stderr);
        // std::exit does not unwind this frame, so the registry mutex is still held while exit
        // handlers run. Being recursive, it lets handlers on this thread call the semaphore
        // functions.
        zyr_exit(999);
    }
    Slot& slot = r->slots[static_cast<size_t>(index)];
    slot.lock = std::make_shared<SemLock>();
    slot.flags = 0;
    slot.creator = thread_self();
    // The first use of a slot gives generation 1. Slot 5 on its second use yields the handle 5 + 2
    // * 65536 = 131077.
    slot.generation = static_cast<uint16_t>(slot.generation + 1);
    slot.note.reset();
    slot.value = slot.value2 = 0;
    slot.name = name != nullptr ? name : "";
    *h = static_cast<zyr_sem>(index) + static_cast<zyr_sem>(slot.generation) * 65536u;
    --r->free_count;
    r->last_filled = index;
}

// Returns 1 for a live semaphore, otherwise the negative code for the reason. The answer can be
// out of date at once if another thread deletes the semaphore.
int sem_check(const zyr_sem* h, int* index) {
    int code = check_index(h);
    if (code < 0) return code;
    Registry* r = g_registry.load(std::memory_order_acquire);
    if (r == nullptr) return -3;
    std::lock_guard lk(r->mutex);
    if (find_slot(r, h, &code) == nullptr) return code;
    if (index != nullptr) *index = static_cast<int>(*h & 0xFFFFu);
    return 1;
}

int sem_lock_n(const zyr_sem* h, int n) {
    // Zero holds count as success without looking at the handle, so a 0 from sem_unlock_all can be
    // passed straight back.
    if (n <= 0) return 1;
    int code = check_index(h);
    if (code < 0) return code;
    Registry* r = g_registry.load(std::memory_order_acquire);
    if (r == nullptr) return -3;
    std::shared_ptr<SemLock> lock;
    {
        std::lock_guard lk(r->mutex);
        Slot* slot = find_slot(r, h, &code);
        if (slot == nullptr) return code;
        lock = slot->lock;
    }
    // Waiting happens outside the registry lock; our reference keeps the lock alive
    // even when the semaphore is deleted meanwhile.
    return lock->lock(thread_self(), n);
}

int sem_lock(const zyr_sem* h) { return sem_lock_n(h, 1); }

int sem_unlock(const zyr_sem* h) {
    return with_slot(h, 0, [](Slot& slot) { return slot.lock->unlock(thread_self()) ? 1 : 0; });
}

int sem_unlock_all(const zyr_sem* h) {
    return with_slot(h, 0, [](Slot& slot) { return slot.lock->unlock_all(thread_self()); });
}

int sem_lock_count(const zyr_sem* h) {
    return with_slot(h, 0, [](Slot& slot) { return slot.lock->count(); });
}

// The pointer leads into the slot and holds only until sem_delete clears the name.
const char* sem_name(const zyr_sem* h) {
    return with_slot(h, static_cast<const char*>(nullptr), [](Slot& slot) { return slot.name.c_str(); });
}

void sem_set_note(const zyr_sem* h, const char* text) {
    with_slot(h, 0, [text](Slot& slot) {
        // Only the current owner may change the note, so the semaphore must be locked first;
        // otherwise the call is ignored.
        if (slot.lock->owner() != thread_self()) return 0;
        if (text == nullptr) slot.note.reset();
        else slot.note = std::string(text);
        return 1;
    });
}

const char* sem_note(const zyr_sem* h) {
    return with_slot(h, static_cast<const char*>(nullptr),
                     [](Slot& slot) { return slot.note ? slot.note->c_str() : nullptr; });
}

void sem_set_mark(const zyr_sem* h, int value, int flag, int value2) {
    with_slot(h, 0, [=](Slot& slot) {
        if (slot.lock->owner() != thread_self()) return 0;
        slot.value = value;
        slot.value2 = value2;
        // The flag bit needs both value and flag to be nonzero, while the two values are stored
        // either way. A value of 0 with flag 1 therefore clears the bit.
        if (value != 0 && flag != 0) slot.flags |= 1;
        else slot.flags &= ~1;
        return 1;
    });
}

void sem_delete(const zyr_sem* h) {
    Registry* r = g_registry.load(std::memory_order_acquire);
    if (r == nullptr) return;
    std::lock_guard lk(r->mutex);
    int code = 0;
    Slot* slot = find_slot(r, h, &code);
    if (slot == nullptr) return;
    // Waiters must be woken before the slot drops its reference. They hold references of their
    // own, so the lock object survives until the last of them has left.
    slot->lock->destroy();
    slot->lock.reset();
    slot->flags = 0;
    slot->creator = 0;
    slot->note.reset();
    slot->value = slot->value2 = 0;
    slot->name.clear();
    ++r->free_count;
}

// Handle 0 stands for no semaphore and gives 0 without locking, so callers must test for a
// positive result.
int sem_lock_if(zyr_sem handle) { return handle != 0 ? sem_lock(&handle) : 0; }

int sem_unlock_if(zyr_sem handle) { return handle != 0 ? sem_unlock(&handle) : 0; }

// Exactly count arguments of type zyr_sem* must follow, as va_arg cannot check them.
int sem_lock_several(int count, ...) {
    if (count <= 0) return 1;
    std::vector<zyr_sem*> handles(static_cast<size_t>(count));
    va_list args;
    va_start(args, count);
    for (auto& handle : handles) handle = va_arg(args, zyr_sem*);
    va_end(args);
    return lock_array_from(count, handles.data());
}

int sem_lock_array(int count, zyr_sem* const* handles) {
    if (count <= 0) return 1;
    if (handles == nullptr) return -1;
    return lock_array_from(count, handles);
}

int sem_free_count(void) {
    Registry* r = g_registry.load(std::memory_order_acquire);
    if (r == nullptr) return ZYR_SEM_SLOTS;
    std::lock_guard lk(r->mutex);
    return r->free_count;
}

void sem_dump(void) {
    Registry* r = g_registry.load(std::memory_order_acquire);
    if (r == nullptr) return;
    std::lock_guard lk(r->mutex);
    // The log directory must already exist, because fopen does not create it; without it the dump
    // is silently skipped. Other semaphore calls wait while the table is written.
    std::FILE* file = std::fopen("log/semaph.dump", "w");
    if (file == nullptr) return;
    std::time_t clock = static_cast<std::time_t>(g_library_clock.load(std::memory_order_relaxed));
    const char* when = std::ctime(&clock);
    std::fprintf(file, "%s", when != nullptr ? when : "\n");
    for (int i = 0; i < ZYR_SEM_SLOTS; ++i) {
        const Slot& slot = r->slots[static_cast<size_t>(i)];
        if (!slot.lock) continue;
        std::fprintf(file, "%-6d %08x/%08x(%03d) %-6d %-30s\n", i, static_cast<unsigned>(slot.creator),
                     static_cast<unsigned>(slot.lock->owner()), slot.lock->count(), slot.generation,
                     slot.name.c_str());
    }
    std::fclose(file);
}

// No other thread may be using semaphores at this point. Generations start over in the next
// registry, so handles from this one must not be used again.
void sem_free_registry(void) {
    std::lock_guard lk(g_registry_creation);
    delete g_registry.exchange(nullptr);
}

void event_new(zyr_event* ev) {
    if (ev == nullptr) return;
    *ev = new (std::nothrow) ZYREvent;
}

// No thread may still be waiting on the event, since its mutex and condition variable are
// destroyed here.
void event_close(zyr_event* ev) {
    if (ev == nullptr) return;
    delete *ev;
    *ev = nullptr;
}

void event_set(zyr_event* ev) {
    if (ev == nullptr || *ev == nullptr) return;
    ZYREvent* e = *ev;
    std::lock_guard lk(e->mutex);
    e->signalled = true;
    e->signalled_changed.notify_one();
}

// Returns at once if the event was set earlier. Clearing the flag under the mutex makes sure one
// signal lets one waiter through.
void event_wait(zyr_event* ev) {
    if (ev == nullptr || *ev == nullptr) return;
    ZYREvent* e = *ev;
    std::unique_lock lk(e->mutex);
    e->signalled_changed.wait(lk, [e] { return e->signalled; });
    e->signalled = false;
}

int event_wait_ms(zyr_event* ev, int ms) {
    if (ev == nullptr || *ev == nullptr) return 0;
    ZYREvent* e = *ev;
    std::unique_lock lk(e->mutex);
    // A zero or negative ms turns this into a poll. The signal is consumed only when 1 is
    // returned; a timeout leaves the event untouched.
    if (!e->signalled_changed.wait_for(lk, std::chrono::milliseconds(ms > 0 ? ms : 0),
                                       [e] { return e->signalled; }))
        return 0;
    e->signalled = false;
    return 1;
}

}  // extern "C"
