/*
 * Checks a list of recent texts held newest first: how a text is added, how the list is cut for
 * storing, and how it is read back by index from 0. A map plays the store, filled from what
 * history_to_store returns and read by history_from_store through a callback.
 */
#include "components/history_list.h"

#include <gtest/gtest.h>

#include <map>

using namespace comp;

TEST(HistoryList, AddsNewTextsOnTopOnly) {
    struct Case {
        std::vector<std::string> before;
        const char* text;
        bool added;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {{"b", "a"}, "c", true, {"c", "b", "a"}},
        {{"EURUSD", "GOLD"}, "eurusd", false, {"EURUSD", "GOLD"}},  // differs only in case
        {{"b", "a"}, "a", false, {"b", "a"}},                       // order unchanged
        {{}, "", false, {}},                                        // never an empty entry
        {{"x"}, "", false, {"x"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> items = c.before;
        EXPECT_EQ(add_history_text(items, c.text), c.added) << c.text;
        EXPECT_EQ(items, c.after) << c.text;
    }
}

TEST(HistoryList, StoresTheNewestAndReadsBackUntilAGap) {
    std::vector<std::string> items;
    for (int i = 1; i <= 12; ++i) add_history_text(items, "key" + std::to_string(i));
    EXPECT_EQ(items.size(), 12u);
    // After twelve additions key12 is first and key1 last. The limit of 10 keeps the front, so
    // key2 and key1 are dropped.
    std::vector<std::string> stored = history_to_store(items, 10);
    ASSERT_EQ(stored.size(), 10u);
    EXPECT_EQ(stored.front(), "key12");
    EXPECT_EQ(stored.back(), "key3");
    std::map<int, std::string> registry;
    for (size_t i = 0; i < stored.size(); ++i) registry[static_cast<int>(i)] = stored[i];
    auto read = [&](int i) -> std::optional<std::string> {
        auto it = registry.find(i);
        if (it == registry.end()) return std::nullopt;
        return it->second;
    };
    EXPECT_EQ(history_from_store(read), stored);
    // Indexes 0 to 2 still hold texts, so three entries come back although 4 to 9 are filled too.
    registry[3] = "";  // an empty value ends the list
    EXPECT_EQ(history_from_store(read).size(), 3u);
    registry.clear();
    EXPECT_TRUE(history_from_store(read).empty());
    EXPECT_TRUE(history_to_store({}, 10).empty());
}
