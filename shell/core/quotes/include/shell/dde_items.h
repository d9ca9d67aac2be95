// The DDE quote items of topic "quotes": three per instrument the user follows (its
// name in lower case followed by "_last", "_bid" and "_ask"), each "<no data>" until a
// quote writes it, and the item "string" that repeats every update as "<item> <text>".
// Item names are texts of any characters; an instrument that no DDE name can carry
// (the DDE layer refuses it) is passed over and the others still get their items.
// Items are never removed. Main thread only; the DDE server reads Text and learns of
// every change through its DdeItemsPublisher (to advise its clients).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/quotes.h"

namespace shell {

inline constexpr const char* kDdeTopic = "quotes";
inline constexpr const char* kNoData = "<no data>";

// The DDE server's side of the table. Main thread.
class DdeItemsPublisher {
public:
    // Whether the server can publish a name (false: the item is left out).
    virtual bool CanPublish(const std::string& item) = 0;
    // An item's text changed.
    virtual void ItemChanged(const std::string& item) = 0;

protected:
    ~DdeItemsPublisher() = default;
};

class DdeQuoteTable final : public DdeQuoteItems {
public:
    DdeQuoteTable();

    // FDdeEnabled: without it AddDdeItem creates nothing.
    bool enabled = false;

    // The three items of an instrument unless its "_last" item exists already
    // (compared without regard to case). False when nothing was created.
    bool AddDdeItem(std::string_view instrument);
    // CreateDdeItems: AddDdeItem for every active, unexpired options row and then for
    // every name of the quote window's list, in this order.
    void CreateDdeItems(const std::vector<std::string>& active_items, const std::vector<std::string>& quote_list);

    // An item's text by exact name (nullopt when none).
    std::optional<std::string> Text(std::string_view item) const;
    bool SetItem(const std::string& name, const std::string& text) override;
    std::vector<std::string> Names() const;

    // Set by the DDE server while it runs (null: every name is published, nobody told).
    void SetPublisher(DdeItemsPublisher* publisher) { publisher_ = publisher; }

private:
    DdeItemsPublisher* publisher_ = nullptr;
    std::map<std::string, std::string, std::less<>> items_;
};

}  // namespace shell
