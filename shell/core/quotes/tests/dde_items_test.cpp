// The DDE item table: which items exist and what they read.
#include "shell/dde_items.h"

#include <gtest/gtest.h>

namespace {

TEST(DdeQuoteTableTest, ItemsPerInstrumentWhateverItsName) {
    shell::DdeQuoteTable table;
    // Without the d switch nothing is made.
    EXPECT_FALSE(table.AddDdeItem("EURUSD"));
    table.enabled = true;
    struct Publisher final : shell::DdeItemsPublisher {
        // Refusing a name does not end the creation: "bad\x01" stands before "GBPUSD" in the list
        // below, yet the three gbpusd items are made.
        bool CanPublish(const std::string& item) override { return item.find('\x01') == std::string::npos; }
        void ItemChanged(const std::string& item) override { changed.push_back(item); }
        std::vector<std::string> changed;
    } publisher;
    table.SetPublisher(&publisher);
    const std::vector<std::string>& changed = publisher.changed;
    // "EurUsd" and "EURUSD" come from different lists and in different case but give one
    // lower-cased set of items. Three accepted names with three items each, plus the shared
    // "string" item, make the ten names expected.
    table.CreateDdeItems({"EurUsd", "1 bad.name/x", "bad\x01", "GBPUSD"}, {"EURUSD"});
    EXPECT_EQ(table.Names(), (std::vector<std::string>{"1 bad.name/x_ask", "1 bad.name/x_bid", "1 bad.name/x_last",
                                                       "eurusd_ask", "eurusd_bid", "eurusd_last", "gbpusd_ask",
                                                       "gbpusd_bid", "gbpusd_last", "string"}));
    EXPECT_EQ(table.Text("eurusd_bid"), "<no data>");
    EXPECT_TRUE(table.SetItem("eurusd_bid", "1.5"));
    EXPECT_FALSE(table.SetItem("EURUSD_BID", "1.6"));  // set by exact name
    EXPECT_EQ(table.Text("eurusd_bid"), "1.5");
    // One entry proves two things: making the items reported no change, and the refused set of the
    // upper-case name reported none either.
    EXPECT_EQ(changed, std::vector<std::string>{"eurusd_bid"});
}

}  // namespace
