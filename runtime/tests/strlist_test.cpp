/*
 * Checks the sorted list: lookup, replacement, removal, iteration, conversion to a queue and use
 * from several threads. The integer tests cast small numbers to pointers for keys and items, so no
 * item needs freeing, while the text test stores heap strings and frees what the list hands back.
 * The random test compares the whole list with a std::set after each step, so the first difference
 * stops it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "zyr/keys.h"
#include "zyr/strlist.h"
#include "zyr/value.h"

namespace {
// Zero becomes the null pointer, so an item of 0 looks the same as the null that means no item.
void* v(intptr_t n) { return reinterpret_cast<void*>(n); }
intptr_t n(void* p) { return reinterpret_cast<intptr_t>(p); }
std::vector<intptr_t> items(ZYRStrList* list) {
    std::vector<intptr_t> out;
    for (int i = 0; i < strlist_count(list); ++i) out.push_back(n(strlist_at(list, i)));
    return out;
}
}  // namespace

TEST(SortedList, PutReplacesEqualKeys) {
    ZYRStrList* list = strlist_create();
    EXPECT_EQ(strlist_index(list, v(5)), -1);
    EXPECT_EQ(strlist_put(list, v(5), v(5)), nullptr);
    EXPECT_EQ(strlist_index(list, v(5)), 0);
    EXPECT_EQ(n(strlist_put(list, v(5), v(5))), 5);
    EXPECT_EQ(strlist_count(list), 1);
    strlist_free(list);
    EXPECT_EQ(strlist_count(nullptr), 0);
}

// Random puts and removals against std::set: the list stays sorted and finds what the
// set holds.
TEST(SortedList, MatchesASetUnderRandomOperations) {
    ZYRStrList* list = strlist_new(2, zyr_key_traits(ZYR_KEY_INT)->compare);
    std::set<intptr_t> reference;
    std::mt19937 rng(7);
    for (int step = 0; step < 5000; ++step) {
        // Keys run from -100 to 99; the cast comes before the subtraction because rng() is
        // unsigned and would wrap below zero.
        intptr_t key = static_cast<intptr_t>(rng() % 200) - 100;
        if (rng() % 3 != 0) {
            void* old = strlist_put(list, v(key), v(key));
            // Replacing key 0 returns its null item, so the result cannot tell a replacement from
            // a first insert.
            if (key != 0) {
                EXPECT_EQ(old != nullptr, reference.count(key) == 1) << key;
            }
            reference.insert(key);
        } else {
            EXPECT_EQ(n(strlist_remove(list, v(key))), reference.count(key) ? key : 0);
            reference.erase(key);
        }
        ASSERT_EQ(items(list), std::vector<intptr_t>(reference.begin(), reference.end()));
        ASSERT_LT(list->count, list->capacity);
    }
    for (intptr_t key : reference) EXPECT_EQ(n(strlist_find(list, v(key))), key);
    ZYRQueue* q = strlist_to_queue(list);
    ASSERT_EQ(queue_count(q), reference.size());
    EXPECT_EQ(n(queue_peek(q, 0)), *reference.begin());
    queue_free(q);
    strlist_clear(list);
    EXPECT_EQ(list->capacity, 16);
    EXPECT_EQ(strlist_count(list), 0);
    strlist_free(list);
}

TEST(SortedList, TextKeysIterationAndFreeAll) {
    ZYRStrList* list = strlist_new_keyed(0, ZYR_KEY_TEXT_NOCASE);
    ASSERT_NE(list, nullptr);
    for (const char* word : {"pear", "Apple", "fig"}) strlist_put(list, word, zyr_strdup(word));
    // The key equals Apple when case is ignored, so the new item takes its place and the old one
    // returns to the caller to free.
    char* old = static_cast<char*>(strlist_put(list, "APPLE", zyr_strdup("APPLE")));
    EXPECT_STREQ(old, "Apple");
    std::free(old);
    ZYRStrListIter* it = strlist_iter_begin(list);
    EXPECT_EQ(list->flags & 1, 1);
    std::vector<std::string> seen;
    // One step forward and two back leave the iterator at the start, so the loop yields APPLE a
    // second time before fig and pear.
    seen.emplace_back(static_cast<char*>(strlist_iter_next(it)));
    strlist_iter_back(it);
    strlist_iter_back(it);  // never before the first
    for (void* p; (p = strlist_iter_next(it)) != nullptr;) seen.emplace_back(static_cast<char*>(p));
    strlist_iter_end(it);
    EXPECT_EQ(list->flags & 1, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"APPLE", "APPLE", "fig", "pear"}));
    char* fig = static_cast<char*>(strlist_remove_at(list, 1));  // still the caller's
    EXPECT_STREQ(fig, "fig");
    std::free(fig);
    EXPECT_EQ(strlist_at(list, 5), nullptr);
    int stop_after = 0;
    // A callback result of 0 ends the walk: the first call raises the counter to 1, 1 < 1 fails,
    // and pear is not visited.
    strlist_foreach(
        list, [](void*, void* user) { return ++*static_cast<int*>(user) < 1 ? 1 : 0; }, &stop_after);
    EXPECT_EQ(stop_after, 1);
    int total = 0;
    strlist_foreach_args(
        list,
        [](void* item, void* user) {
            va_list* args = static_cast<va_list*>(user);
            va_list copy;
            // Each item gets the same argument list, so the callback reads a copy; reading args
            // itself would leave it past the pointer when the second item comes.
            va_copy(copy, *args);
            int* sum = va_arg(copy, int*);
            va_end(copy);
            *sum += static_cast<int>(std::strlen(static_cast<char*>(item)));
            return 1;
        },
        &total);
    EXPECT_EQ(total, 9);  // APPLE + pear
    EXPECT_EQ(strlist_new_keyed(0, 12), nullptr);
    strlist_free_all(list);  // LeakSanitizer checks the items go too
}

TEST(SortedList, ThreadsShareAList) {
    ZYRStrList* list = strlist_create();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([list, t] {
            // Keys run 1 to 500, 1001 to 1500 and so on, so the threads never share a key and a
            // count below 2000 means a lost insert.
            for (int i = 0; i < 500; ++i) strlist_put(list, v(t * 1000 + i + 1), v(t * 1000 + i + 1));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(strlist_count(list), 2000);
    auto all = items(list);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    strlist_free(list);
}
