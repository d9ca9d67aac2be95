// The quote handling bound to the program's server tables (TrDm): every record the
// connection posts into TblQuotes goes through QuoteHandler with the prices its
// changed-field marks name; the instrument comes from TblItems and the snapshot from
// TblSnap. Also the server side of following an instrument (a TblQuotes row posted
// through DefQuotes) and the snapshot request of the quoted list.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "shell/alarms.h"
#include "shell/data_modules.h"
#include "shell/dde_items.h"
#include "shell/dorv_status.h"
#include "shell/quotes.h"
#include "shell/settings.h"

namespace shell {

class LiveQuotes : private QuoteHandler::Tables {
    // First: the handler reads them.
    TrDm& rdm_;
    DdeQuoteTable* dde_;

public:
    // What the quote handling reads of the program besides the handler's needs; the
    // defaults stand for a program that is not logged in and has no quote window.
    class Host : public QuoteHandler::Program {
    public:
        virtual bool LoggedIn() { return false; }
        virtual void GridChanged() {}  // the quote window repaints
    };

    // Hooks TblQuotes' posts; the handler writes into dde (may be null) and alarms. The
    // options' "Send data to clients", "Download BID and ASK" and "Don't send highest ASK
    // && lowerest BID" are read at each record; status says what the pass is doing.
    LiveQuotes(TrDm& rdm, QuoteFeed& feed, DdeQuoteTable* dde, Alarms& alarms, const Options& options, Host& host,
               DorvStatus& status);
    ~LiveQuotes() override;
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
    // QuoteHandler::Tables: TblItems and TblSnap.
    std::optional<ItemInfo> Item(std::int32_t id) override;
    std::optional<SnapshotRow> Snapshot(std::int32_t id) override;
    void Posted();
    void ReadOptions();

    const Options& options_;
    Host& host_;
};

}  // namespace shell
