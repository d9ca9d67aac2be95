/*
 * Connects the server's tables to the quote handler. Each post into the quote table runs Posted,
 * which reads the options, turns the current record into a PostedQuote and hands it to the
 * handler; the handler in turn looks up items and snapshots here. ShowGrid sends the stored quotes
 * down the same path to fill a new grid. Follow adds instruments to the quote table, and
 * RequestSnapshot asks for daily figures when the set of quoted IDs has changed.
 */
#include "shell/live_quotes.h"

#include "fw/text_forms.h"
#include "shell/options_rows.h"

namespace shell {

namespace {

// Runs visit on each row from the first until it returns true, then puts the cursor
// back where it was. False when no row was taken.
template <typename Visit>
bool walk_rows(fw::DataSet& ds, Visit visit) {
    if (!ds.Active()) return false;
    // Callers may be in the middle of using the table, so the record number is noted before the
    // walk moves the cursor.
    const int kept = ds.RecNo();
    bool taken = false;
    // Next still runs after visit has returned true, so visit must copy what it needs while it is
    // on the row.
    for (ds.First(); !ds.Eof() && !taken; ds.Next()) taken = visit(ds);
    if (kept > 0) ds.SetRecNo(kept);
    return taken;
}

// A price field of the current record; 0 when it cannot be read as a number.
double price_of(const fw::DataSet& ds, const char* field) {
    const fw::Field* f = ds.FindField(field);
    if (!f || f->IsNull()) return 0;
    try {
        return f->AsFloat();
    } catch (...) {
        return 0;
    }
}

int field_index(const fw::DataSet& ds, const char* field) {
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields(i).FieldName() == field) return i;
    return -1;
}

}  // namespace

LiveQuotes::LiveQuotes(TrDm& rdm, QuoteFeed& feed, DdeQuoteTable* dde, Alarms& alarms, const Options& options,
                       Host& host, DorvStatus& status)
    : rdm_(rdm), dde_(dde), handler(*this, host, status, feed, dde, &alarms), options_(options), host_(host) {
    // The hook captures this object, so the destructor has to take it off again before the table
    // can post once more.
    rdm_.TblQuotes.AfterPost = [this](fw::DataSet&) { Posted(); };
}

LiveQuotes::~LiveQuotes() { rdm_.TblQuotes.AfterPost = nullptr; }

std::optional<ItemInfo> LiveQuotes::Item(std::int32_t id) {
    std::optional<ItemInfo> found;
    // IDs are compared as text, so a row whose ID is empty or no number simply does not match.
    const std::string wanted = std::to_string(id);
    walk_rows(rdm_.TblItems, [&](fw::DataSet& ds) {
        if (FieldText(ds, "ID") != wanted) return false;
        found = ItemInfo{FieldText(ds, "Name"), price_of(ds, "TickSize")};
        return true;
    });
    return found;
}

std::optional<SnapshotRow> LiveQuotes::Snapshot(std::int32_t id) {
    std::optional<SnapshotRow> found;
    const std::string wanted = std::to_string(id);
    walk_rows(rdm_.TblSnap, [&](fw::DataSet& ds) {
        if (FieldText(ds, "ItemID") != wanted) return false;
        // A price that cannot be read becomes 0 and the row still counts as found; the volume is
        // read as a floating-point number and loses its fraction.
        SnapshotRow row{price_of(ds, "Opn"), price_of(ds, "High"), price_of(ds, "Low"), price_of(ds, "Cls"),
                        static_cast<std::int64_t>(price_of(ds, "Vol"))};
        found = row;
        return true;
    });
    return found;
}

PostedQuote LiveQuotes::CurrentQuote(bool all_changed) const {
    const fw::DataSet& ds = rdm_.TblQuotes;
    PostedQuote q;
    // The returned id stays 0 when there is no usable record, and both callers skip such a quote.
    if (!ds.Active() || ds.FieldCount() == 0 || ds.IsEmpty()) return q;
    try {
        q.id = static_cast<std::int32_t>(ds.Fields(0).AsInteger());
    } catch (...) {
        return q;
    }
    // The marks: one for the record, then one per field.
    const std::string& marks = rdm_.DefQuotes.ChangeMask;
    // The mark of field i is at position i + 1, because position 0 belongs to the record: the
    // field with index 2 is looked up in marks[3]. A field that is missing, or lies beyond the end
    // of the marks, counts as unchanged.
    auto changed = [&](const char* field) {
        const int i = field_index(ds, field);
        return i >= 0 && (all_changed || (std::size_t(i) + 1 < marks.size() && marks[std::size_t(i) + 1] == '1'));
    };
    // A price that did not change stays empty, which the handler treats differently from 0: an
    // empty one is not counted, sent or shown.
    if (changed("ASK")) q.ask = price_of(ds, "ASK");
    if (changed("BID")) q.bid = price_of(ds, "BID");
    if (changed("LAST")) q.last = price_of(ds, "LAST");
    return q;
}

