// ZYRStrList: pointers kept in ascending order by a comparison, with binary search,
// insert-or-replace, removal, iteration and export to a ZYRQueue. Every operation holds
// the list's own named semaphore ("strlist"); an open iterator holds it until it ends,
// and the same thread may nest iterations.
//
// Items belong to the caller; only strlist_free_all frees them (with free()).
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "zyr/queue.h"
#include "zyr/threads.h"

#ifdef __cplusplus
extern "C" {
#endif

// Negative, zero or positive as key is before, equal to or after item.
typedef int (*zyr_strlist_compare)(const void* key, const void* item);

typedef struct ZYRStrList {
    int32_t flags;      // bit 0: an iteration is open
    int32_t count;
    int32_t capacity;
    zyr_strlist_compare compare;
    int32_t iterators;
    zyr_sem lock;
    void** items;
} ZYRStrList;

typedef struct ZYRStrListIter ZYRStrListIter;

// capacity <= 0 means 16. Null when memory is short or compare is null.
ZYRStrList* strlist_new(int capacity, zyr_strlist_compare compare);
// The comparison of a key kind of zyr/keys.h; null for other kinds.
ZYRStrList* strlist_new_keyed(int capacity, int key_kind);
// Capacity 16, items compared as 32-bit integers.
ZYRStrList* strlist_create(void);
int strlist_count(const ZYRStrList* list);
void* strlist_find(ZYRStrList* list, const void* key);
int strlist_index(ZYRStrList* list, const void* key);
void* strlist_at(ZYRStrList* list, int position);
// Replaces an item equal to key by item and answers the old one; otherwise inserts item
// at its place and answers null (also when memory is short: then nothing is inserted).
void* strlist_put(ZYRStrList* list, const void* key, void* item);
void* strlist_remove(ZYRStrList* list, const void* key);
void* strlist_remove_at(ZYRStrList* list, int position);
// fn(item, user) for each item in order until it answers 0.
void strlist_foreach(ZYRStrList* list, int (*fn)(void* item, void* user), void* user);
// The same; user is the address of a va_list of the further arguments.
void strlist_foreach_args(ZYRStrList* list, int (*fn)(void* item, void* user), ...);
ZYRStrListIter* strlist_iter_begin(ZYRStrList* list);
void* strlist_iter_next(ZYRStrListIter* it);
void strlist_iter_back(ZYRStrListIter* it);
void strlist_iter_end(ZYRStrListIter* it);
// A new queue holding every item in order (the caller frees it).
ZYRQueue* strlist_to_queue(ZYRStrList* list);
// Count 0, the array cut back to 16 slots; the items are not freed.
void strlist_clear(ZYRStrList* list);
void strlist_free(ZYRStrList* list);
void strlist_free_all(ZYRStrList* list);

#ifdef __cplusplus
}
#endif
