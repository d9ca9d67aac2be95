/*
 * Keeps an array of item pointers sorted by a caller-supplied comparison, with one semaphore per
 * list. Work by key goes through a single binary search that yields either the match or the
 * insertion point. Lookups and changes hold the semaphore through a scoped guard, while an
 * iterator holds it from strlist_iter_begin to strlist_iter_end. The semaphore is recursive, so
 * the holding thread can call other list functions meanwhile. Items belong to the caller;
 * strlist_free_all is the one function that frees them.
 */
#include "zyr/strlist.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "zyr/keys.h"

struct ZYRStrListIter {
    ZYRStrList* list;
    int position;
};

namespace {

constexpr int kDefaultCapacity = 16;

// Keeps its own copy of the semaphore handle, so the destructor can still unlock after destroy has
// freed the list. A null list or a failed lock leaves held_ false, which callers test before
// touching the list.
class ListLock {
public:
    explicit ListLock(const ZYRStrList* list)
        : sem_(list != nullptr ? list->lock : 0), held_(list != nullptr && sem_lock(&sem_) == 1) {}
    ~ListLock() {
        if (held_) sem_unlock(&sem_);
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    explicit operator bool() const { return held_; }

private:
    zyr_sem sem_;
    bool held_;
};

// Binary search: the position of an item equal to key (found) or where key would be
// inserted.
int search(const ZYRStrList* list, const void* key, bool* found) {
    int base = 0;
    int n = list->count;
    *found = false;
    while (n > 0) {
        int middle = base + n / 2;
        int c = list->compare(key, list->items[middle]);
        if (c == 0) {
            *found = true;
            return middle;
        }
        // The middle item is already ruled out, hence the extra decrement before halving. With 4
        // items and a key above items[2], base becomes 3 and n goes 4, 3, 1, leaving just
        // items[3].
        if (c > 0) {
            base = middle + 1;
            --n;
        }
        n /= 2;
    }
    return base;
}

bool grow_for_one(ZYRStrList* list) {
    // Growth comes while one slot is still free: with capacity 16, an insert that finds 15 items
    // enlarges the array to 32. If realloc fails, the old array and capacity stay in use.
    if (list->count + 1 < list->capacity) return true;
    int wanted = list->capacity + 16 > list->count + 1 ? list->capacity + 16 : list->count + 1;
    auto* items = static_cast<void**>(std::realloc(list->items, sizeof(void*) * static_cast<size_t>(wanted)));
    if (items == nullptr) return false;
    list->items = items;
    list->capacity = wanted;
    return true;
}

// The caller must hold the list lock. Removing position 1 of 5 shifts 3 pointers down; the item is
// handed back, not freed.
void* remove_at_unlocked(ZYRStrList* list, int position) {
    if (position < 0 || position >= list->count) return nullptr;
    void* item = list->items[position];
    std::memmove(list->items + position, list->items + position + 1,
                 sizeof(void*) * static_cast<size_t>(list->count - position - 1));
    --list->count;
    return item;
}

int compare_by_value_int(const void* key, const void* item) {
    return zyr_key_traits(ZYR_KEY_INT)->compare(key, item);
}

zyr_strlist_compare keyed_compare(int kind) {
    const ZYRKeyTraits* traits = zyr_key_traits(kind);
    return traits != nullptr ? traits->compare : nullptr;
}

void destroy(ZYRStrList* list, bool with_items) {
    if (list == nullptr) return;
    // The handle is copied because list->lock goes away with the list. The inner block makes the
    // guard unlock before sem_delete retires the handle.
    zyr_sem sem = list->lock;
    {
        ListLock lock(list);
        if (!lock) return;
        if (with_items)
            for (int i = 0; i < list->count; ++i) std::free(list->items[i]);
        std::free(list->items);
        std::free(list);
    }
    sem_delete(&sem);
}

}  // namespace

extern "C" {

ZYRStrList* strlist_new(int capacity, zyr_strlist_compare compare) {
    if (compare == nullptr) return nullptr;
    if (capacity <= 0) capacity = kDefaultCapacity;
    auto* list = static_cast<ZYRStrList*>(std::calloc(1, sizeof(ZYRStrList)));
    if (list == nullptr) return nullptr;
    list->items = static_cast<void**>(std::malloc(sizeof(void*) * static_cast<size_t>(capacity)));
    if (list->items == nullptr) {
        std::free(list);
        return nullptr;
    }
    list->capacity = capacity;
    list->compare = compare;
    sem_create(&list->lock, "strlist");
    return list;
}

ZYRStrList* strlist_new_keyed(int capacity, int key_kind) {
    zyr_strlist_compare compare = keyed_compare(key_kind);
    return compare != nullptr ? strlist_new(capacity, compare) : nullptr;
}

ZYRStrList* strlist_create(void) { return strlist_new(kDefaultCapacity, compare_by_value_int); }

int strlist_count(const ZYRStrList* list) {
    ListLock lock(list);
    return lock ? list->count : 0;
}

void* strlist_find(ZYRStrList* list, const void* key) {
    ListLock lock(list);
    if (!lock) return nullptr;
    bool found = false;
    int position = search(list, key, &found);
    return found ? list->items[position] : nullptr;
}

int strlist_index(ZYRStrList* list, const void* key) {
    ListLock lock(list);
    if (!lock) return -1;
    bool found = false;
    int position = search(list, key, &found);
    return found ? position : -1;
}

void* strlist_at(ZYRStrList* list, int position) {
    ListLock lock(list);
    if (!lock || position < 0 || position >= list->count) return nullptr;
    return list->items[position];
}

// Only the item is stored, so compare must be able to order a key against the item alone. A
// replaced item is returned for the caller to dispose of. Null follows a plain insert, but also a
// failed lock or growth.
void* strlist_put(ZYRStrList* list, const void* key, void* item) {
    ListLock lock(list);
    if (!lock) return nullptr;
    bool found = false;
    int position = search(list, key, &found);
    if (found) {
        void* old = list->items[position];
        list->items[position] = item;
        return old;
    }
    if (!grow_for_one(list)) return nullptr;
    std::memmove(list->items + position + 1, list->items + position,
                 sizeof(void*) * static_cast<size_t>(list->count - position));
    list->items[position] = item;
    ++list->count;
    return nullptr;
}

void* strlist_remove(ZYRStrList* list, const void* key) {
    ListLock lock(list);
    if (!lock) return nullptr;
    bool found = false;
    int position = search(list, key, &found);
    return found ? remove_at_unlocked(list, position) : nullptr;
}

void* strlist_remove_at(ZYRStrList* list, int position) {
    ListLock lock(list);
    return lock ? remove_at_unlocked(list, position) : nullptr;
}

// Other threads wait for the whole walk, which ends early when fn returns 0. If fn removes the
// current item, the next one slides into its position and is passed over.
void strlist_foreach(ZYRStrList* list, int (*fn)(void* item, void* user), void* user) {
    ListLock lock(list);
    if (!lock || fn == nullptr) return;
    for (int i = 0; i < list->count; ++i)
        if (fn(list->items[i], user) == 0) break;
}

// fn gets a pointer to the va_list as user. Arguments it reads through that pointer stay consumed
// for later items unless it works on a va_copy.
void strlist_foreach_args(ZYRStrList* list, int (*fn)(void* item, void* user), ...) {
    va_list args;
    va_start(args, fn);
    strlist_foreach(list, fn, &args);
    va_end(args);
}

// A non-null result means the lock is held until strlist_iter_end, which must run on the same
// thread because the semaphore checks its owner.
ZYRStrListIter* strlist_iter_begin(ZYRStrList* list) {
    if (list == nullptr || sem_lock(&list->lock) != 1) return nullptr;
    auto* it = static_cast<ZYRStrListIter*>(std::malloc(sizeof(ZYRStrListIter)));
    if (it == nullptr) {
        sem_unlock(&list->lock);
        return nullptr;
    }
    list->flags |= 1;
    ++list->iterators;
    it->list = list;
    it->position = 0;
    return it;
}

void* strlist_iter_next(ZYRStrListIter* it) {
    if (it == nullptr || it->position >= it->list->count) return nullptr;
    return it->list->items[it->position++];
}

// Makes strlist_iter_next revisit the last position. After removing the item just returned, this
// step keeps its successor from being skipped.
void strlist_iter_back(ZYRStrListIter* it) {
    if (it != nullptr && it->position > 0) --it->position;
}

void strlist_iter_end(ZYRStrListIter* it) {
    if (it == nullptr) return;
    ZYRStrList* list = it->list;
    if (--list->iterators <= 0) {
        list->iterators = 0;
        list->flags &= ~1;
    }
    sem_unlock(&list->lock);
    std::free(it);
}

ZYRQueue* strlist_to_queue(ZYRStrList* list) {
    ListLock lock(list);
    if (!lock) return nullptr;
    ZYRQueue* q = queue_new(list->count > 0 ? static_cast<unsigned>(list->count) : 0, 0, 0);
    if (q == nullptr) return nullptr;
    for (int i = 0; i < list->count; ++i) queue_put(q, list->items[i]);
    return q;
}

// Forgets the items without freeing them. If realloc fails, the list is still empty and keeps its
// larger array.
void strlist_clear(ZYRStrList* list) {
    ListLock lock(list);
    if (!lock) return;
    list->count = 0;
    auto* items = static_cast<void**>(std::realloc(list->items, sizeof(void*) * kDefaultCapacity));
    if (items != nullptr) {
        list->items = items;
        list->capacity = kDefaultCapacity;
    }
}

void strlist_free(ZYRStrList* list) { destroy(list, false); }

void strlist_free_all(ZYRStrList* list) { destroy(list, true); }

}  // extern "C"