// The options are the dialog's check boxes, read at each record as the user may change
// them; DDE publishing is the item table's switch.
void LiveQuotes::ReadOptions() {
    handler.options.send_to_clients = options_.Flag(option::Ms);
    handler.options.bid_ask_download = options_.Flag(option::BidAskDownload);
    handler.options.not_bid_ask_send = options_.Flag(option::NotBidAskSend);
    handler.options.dde_enabled = dde_ && dde_->enabled;
}

void LiveQuotes::Posted() {
    ReadOptions();
    const PostedQuote q = CurrentQuote(false);
    if (q.id == 0) return;
    handler.TblQuotesAfterPost(q);
    host_.GridChanged();
}

// The handler fills the grid from inside Show, while the names are in place but the header is not.
// All prices of a stored quote are taken, whatever its marks say, since the new cells are empty.
void LiveQuotes::ShowGrid(const std::vector<std::string>& names, int item_rows) {
    handler.grid.Show(names, item_rows, [this] {
        ReadOptions();
        // The quotes are copied first and handled after the walk, so the cursor is back in its
        // place before feeds, DDE and grid are served.
        std::vector<PostedQuote> rows;
        walk_rows(rdm_.TblQuotes, [&](fw::DataSet&) {
            rows.push_back(CurrentQuote(true));
            return false;
        });
        for (const PostedQuote& q : rows)
            if (q.id != 0) handler.TblQuotesAfterPost(q);
    });
    host_.GridChanged();
}

void LiveQuotes::CreateDdeItems(const std::vector<std::string>& active_items,
                                const std::vector<std::string>& quote_list) {
    // The DDE items come before the quotes are followed, because a price for an item that does not
    // exist yet would not be kept.
    if (dde_) dde_->CreateDdeItems(active_items, quote_list);
    for (const auto* list : {&active_items, &quote_list})
        for (const std::string& name : *list) Follow(name);
}

// Adds a quote row holding just the instrument's ID. Returns true only when a row was added: not
// before login, for a name the item table lacks, or for an instrument that already has a row.
bool LiveQuotes::Follow(const std::string& name) {
    if (!host_.LoggedIn()) return false;
    try {
        std::string id;
        walk_rows(rdm_.TblItems, [&](fw::DataSet& ds) {
            if (FieldText(ds, "Name") != name) return false;
            id = FieldText(ds, "ID");
            return true;
        });
        if (id.empty()) return false;
        fw::DataSet& quotes = rdm_.TblQuotes;
        if (!quotes.Active() || !quotes.FindField("ID")) return false;
        if (walk_rows(quotes, [&](fw::DataSet& ds) { return FieldText(ds, "ID") == id; })) return false;
        quotes.Append();
        quotes.FieldByName("ID").SetAsString(id);
        rdm_.DefQuotes.PostData(0);
        return true;
    } catch (...) {
        // A failure after Append would leave the table in insert state, so the half-made row is
        // dropped.
        if (rdm_.TblQuotes.State() == fw::DataSetState::Insert) rdm_.TblQuotes.Cancel();
        return false;
    }
}

void LiveQuotes::RequestSnapshot() {
    try {
        comp::ZYRKeyDef* items = rdm_.DefSnap.KeyByName("Items");
        // A missing key is passed on as nullopt, which is not the same as an empty value: nullopt
        // means no request, while an empty value differs from any list with IDs in it.
        const std::optional<std::string> key = items ? std::optional<std::string>(items->Value) : std::nullopt;
        std::vector<std::int32_t> ids;
        walk_rows(rdm_.TblQuotes, [&](fw::DataSet& ds) {
            std::int32_t id = 0;
            // Rows whose ID is no whole number are left out of the list.
            if (fw::TryStrToInt(FieldText(ds, "ID"), id)) ids.push_back(id);
            return false;
        });
        const std::optional<std::string> list = SnapshotItemsToRequest(ids, key);
        if (!list) return;
        auto put = [&](const char* name, const std::string& text) {
            if (comp::ZYRKeyDef* k = rdm_.DefSnap.KeyByName(name)) rdm_.DefSnap.PutKey(k->ID, text);
        };
        // The three keys are set before Refresh, so that the request goes out with the new list.
        put("Items", *list);
        put("Interval", "1440");
        put("Count", "1");
        rdm_.DefSnap.Refresh();
    } catch (...) {
    }
}

}  // namespace shell
