/*
 * Checks a growable ring queue of pointers and then the table of key kinds that hash, compare,
 * copy and free keys. Queue tests mostly store small integers cast to pointers, so order can be
 * read back with no allocation, and they look into fields such as capacity and head to pin down
 * growth, shrinking and wrapping. A randomized test replays the same operations on a std::deque,
 * and a threaded one passes heap blocks from producers to a consumer. The key tests compare hashes
 * with known or locally computed FNV-1a values, then check ordering, copying and the mapping from
 * type numbers to kinds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "zyr/decimal.h"
#include "zyr/keys.h"
#include "zyr/queue.h"

namespace {

// Frees the queue but not its items, which suits tests whose items are integers in disguise. A
// test with heap items must release those itself.
struct QueueFree {
    void operator()(ZYRQueue* q) const { queue_free(q); }
};
using Queue = std::unique_ptr<ZYRQueue, QueueFree>;

// item(0) is a null pointer, so a null result can mean either that item or no item. Tests that
// check for null keep their numbers away from 0.
void* item(intptr_t n) { return reinterpret_cast<void*>(n); }
intptr_t number(void* p) { return reinterpret_cast<intptr_t>(p); }

// Position 0 is the oldest item wherever the head slot lies, so the result does not depend on
// wrapping. Count and peeks are separate calls, so no other thread may change the queue meanwhile.
std::vector<intptr_t> contents(ZYRQueue* q) {
    std::vector<intptr_t> out;
    for (unsigned i = 0; i < queue_count(q); ++i) out.push_back(number(queue_peek(q, i)));
    return out;
}

}  // namespace

TEST(Queue, GrowsByStepsAndShrinksWhenSparse) {
    Queue q(queue_create());
    ASSERT_TRUE(q);
    EXPECT_EQ(q->capacity, 32u);
    std::vector<unsigned> capacities;
    for (int i = 1; i <= 100; ++i) {
        ASSERT_EQ(queue_put(q.get(), item(i)), 1);
        // Records a capacity only when it differs from the last one, which leaves the sequence of
        // growth steps: 100 items need four steps of 32.
        if (capacities.empty() || capacities.back() != q->capacity) capacities.push_back(q->capacity);
    }
    EXPECT_EQ(capacities, (std::vector<unsigned>{32, 64, 96, 128}));
    for (int i = 1; i <= 100; ++i) {
        ASSERT_EQ(number(queue_get(q.get())), i);
        unsigned left = 100u - static_cast<unsigned>(i);
        // Shrinking waits until the ring is sparse and then halves it: with 32 items left the
        // capacity is still 128, with 31 it is 64. It stays at 64 down to empty, so 96 is skipped
        // on the way back.
        EXPECT_EQ(q->capacity, left < 32 ? 64u : 128u) << "after taking " << i;
    }
    EXPECT_EQ(queue_get(q.get()), nullptr);
    EXPECT_EQ(q->capacity, 64u);
}

TEST(Queue, FullAtItsMaximum) {
    // Starts with 4 slots, grows by 2 and may hold 5. The fifth put would grow the ring to 6, so
    // the step is cut to the maximum.
    Queue q(queue_new(4, 2, 5));
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(queue_put(q.get(), item(i)), 1);
    EXPECT_EQ(q->capacity, 5u);
    EXPECT_EQ(queue_put(q.get(), item(6)), 0);
    // Position 1 is valid, so the refusal comes from the full queue alone, and the contents must
    // be unchanged after it.
    EXPECT_EQ(queue_insert(q.get(), item(6), 1), 0);
    EXPECT_EQ(contents(q.get()), (std::vector<intptr_t>{1, 2, 3, 4, 5}));
    // A maximum set below what the queue holds keeps its items and refuses puts until the
    // count is under it again, whatever room the slots have.
    queue_set_maximum(q.get(), 3);
    EXPECT_EQ(queue_put(q.get(), item(6)), 0);
    queue_get(q.get());
    queue_get(q.get());
    // Two gets bring the count from 5 to 3, which equals the maximum and is still refused. The
    // third get leaves 2 and makes room for one.
    EXPECT_EQ(queue_put(q.get(), item(6)), 0);
    queue_get(q.get());
    EXPECT_EQ(queue_put(q.get(), item(6)), 1);
    EXPECT_EQ(contents(q.get()), (std::vector<intptr_t>{4, 5, 6}));
    // Zero selects the default maximum instead of forbidding puts: three more items take the count
    // from 3 to 6, past both earlier limits.
    queue_set_maximum(q.get(), 0);
    for (int i = 7; i <= 9; ++i) EXPECT_EQ(queue_put(q.get(), item(i)), 1);
}

TEST(Queue, CreationDefaults) {
    // The first three numbers go into queue_new, the last three are the fields it must set. A zero
    // step becomes 32, a zero initial size takes the step, and both are cut to the maximum: 100,
    // 0, 10 gives capacity 10 and step 10.
    struct Case {
        unsigned initial, step, maximum;
        unsigned capacity, want_step, want_maximum;
    } cases[] = {
        {0, 0, 0, 32, 32, ZYR_QUEUE_MAXIMUM},
        {0, 8, 0, 8, 8, ZYR_QUEUE_MAXIMUM},
        {100, 0, 10, 10, 10, 10},
        {0, 0, 5, 5, 5, 5},
    };
    for (const auto& c : cases) {
        Queue q(queue_new(c.initial, c.step, c.maximum));
        EXPECT_EQ(q->capacity, c.capacity);
        EXPECT_EQ(q->step, c.want_step);
        EXPECT_EQ(q->maximum, c.want_maximum);
        // The starting capacity is also the floor for later shrinking.
        EXPECT_EQ(q->minimum, c.capacity);
    }
}

TEST(Queue, WrappedItemsKeepPositionsAndSortFromSlotZero) {
    Queue q(queue_new(4, 4, 0));
    // Four puts fill slots 0 to 3 and two gets move the head to slot 2. The items 5 and 25 then go
    // into slots 0 and 1, so the order runs 30, 20, 5, 25 across the wrap without growth.
    for (int i : {40, 10, 30, 20}) queue_put(q.get(), item(i));
    queue_get(q.get());
    queue_get(q.get());
    queue_put(q.get(), item(5));
    queue_put(q.get(), item(25));
    EXPECT_EQ(q->capacity, 4u);
    EXPECT_EQ(q->head, 2u);
    EXPECT_EQ(contents(q.get()), (std::vector<intptr_t>{30, 20, 5, 25}));
    // The comparator gets the addresses of slots, as with qsort, hence the extra dereference. It
    // compares instead of subtracting because an intptr_t difference may not fit the int result.
    queue_sort(q.get(), [](const void* a, const void* b) {
        intptr_t x = number(*static_cast<void* const*>(a)), y = number(*static_cast<void* const*>(b));
        return x < y ? -1 : x > y ? 1 : 0;
    });
    EXPECT_EQ(q->head, 0u);
    EXPECT_EQ(contents(q.get()), (std::vector<intptr_t>{5, 20, 25, 30}));
    EXPECT_EQ(number(q->items[0]), 5);
}

// Every positional operation against std::deque, over a small ring that wraps and grows
// and shrinks often, so both directions of every gap move are taken.
TEST(Queue, MatchesADequeUnderRandomOperations) {
    Queue q(queue_new(4, 2, 64));
    std::deque<intptr_t> reference;
    // The fixed seed makes a failure repeat at the same step.
    std::mt19937 rng(12345);
    intptr_t next = 1;
    for (int step = 0; step < 20000; ++step) {
        unsigned n = static_cast<unsigned>(reference.size());
        // Ranges from 0 to n + 1, so it covers the existing positions, the one just behind the
        // last item and one further out.
        unsigned pos = static_cast<unsigned>(rng() % (n + 2));
        // Three of the eight cases add an item and three take one away, so the size can drift
        // towards empty as well as towards 64.
        switch (rng() % 8) {
            case 0:
            case 1: {
                int ok = queue_put(q.get(), item(next));
                EXPECT_EQ(ok, n < 64 ? 1 : 0);
                if (ok) reference.push_back(next);
                // Advances even after a refused put, so no number is used twice. The searches by
                // value below need that to have one right answer.
                ++next;
                break;
            }
            case 2: {
                int ok = queue_insert(q.get(), item(next), pos);
                EXPECT_EQ(ok, n < 64 ? 1 : 0);
                // A position past the end appends: with n = 3 and pos = 4 the item lands at
                // position 3.
                if (ok) reference.insert(reference.begin() + std::min(pos, n), next);
                ++next;
                break;
            }
            case 3: {
                void* got = queue_get(q.get());
                if (n == 0) {
                    EXPECT_EQ(got, nullptr);
                } else {
                    EXPECT_EQ(number(got), reference.front());
                    reference.pop_front();
                }
                break;
            }
            case 4: {
                void* got = queue_remove_at(q.get(), pos);
                if (pos >= n) {
                    EXPECT_EQ(got, nullptr);
                } else {
                    EXPECT_EQ(number(got), reference[pos]);
                    reference.erase(reference.begin() + pos);
                }
                break;
            }
            case 5: {
                // The negated number marks an overwritten item and stays unique, since next
                // advances afterwards. The call hands back the item it displaced.
                void* got = queue_set(q.get(), item(-next), pos);
                if (pos >= n) {
                    EXPECT_EQ(got, nullptr);
                } else {
                    EXPECT_EQ(number(got), reference[pos]);
                    reference[pos] = -next;
                }
                ++next;
                break;
            }
            case 6: {
                if (n == 0) break;
                // The remainder folds the two positions past the end back into range: with n = 3,
                // pos = 4 picks index 1. The division needs the check for an empty queue before
                // it.
                intptr_t wanted = reference[pos % n];
                EXPECT_EQ(queue_find(q.get(), item(wanted)), static_cast<int>(pos % n));
                EXPECT_EQ(number(queue_remove(q.get(), item(wanted))), wanted);
                reference.erase(reference.begin() + pos % n);
                break;
            }
            case 7: {
                if (n == 0) break;
                intptr_t old = reference[pos % n];
                EXPECT_EQ(queue_replace(q.get(), item(old), item(next)), static_cast<int>(pos % n));
                reference[pos % n] = next++;
                break;
            }
        }
        // Compared after each step, and fatal, because once the two disagree the later steps would
        // only repeat the same failure.
        ASSERT_EQ(queue_count(q.get()), reference.size());
        ASSERT_LE(q->count, q->capacity);
        ASSERT_GE(q->capacity, q->minimum);
        ASSERT_EQ(contents(q.get()), std::vector<intptr_t>(reference.begin(), reference.end())) << "step " << step;
    }
}

TEST(Queue, EdgePositions) {
    Queue q(queue_create());
    for (int i : {1, 2, 3}) queue_put(q.get(), item(i));
    // Stores a null pointer at the front, which counts as an item like the others.
    ASSERT_EQ(queue_insert(q.get(), item(0), 0), 1);
    // Position 4 equals the count, so this insert appends.
    ASSERT_EQ(queue_insert(q.get(), item(4), 4), 1);
    EXPECT_EQ(contents(q.get()), (std::vector<intptr_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(number(queue_remove_at(q.get(), 2)), 2);
    EXPECT_EQ(contents(q.get()), (std::vector<intptr_t>{0, 1, 3, 4}));
    // Replacing an item with itself reports -1 although the item is there, so -1 does not prove
    // that it is absent.
    EXPECT_EQ(queue_replace(q.get(), item(3), item(3)), -1);
    EXPECT_EQ(queue_replace(q.get(), item(9), item(8)), -1);
    EXPECT_EQ(queue_find(q.get(), item(9)), -1);
    EXPECT_EQ(queue_remove(q.get(), item(9)), nullptr);
    EXPECT_EQ(queue_peek(q.get(), 4), nullptr);
    queue_reset(q.get());
    EXPECT_EQ(queue_count(q.get()), 0u);

    // These calls accept a null queue and answer as for an empty one, while a put reports failure.
    EXPECT_EQ(queue_count(nullptr), 0u);
    queue_free(nullptr);
    queue_free_all(nullptr);
    EXPECT_EQ(queue_put(nullptr, item(1)), 0);
    EXPECT_EQ(queue_get(nullptr), nullptr);
}

TEST(Queue, FreeingVariantsReleaseHeapItems) {
    // LeakSanitizer checks that both frees release every item.
    ZYRQueue* q = queue_create();
    // 40 items exceed the initial 32 slots, so the release also covers a ring that has grown.
    for (int i = 0; i < 40; ++i) queue_put(q, std::malloc(16));
    // Frees the items but keeps the queue, which takes the second batch. queue_free_all then
    // releases the queue too, so a Queue owner here would free it twice.
    queue_clear(q);
    EXPECT_EQ(queue_count(q), 0u);
    for (int i = 0; i < 40; ++i) queue_put(q, std::malloc(16));
    queue_free_all(q);
}

TEST(Queue, ForEachStopsAtZeroAndPassesArguments) {
    Queue q(queue_create());
    for (int i = 1; i <= 5; ++i) queue_put(q.get(), item(i));
    std::vector<intptr_t> seen;
    queue_for_each(
        q.get(),
        [](void* it, void* user) {
            static_cast<std::vector<intptr_t>*>(user)->push_back(number(it));
            // The item is recorded before the zero stops the walk, so 3 is the last one seen.
            return number(it) == 3 ? 0 : 1;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2, 3}));

    long sum = 0;
    queue_for_each_args(
        q.get(),
        [](void* it, va_list args) {
            // The arguments must be read in the order and types passed below, and each item starts
            // again at the first: 10 * (1 + 2 + 3 + 4 + 5) = 150.
            long* total = va_arg(args, long*);
            int factor = va_arg(args, int);
            *total += factor * static_cast<long>(number(it));
            return 1;
        },
        &sum, 10);
    EXPECT_EQ(sum, 150);
}

TEST(Queue, IteratorWalksAndStepsBack) {
    Queue q(queue_create());
    for (int i = 1; i <= 3; ++i) queue_put(q.get(), item(i));
    ZYRQueueIter* it = queue_iter_begin(q.get());
    ASSERT_NE(it, nullptr);
    // An open iterator sets the lowest bit and holds the queue's lock once, until queue_iter_end.
    EXPECT_EQ(q->iterating & 1, 1);
    EXPECT_EQ(sem_lock_count(&q->lock), 1);
    queue_iter_back(it);  // not below 0
    std::vector<intptr_t> seen;
    seen.push_back(number(queue_iter_next(it)));
    seen.push_back(number(queue_iter_next(it)));
    // The cursor stands behind 2, so one step back makes the next call return 2 again, and the
    // loop then ends at the null after 3.
    queue_iter_back(it);
    for (void* p; (p = queue_iter_next(it)) != nullptr;) seen.push_back(number(p));
    EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2, 2, 3}));
    // The iterating thread may still use the queue.
    EXPECT_EQ(queue_put(q.get(), item(4)), 1);
    queue_iter_end(it);
    EXPECT_EQ(q->iterating & 1, 0);
    EXPECT_EQ(sem_lock_count(&q->lock), 0);
}

// Several producers and one consumer that sleeps on an event: every item arrives once
// and each producer's items arrive in its order. Run under ThreadSanitizer too.
TEST(Queue, ManyProducersOneConsumer) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 5000;
    ZYRQueue* q = queue_new(8, 8, 0);  // small, so the ring grows and shrinks under load
    zyr_event ready = nullptr;
    event_new(&ready);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                auto* value = static_cast<int*>(std::malloc(2 * sizeof(int)));
                value[0] = p;
                value[1] = i;
                ASSERT_EQ(queue_put(q, value), 1);
                // Set after the put, so a consumer woken by it finds the item already queued.
                event_set(&ready);
            }
        });
    // For each producer, the index expected next. One equality check per item thus catches a lost,
    // repeated or reordered item.
    std::vector<int> next(kProducers, 0);
    int received = 0;
    while (received < kProducers * kPerProducer) {
        auto* value = static_cast<int*>(queue_get(q));
        if (value == nullptr) {
            // An empty queue means wait, not finished, since the received count decides the end.
            // The 100 ms limit turns a missed wake-up into a delay instead of a hang.
            event_wait_ms(&ready, 100);
            continue;
        }
        ASSERT_GE(value[0], 0);
        ASSERT_LT(value[0], kProducers);
        ASSERT_EQ(value[1], next[static_cast<size_t>(value[0])]) << "producer " << value[0];
        ++next[static_cast<size_t>(value[0])];
        ++received;
        // Ownership travels with the pointer: the producer allocates and the consumer frees.
        std::free(value);
    }
    // A producer may still be inside event_set after its last item was taken, so the threads must
    // end before the queue and event go away.
    for (auto& t : producers) t.join();
    EXPECT_EQ(queue_count(q), 0u);
    EXPECT_EQ(queue_get(q), nullptr);
    queue_free_all(q);
    event_close(&ready);
}

namespace {
// A separate FNV-1a to check against: xor first, then multiply, with uint32_t wrapping modulo
// 2^32.
uint32_t fnv_reference(const std::vector<uint8_t>& bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 16777619u;
    }
    return h;
}
void* by_value(intptr_t v) { return reinterpret_cast<void*>(v); }
}  // namespace

TEST(KeyTraits, HashesAreFnv1a) {
    // Published FNV-1a 32-bit test vectors.
    EXPECT_EQ(zyr_hash_bytes("", 0), 0x811c9dc5u);
    EXPECT_EQ(zyr_hash_bytes("a", 1), 0xe40c292cu);
    EXPECT_EQ(zyr_hash_bytes("foobar", 6), 0xbf9cf968u);
    EXPECT_EQ(zyr_key_traits(ZYR_KEY_TEXT)->hash("foobar"), 0xbf9cf968u);
    // Letters are folded to lower case before hashing, so keys that compare equal without case
    // also hash equal.
    EXPECT_EQ(zyr_key_traits(ZYR_KEY_TEXT_NOCASE)->hash("FooBAR"), 0xbf9cf968u);
    // A hash can serve as the start value for more text: "foo" and then "bar" gives the hash of
    // "foobar".
    EXPECT_EQ(zyr_fnv_text("bar", zyr_fnv_text("foo", ZYR_FNV_OFFSET_BASIS)), 0xbf9cf968u);

    // Integers are hashed from the lowest byte up and at their own width: a short of -2 is 0xFFFE
    // and gives FE, FF.
    EXPECT_EQ(zyr_key_traits(ZYR_KEY_INT)->hash(by_value(0x01020304)), fnv_reference({4, 3, 2, 1}));
    EXPECT_EQ(zyr_key_traits(ZYR_KEY_SHORT)->hash(by_value(-2)), fnv_reference({0xFE, 0xFF}));
    EXPECT_EQ(zyr_key_traits(ZYR_KEY_BYTE)->hash(by_value(7)), fnv_reference({7}));
    // Booleans skip FNV and hash to 0 or 1, with any nonzero value counting as true.
    EXPECT_EQ(zyr_key_traits(ZYR_KEY_BOOL)->hash(by_value(5)), 1u);
    EXPECT_EQ(zyr_key_traits(ZYR_KEY_BOOL)->hash(by_value(0)), 0u);
    int64_t big = 0x0102030405060708LL;
    EXPECT_EQ(zyr_key_traits(ZYR_KEY_INT64)->hash(&big), fnv_reference({8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(KeyTraits, Comparisons) {
    int64_t small = -5, large = 1LL << 40;
    double one = 1.0, two = 2.0, nan = std::nan("");
    // Small kinds carry the value in the pointer, wider ones and text pass an address. A byte of
    // 200 ranks above 100, so bytes are unsigned. A NaN or a null text compares as 0 with anything
    // tried here, so 0 does not always mean equal.
    struct Case {
        int kind;
        const void* a;
        const void* b;
        int sign;
    } cases[] = {
        {ZYR_KEY_INT, by_value(3), by_value(7), -1},
        {ZYR_KEY_INT, by_value(-1), by_value(-1), 0},
        {ZYR_KEY_BOOL, by_value(0), by_value(1), -1},
        {ZYR_KEY_BOOL, by_value(9), by_value(1), 0},
        {ZYR_KEY_BYTE, by_value(200), by_value(100), 1},
        {ZYR_KEY_SHORT, by_value(-3), by_value(2), -1},
        {ZYR_KEY_INT64, &small, &large, -1},
        {ZYR_KEY_TIME64, &large, &small, 1},
        {ZYR_KEY_MONEY, &large, &large, 0},
        {ZYR_KEY_DOUBLE, &two, &one, 1},
        {ZYR_KEY_DOUBLE, &nan, &nan, 0},
        {ZYR_KEY_DOUBLE, &nan, &one, 0},
        {ZYR_KEY_TIME, by_value(100), by_value(50), 1},
        {ZYR_KEY_DECIMAL, by_value(dec32_from_int(-1)), by_value(dec32_parse("0.5")), -1},
        {ZYR_KEY_DECIMAL, by_value(dec32_parse("1.50")), by_value(dec32_parse("1.5")), 0},
        {ZYR_KEY_TEXT, "abc", "abd", -1},
        {ZYR_KEY_TEXT, nullptr, "abd", 0},
        {ZYR_KEY_TEXT, "abd", nullptr, 0},
        {ZYR_KEY_TEXT, "ABC", "abc", -1},
        {ZYR_KEY_TEXT_NOCASE, "ABC", "abc", 0},
        {ZYR_KEY_TEXT_NOCASE, "abc", "ABD", -1},
        {ZYR_KEY_TEXT_NOCASE, nullptr, "x", 0},
    };
    for (const auto& c : cases) {
        int r = zyr_key_traits(c.kind)->compare(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since the size of a nonzero result is not part of the
        // contract: -3 becomes 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << "kind " << c.kind;
    }
}

TEST(KeyTraits, CopyAndFreeByReference) {
    for (int kind = 0; kind < ZYR_KEY_KINDS; ++kind) {
        const ZYRKeyTraits* t = zyr_key_traits(kind);
        ASSERT_NE(t, nullptr);
        // A key held in the pointer itself is its own copy, so there is nothing to free.
        if (!t->by_reference) {
            EXPECT_EQ(t->copy(by_value(42)), by_value(42)) << kind;
            continue;
        }
        const char* text = "Key";
        int64_t number_key = 77;
        // Text kinds need a terminated string. The others read through the pointer, and the eight
        // bytes of number_key serve them.
        const void* key = kind == ZYR_KEY_TEXT || kind == ZYR_KEY_TEXT_NOCASE ? static_cast<const void*>(text) : &number_key;
        void* copy = t->copy(key);
        // Fatal, because with a shared pointer free_key would release a literal or a stack
        // variable.
        ASSERT_NE(copy, key) << kind;
        EXPECT_EQ(t->compare(copy, key), 0) << kind;
        // Equal comparison and equal hash together let the copy stand in for the original in a
        // hashed lookup.
        EXPECT_EQ(t->hash(copy), t->hash(key)) << kind;
        t->free_key(copy);
    }
    EXPECT_EQ(zyr_key_traits(-1), nullptr);
    EXPECT_EQ(zyr_key_traits(ZYR_KEY_KINDS), nullptr);
}

TEST(KeyTraits, KindOfType) {
    // Indexed by type number, with -1 for types that cannot be keys: type 5 gives kind 0, type 11
    // gives kind 1. The kinds are written as plain numbers, so renumbering them fails here.
    const int expected[17] = {-1, -1, 2, 3, 4, 0, 5, 6, -1, 7, 8, 1, -1, -1, 9, -1, 10};
    for (int type = 0; type <= 16; ++type) EXPECT_EQ(zyr_key_kind_of_type(type), expected[type]) << type;
    EXPECT_EQ(zyr_key_kind_of_type(17), -1);
}
