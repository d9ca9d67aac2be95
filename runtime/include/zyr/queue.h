// ZYRQueue: a growable ring of untyped pointers guarded by its own named semaphore
// ("queue"), the runtime's one container for handing work between threads.
//
// Ownership: items belong to whoever put them in. The queue never looks at them, except
// queue_clear and queue_free_all, which free each item with the C heap's free(); use
// those only for items allocated with malloc.
//
// Every operation but queue_count, queue_iter_next and queue_iter_back holds the queue's
// semaphore for its whole duration; the semaphore is recursive, so a thread holding it
// (queue_lock, an open iterator, a for-each callback) may call the other operations. A
// queue must not be freed while another thread may still call it.
#pragma once

#include <stdarg.h>

#include "zyr/threads.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZYR_QUEUE_MAXIMUM 134217727u

// The fields are the queue's own; read them through the functions below (tests and
// diagnostics may look at capacity).
typedef struct ZYRQueue {
    int iterating;      // bit 0: at least one iterator is open
    unsigned count;     // items held (written atomically: queue_count reads it unlocked)
    unsigned capacity;  // slots in items
    unsigned maximum;   // largest capacity allowed
    unsigned step;      // slots added by one growth
    unsigned minimum;   // smallest capacity a shrink may leave
    unsigned head;      // slot of the first item
    int iterators;      // open iterators
    zyr_sem lock;
    void** items;       // item at position i is in slot (head + i) % capacity
} ZYRQueue;

typedef struct ZYRQueueIter ZYRQueueIter;

// A maximum of 0 means ZYR_QUEUE_MAXIMUM; a step of 0 means 32; an initial capacity of
// 0 means the step; both are cut to the maximum. Null when memory is short.
ZYRQueue* queue_new(unsigned initial, unsigned step, unsigned maximum);
// queue_new(32, 32, ZYR_QUEUE_MAXIMUM).
ZYRQueue* queue_create(void);

// Changes the largest count the queue takes (0 means ZYR_QUEUE_MAXIMUM); items already
// held beyond it stay, and puts are refused until the count is under it again.
void queue_set_maximum(ZYRQueue* q, unsigned maximum);

// Appends at the tail; 1 on success, 0 when the queue is full at its maximum (or
// memory is short), the queue unchanged.
int queue_put(ZYRQueue* q, void* item);
int queue_push(ZYRQueue* q, void* item);
// Inserts so that the item stands at position (0 = head); at or past the count it
// appends. 1 on success, 0 when full.
int queue_insert(ZYRQueue* q, void* item, unsigned position);
// Removes and returns the head item; null when empty.
void* queue_get(ZYRQueue* q);
// The item at position without removing it; null at or past the count.
void* queue_peek(ZYRQueue* q, unsigned position);
// Position of the first item equal to the pointer; -1 when absent.
int queue_find(ZYRQueue* q, const void* item);
// Replaces the first old by new_item and answers its position; -1 when absent or when
// old equals new_item.
int queue_replace(ZYRQueue* q, const void* old, void* new_item);
// Puts item at an existing position and answers the item that was there; null (and no
// change) at or past the count.
void* queue_set(ZYRQueue* q, void* item, unsigned position);
void* queue_remove_at(ZYRQueue* q, unsigned position);
// Removes the first occurrence of item and answers it; null when absent.
void* queue_remove(ZYRQueue* q, const void* item);
// The count, read without the lock: a hint that may be stale. 0 for null.
unsigned queue_count(const ZYRQueue* q);
// Empties the queue; the items are not freed.
void queue_reset(ZYRQueue* q);
// Frees every item with free() and empties the queue.
void queue_clear(ZYRQueue* q);
// Frees the queue, not the items; nothing for null.
void queue_free(ZYRQueue* q);
// Frees every item with free(), then the queue; nothing for null.
void queue_free_all(ZYRQueue* q);

// Calls fn(item, user) from the head on, stopping after the first call that answers 0.
void queue_for_each(ZYRQueue* q, int (*fn)(void* item, void* user), void* user);
// The same, handing the further arguments to each call as one list (a fresh copy each
// time).
void queue_for_each_args(ZYRQueue* q, int (*fn)(void* item, va_list args), ...);
// Lays the items out from slot 0 and sorts them with qsort; cmp gets pointers to two
// item slots (void* const*).
void queue_sort(ZYRQueue* q, int (*cmp)(const void* a, const void* b));
// Takes or releases the queue's semaphore around several operations.
int queue_lock(ZYRQueue* q);
void queue_unlock(ZYRQueue* q);

// An iterator holds the queue's semaphore from begin to end; other threads wait
// meanwhile. Null when the queue is null or the lock could not be taken.
ZYRQueueIter* queue_iter_begin(ZYRQueue* q);
// The item at the iterator's position, moving on; null at the end.
void* queue_iter_next(ZYRQueueIter* it);
void queue_iter_back(ZYRQueueIter* it);
// Releases the semaphore and frees the iterator.
void queue_iter_end(ZYRQueueIter* it);

#ifdef __cplusplus
}
#endif
