// The quote handling bound to the program's server tables (TrDm): every record the
// connection posts into TblQuotes goes through QuoteHandler with the prices its
// changed-field marks name; the instrument comes from TblItems and the snapshot from
// TblSnap. Also the server side of following an instrument (a TblQuotes row posted
// through DefQuotes) and the snapshot request of the quoted list.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/alarms.h"
#include "shell/data_modules.h"
#include "shell/dde_items.h"
#include "shell/quotes.h"

namespace shell {

class LiveQuotes {
    // First: the handler's hooks read them.
    TrDm& rdm_;
    DdeQuoteTable* dde_;

public:
    // What the quote handling reads of the main window and the options.
    struct Host {
        std::function<bool(const std::string& control)> option;  // a check box of the options
        std::function<bool()> logged_in;
        std::function<fw::DateTime()> server_time;
        std::function<bool()> download_running;
        std::function<std::string()> current_item;
        std::function<fw::DateTime()> latest_load_date;
        std::function<std::string(std::string_view name, std::string_view series)> series_symbol;
        std::function<bool()> daylight_now;
        std::function<bool()> top_first;
        std::function<void()> grid_changed;  // the quote window repaints
    };

    // Hooks TblQuotes' posts; the handler writes into dde (may be null) and alarms.
    LiveQuotes(TrDm& rdm, QuoteFeed& feed, DdeQuoteTable* dde, Alarms& alarms, Host host);
    Host host;  // the handler's hooks read it at each call
    ~LiveQuotes();
    LiveQuotes(const LiveQuotes&) = delete;
    LiveQuotes& operator=(const LiveQuotes&) = delete;

    QuoteHandler handler;

    // The quote window's show: the rows of names (item_rows of them at first), filled
    // with the current quotes of TblQuotes as if each had just been posted whole.
    void ShowGrid(const std::vector<std::string>& names, int item_rows);

    // TDorvWnd::CreateDdeItems: the DDE items of each name (with the d switch) and, while
    // logged in, each name followed on the server.
    void CreateDdeItems(const std::vector<std::string>& active_items, const std::vector<std::string>& quote_list);
    // AddDdeItem's server step: a TblQuotes row with the instrument's ID is posted unless
    // one is there; false when nothing was sent (not logged in, unknown name, followed).
    bool Follow(const std::string& name);

    // A new snapshot request when the quoted IDs differ from the key "Items".
    void RequestSnapshot();

    // The record TblQuotes holds now, with its changed-field marks (all fields when
    // all_changed).
    PostedQuote CurrentQuote(bool all_changed) const;

private:
    void Posted();
    std::optional<ItemInfo> Item(std::int32_t id) const;
    std::optional<SnapshotRow> Snapshot(std::int32_t id) const;
    void ReadOptions();
    QuoteHandler::Hooks MakeHooks();
};

}  // namespace shell
