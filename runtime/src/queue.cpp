/*
 * Keeps pointers in a growing ring buffer guarded by one semaphore. Position 0 is the slot at head
 * and later positions wrap around at capacity, so taking from the front moves no item. Operations
 * take the semaphore through QueueLock and leave the work to helpers that expect it to be held;
 * queue_count reads the count without it. Puts and inserts grow the array by step up to the
 * maximum, and removals may halve it again. An iterator holds the semaphore from queue_iter_begin
 * to queue_iter_end, so a successful begin needs its end.
 */
#include "zyr/queue.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

struct ZYRQueueIter {
    ZYRQueue* queue;
    unsigned position;
};

namespace {

constexpr unsigned kDefaultStep = 32;

// Holds the queue's semaphore for one operation. It keeps its own copy of the handle,
// so releasing never reads a queue that the operation freed.
class QueueLock {
public:
    // Relies on sem_ being declared before held_, as sem_lock works on the copy. A null queue or a
    // failed lock leaves held_ false, and the operation must then back out.
    explicit QueueLock(const ZYRQueue* q) : sem_(q != nullptr ? q->lock : 0), held_(q != nullptr && sem_lock(&sem_) == 1) {}
    ~QueueLock() {
        if (held_) sem_unlock(&sem_);
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    explicit operator bool() const { return held_; }

private:
    zyr_sem sem_;
    bool held_;
};

// The count is also read without the lock (queue_count), so every write is atomic.
void set_count(ZYRQueue* q, unsigned n) { std::atomic_ref<unsigned>(q->count).store(n, std::memory_order_relaxed); }

// With head 30 and capacity 32, position 5 is slot 35 % 32 = 3.
unsigned slot(const ZYRQueue* q, unsigned position) { return (q->head + position) % q->capacity; }
void*& at(ZYRQueue* q, unsigned position) { return q->items[slot(q, position)]; }

// Callers pass an n that is not below count. When head is not 0 the items may wrap, and realloc
// would leave them in the wrong slots for the new capacity, so they are copied in order from slot
// 0. A failed allocation leaves the queue as it was.
bool resize(ZYRQueue* q, unsigned n) {
    if (n == 0) n = 1;
    if (q->head != 0) {
        auto* fresh = static_cast<void**>(std::malloc(sizeof(void*) * n));
        if (fresh == nullptr) return false;
        for (unsigned i = 0; i < q->count; ++i) fresh[i] = at(q, i);
        std::free(q->items);
        q->items = fresh;
        q->head = 0;
    } else {
        auto* moved = static_cast<void**>(std::realloc(q->items, sizeof(void*) * n));
        if (moved == nullptr) return false;
        q->items = moved;
    }
    q->capacity = n;
    return true;
}

bool grow_if_full(ZYRQueue* q) {
    if (q->count >= q->maximum) return false;
    if (q->count < q->capacity) return true;
    // With capacity 32, step 32 and maximum 40 the array grows to 40. If the sum wraps around, the
    // check below refuses to grow.
    unsigned wanted = std::min(q->capacity + q->step, q->maximum);
    if (wanted <= q->capacity) return false;
    return resize(q, wanted);
}

// After a removal: shrink only when well under half full, so that a queue that swings
// around one size does not reallocate at every operation.
void shrink_if_sparse(ZYRQueue* q) {
    // With capacity 128, step 32 and minimum 32, 32 items keep the array (64 is not below 64),
    // while 31 items shrink it to 64. The sum is taken in 64 bits so that it cannot wrap.
    if (static_cast<unsigned long long>(q->count) + q->step >= q->capacity / 2) return;
    unsigned target = std::max(q->capacity / 2, q->minimum);
    // A failed resize does no harm here, as the larger array stays in use.
    if (q->count < target && target < q->capacity) resize(q, target);
}

void* take_head(ZYRQueue* q) {
    void* item = nullptr;
    if (q->count > 0) {
        item = q->items[q->head];
        q->head = (q->head + 1) % q->capacity;
        set_count(q, q->count - 1);
    }
    shrink_if_sparse(q);
    return item;
}

void* remove_at_locked(ZYRQueue* q, unsigned p) {
    if (p >= q->count) return nullptr;
    if (p == 0) return take_head(q);
    void* item = at(q, p);
    unsigned count = q->count;
    // Closes the gap from the shorter side. Of 10 items, removing position 7 moves the 2 behind
    // it; removing position 2 moves the 2 before it and advances head.
    if (count - p < p) {
        for (unsigned i = p; i + 1 < count; ++i) at(q, i) = at(q, i + 1);
    } else {
        for (unsigned i = p; i > 0; --i) at(q, i) = at(q, i - 1);
        q->head = (q->head + 1) % q->capacity;
    }
    set_count(q, count - 1);
    shrink_if_sparse(q);
    return item;
}

int find_locked(ZYRQueue* q, const void* item) {
    for (unsigned i = 0; i < q->count; ++i)
        if (at(q, i) == item) return static_cast<int>(i);
    return -1;
}

void free_items(ZYRQueue* q) {
    // The items must come from malloc, as they are released with free.
    for (unsigned i = 0; i < q->count; ++i) std::free(at(q, i));
    set_count(q, 0);
    q->head = 0;
}

void destroy(ZYRQueue* q, bool with_items) {
    if (q == nullptr) return;
    // Copied because q is gone by the time the semaphore is deleted. The inner block ends first,
    // so that the lock is released before that.
    zyr_sem sem = q->lock;
    {
        QueueLock lock(q);
        if (!lock) return;
        if (with_items) free_items(q);
        std::free(q->items);
        std::free(q);
    }
    sem_delete(&sem);
}

}  // namespace

extern "C" {

ZYRQueue* queue_new(unsigned initial, unsigned step, unsigned maximum) {
    if (maximum == 0) maximum = ZYR_QUEUE_MAXIMUM;
    if (step == 0) step = kDefaultStep;
    // The cap comes before step serves as the default for initial: queue_new(0, 0, 10) gets step
    // 10 and initial 10.
    step = std::min(step, maximum);
    if (initial == 0) initial = step;
    initial = std::min(initial, maximum);
    auto* q = static_cast<ZYRQueue*>(std::calloc(1, sizeof(ZYRQueue)));
    if (q == nullptr) return nullptr;
    q->items = static_cast<void**>(std::malloc(sizeof(void*) * initial));
    if (q->items == nullptr) {
        std::free(q);
        return nullptr;
    }
    q->capacity = initial;
    q->maximum = maximum;
    q->step = step;
    // The first capacity is also the floor below which removals do not shrink the array.
    q->minimum = initial;
    sem_create(&q->lock, "queue");
    return q;
}

ZYRQueue* queue_create(void) { return queue_new(32, 32, ZYR_QUEUE_MAXIMUM); }

void queue_set_maximum(ZYRQueue* q, unsigned maximum) {
    QueueLock lock(q);
    // Lowering it below the present count drops nothing; puts are refused until enough items are
    // taken.
    if (lock) q->maximum = maximum == 0 ? ZYR_QUEUE_MAXIMUM : maximum;
}

int queue_put(ZYRQueue* q, void* item) {
    QueueLock lock(q);
    if (!lock || !grow_if_full(q)) return 0;
    at(q, q->count) = item;
    set_count(q, q->count + 1);
    return 1;
}

int queue_push(ZYRQueue* q, void* item) { return queue_put(q, item); }

int queue_insert(ZYRQueue* q, void* item, unsigned position) {
    QueueLock lock(q);
    if (!lock) return 0;
    // A position past the end appends. queue_put locks again while the lock is held here, so the
    // semaphore must let its holder take it more than once.
    if (position >= q->count) return queue_put(q, item);
    if (!grow_if_full(q)) return 0;
    unsigned count = q->count;
    if (count - position <= position) {
        for (unsigned i = count; i > position; --i) at(q, i) = at(q, i - 1);
    } else {
        // Near the front, head steps back one slot (from 0 to capacity - 1) and the items before
        // position follow it.
        q->head = (q->head + q->capacity - 1) % q->capacity;
        for (unsigned i = 0; i < position; ++i) at(q, i) = at(q, i + 1);
    }
    at(q, position) = item;
    set_count(q, count + 1);
    return 1;
}

void* queue_get(ZYRQueue* q) {
    QueueLock lock(q);
    if (!lock) return nullptr;
    return take_head(q);
}

// Null can also be a stored item, so it does not prove that the position is empty.
void* queue_peek(ZYRQueue* q, unsigned position) {
    QueueLock lock(q);
    if (!lock || position >= q->count) return nullptr;
    return at(q, position);
}

int queue_find(ZYRQueue* q, const void* item) {
    QueueLock lock(q);
    if (!lock) return -1;
    return find_locked(q, item);
}

int queue_replace(ZYRQueue* q, const void* old, void* new_item) {
    // Returns -1 without searching, even when the item is in the queue.
    if (old == new_item) return -1;
    QueueLock lock(q);
    if (!lock) return -1;
    int position = find_locked(q, old);
    if (position >= 0) at(q, static_cast<unsigned>(position)) = new_item;
    return position;
}

void* queue_set(ZYRQueue* q, void* item, unsigned position) {
    QueueLock lock(q);
    if (!lock || position >= q->count) return nullptr;
    void* previous = at(q, position);
    at(q, position) = item;
    return previous;
}

void* queue_remove_at(ZYRQueue* q, unsigned position) {
    QueueLock lock(q);
    if (!lock) return nullptr;
    return remove_at_locked(q, position);
}

void* queue_remove(ZYRQueue* q, const void* item) {
    QueueLock lock(q);
    if (!lock) return nullptr;
    int position = find_locked(q, item);
    return position < 0 ? nullptr : remove_at_locked(q, static_cast<unsigned>(position));
}

unsigned queue_count(const ZYRQueue* q) {
    if (q == nullptr) return 0;
    return std::atomic_ref<unsigned>(const_cast<ZYRQueue*>(q)->count).load(std::memory_order_relaxed);
}

// Forgets the items without freeing them, which stays with the caller; queue_clear frees them.
void queue_reset(ZYRQueue* q) {
    QueueLock lock(q);
    if (!lock) return;
    set_count(q, 0);
    q->head = 0;
}

void queue_clear(ZYRQueue* q) {
    QueueLock lock(q);
    if (!lock) return;
    free_items(q);
}

void queue_free(ZYRQueue* q) { destroy(q, false); }

void queue_free_all(ZYRQueue* q) { destroy(q, true); }

void queue_for_each(ZYRQueue* q, int (*fn)(void* item, void* user), void* user) {
    QueueLock lock(q);
    if (!lock || fn == nullptr) return;
    // The callback runs with the semaphore held and ends the walk by returning 0.
    for (unsigned i = 0; i < q->count; ++i)
        if (fn(at(q, i), user) == 0) break;
}

void queue_for_each_args(ZYRQueue* q, int (*fn)(void* item, va_list args), ...) {
    QueueLock lock(q);
    if (!lock || fn == nullptr) return;
    va_list args;
    va_start(args, fn);
    for (unsigned i = 0; i < q->count; ++i) {
        va_list copy;
        // A callback uses up the list it reads, so each item gets a fresh copy that starts at the
        // first argument.
        va_copy(copy, args);
        int go_on = fn(at(q, i), copy);
        va_end(copy);
        if (go_on == 0) break;
    }
    va_end(args);
}

void queue_sort(ZYRQueue* q, int (*cmp)(const void* a, const void* b)) {
    QueueLock lock(q);
    if (!lock || cmp == nullptr) return;
    if (q->head != 0) {
        // Rotate in place so that the items stand from slot 0 in their order.
        std::rotate(q->items, q->items + q->head, q->items + q->capacity);
        q->head = 0;
    }
    // cmp receives pointers to the slots, so it must dereference them once to get the items.
    if (q->count > 1) std::qsort(q->items, q->count, sizeof(void*), cmp);
}

// Lets a caller keep several operations together; 1 means that the lock is held, and it then needs
// a queue_unlock.
int queue_lock(ZYRQueue* q) { return q != nullptr ? sem_lock(&q->lock) : 0; }

void queue_unlock(ZYRQueue* q) {
    if (q != nullptr) sem_unlock(&q->lock);
}

ZYRQueueIter* queue_iter_begin(ZYRQueue* q) {
    if (q == nullptr || sem_lock(&q->lock) != 1) return nullptr;
    auto* it = static_cast<ZYRQueueIter*>(std::malloc(sizeof(ZYRQueueIter)));
    if (it == nullptr) {
        sem_unlock(&q->lock);
        return nullptr;
    }
    // Bit 0 stays set while at least one iterator is open, and iterators counts them, so that
    // ending an inner one does not clear it.
    q->iterating |= 1;
    ++q->iterators;
    it->queue = q;
    it->position = 0;
    return it;
}

// Takes no lock of its own, as the iterator already holds it. Null marks the end, or a stored
// null.
void* queue_iter_next(ZYRQueueIter* it) {
    if (it == nullptr || it->position >= it->queue->count) return nullptr;
    return at(it->queue, it->position++);
}

// Makes the next queue_iter_next return the last item again.
void queue_iter_back(ZYRQueueIter* it) {
    if (it != nullptr && it->position > 0) --it->position;
}

void queue_iter_end(ZYRQueueIter* it) {
    if (it == nullptr) return;
    ZYRQueue* q = it->queue;
    if (--q->iterators <= 0) {
        q->iterators = 0;
        q->iterating &= ~1;
    }
    // Unlocks only after the iterator fields are updated, as they are guarded by the same
    // semaphore.
    sem_unlock(&q->lock);
    std::free(it);
}

}  // extern "C"
