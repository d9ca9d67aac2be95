/*
 * Holds the texts of the DDE items by name and tells the publisher, if there is one, when a text
 * changes. An instrument gets up to three items (last, bid and ask), which must be added before
 * SetItem can fill them, since SetItem creates nothing. The extra item "string" exists from the
 * start.
 */
#include "shell/dde_items.h"
#include "fw/ascii_case.h"

namespace shell {

DdeQuoteTable::DdeQuoteTable() { items_.emplace("string", kNoData); }

bool DdeQuoteTable::AddDdeItem(std::string_view instrument) {
    if (!enabled) return false;
    const std::string base = fw::AsciiLowerCase(instrument);
    // Item names are kept in lower case, so the lookup of "_last" ignores case.
    if (items_.count(base + "_last")) return false;
    bool created = false;
    for (const char* suffix : {"_last", "_bid", "_ask"}) {
        const std::string name = base + suffix;
        // A name the publisher refuses is left out alone; the instrument's other items are still
        // made.
        if (publisher_ != nullptr && !publisher_->CanPublish(name)) continue;
        items_.emplace(name, kNoData);
        created = true;
    }
    return created;
}

void DdeQuoteTable::CreateDdeItems(const std::vector<std::string>& active_items,
                                   const std::vector<std::string>& quote_list) {
    for (const std::string& name : active_items) AddDdeItem(name);
    for (const std::string& name : quote_list) AddDdeItem(name);
}

std::optional<std::string> DdeQuoteTable::Text(std::string_view item) const {
    const auto it = items_.find(item);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

bool DdeQuoteTable::SetItem(const std::string& name, const std::string& text) {
    const auto it = items_.find(name);
    if (it == items_.end()) return false;
    // The text is stored before the publisher is told, so a reader prompted by the notice finds
    // the new value.
    it->second = text;
    if (publisher_ != nullptr) publisher_->ItemChanged(name);
    return true;
}

std::vector<std::string> DdeQuoteTable::Names() const {
    std::vector<std::string> out;
    for (const auto& [name, text] : items_) out.push_back(name);
    return out;
}

}  // namespace shell
