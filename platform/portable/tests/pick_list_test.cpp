// Pick lists: finding a label, and choosing one by typing its first letters.
#include "fw/pick_list.h"

#include <gtest/gtest.h>

namespace {

// The order matters to the cases below: three labels begin with s (1, 2 and 3), and "Buy" (0) is
// itself the beginning of "Buy to cover" (4).
const std::vector<std::string> kLabels{"Buy", "Sell", "Short", "Stop", "Buy to cover"};

TEST(PickList, LabelsAreFoundWithoutRegardToCase) {
    EXPECT_EQ(fw::PickListIndexOf(kLabels, "sell"), 1);
    EXPECT_EQ(fw::PickListIndexOf(kLabels, "BUY TO COVER"), 4);
    EXPECT_EQ(fw::PickListIndexOf(kLabels, "Sel"), -1);
    EXPECT_EQ(fw::PickListIndexOf(kLabels, ""), -1);
    EXPECT_EQ(fw::PickListIndexOf({}, "Buy"), -1);
}

TEST(PickList, TypedLettersChooseTheFirstLabelTheyBegin) {
    struct Key {
        const char* ch;
        std::uint64_t at;
        int chosen;
    };
    struct Case {
        const char* name;
        std::vector<Key> keys;
    } cases[] = {
        {"one letter", {{"s", 0, 1}}},
        {"a prefix", {{"s", 0, 1}, {"t", 100, 3}}},
        {"a longer prefix", {{"b", 0, 0}, {"u", 50, 0}, {"y", 90, 0}, {" ", 130, 4}}},
        {"the same letter steps through", {{"s", 0, 1}, {"s", 100, 2}, {"s", 200, 3}, {"s", 300, 1}}},
        {"a pause starts anew", {{"s", 0, 1}, {"t", 2000, -1}, {"b", 2100, 0}}},
        {"a dead end starts a prefix of its own", {{"s", 0, 1}, {"b", 100, 0}}},
        {"upper case", {{"S", 0, 1}, {"H", 100, 2}}},
        {"nothing matches", {{"x", 0, -1}}},
    };
    for (const Case& c : cases) {
        // A fresh search for each case, so letters typed in one cannot join the prefix of the
        // next.
        fw::PickListSearch search;
        int current = -1;
        for (const Key& k : c.keys) {
            const int chosen = search.Type(kLabels, current, k.ch, k.at);
            EXPECT_EQ(chosen, k.chosen) << c.name << ", key " << k.ch << " at " << k.at;
            // A key that finds nothing leaves the choice where it was. The search steps on from
            // current: s typed four times gives 1, 2, 3 and then 1 again, while s and t close
            // together make the prefix "st" and give 3.
            if (chosen >= 0) current = chosen;
        }
    }
    fw::PickListSearch empty;
    EXPECT_EQ(empty.Type({}, -1, "b", 0), -1);
}

}  // namespace
