/*
 * Turns one posted quote into everything that depends on it. TblQuotesAfterPost looks up the
 * instrument, passes ask and bid and then the trade through UpdateMinMax, publishes the DDE texts,
 * and last checks the alarms and rewrites the grid cells. Between trades TblMinMax gathers the
 * price range and the number of updates, which a trade sends to the feed and clears. The grid is
 * also the memory of the previous price, on which both the alarms and the rise or fall marks rely.
 */
#include "shell/quotes.h"

#include <algorithm>
#include <cmath>

#include "components/wire_time.h"
#include "fw/text_forms.h"
#include "shell/alarms.h"
#include "fw/ascii_case.h"

namespace shell {

namespace {

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// The number in a cell, its "+" or "-" mark making no difference; 0 when none.
double cell_number(const std::string& text) {
    double v = 0;
    if (!fw::TryStrToFloat(text, v, fw::user_format_settings())) return 0;
    return std::fabs(v);
}

}  // namespace

int DecimalsOfTick(double tick) {
    // Zero, negative and NaN ticks have no usable logarithm and give 0. UpdateMinMax ignores
    // prices with 0 decimals, so such instruments, and those with a tick of 1, are not counted
    // there.
    if (!(tick > 0)) return 0;
    return comp::RoundHalfAway(std::fabs(std::log10(tick)));
}

std::int32_t PriceInTicks(double price, double tick) {
    if (tick == 0) return 0;
    // Rounding matters because the division is rarely exact: 1.2345 / 0.0001 may come out just
    // below 12345, and cutting off the fraction would lose a tick.
    return comp::RoundHalfAway(price / tick);
}

std::string QuoteCellText(double price, int decimals) {
    // A negative count is raised to 0, as it would otherwise become a huge string length. With 4
    // decimals the pattern is "0.0000", so 1.2 shows four digits after the separator.
    return fw::FormatFloat("0." + std::string(std::size_t(std::max(decimals, 0)), '0'), price,
                           fw::user_format_settings());
}

void QuoteGrid::Show(const std::vector<std::string>& names, int item_rows, const std::function<void()>& replay) {
    // One row more than the names, at least: the names start at row 0 and everything
    // moves down under the header afterwards, so a list longer than the options' item
    // grid would otherwise lose its last instruments.
    rows_.assign(std::max({std::size_t(std::max(item_rows, 1)), names.size() + 1}), Row{});
    for (std::size_t k = 0; k < rows_.size() && k < names.size(); ++k) rows_[k][0] = names[k];
    shown_ = true;
    // Tells FindRow to start at row 0, where the first name stands until the rows are moved down.
    replaying_ = true;
    if (replay) {
        try {
            // A failing replay is swallowed, so that the flag is still cleared and the rows still
            // get their header; the cells it did not reach stay empty.
            replay();
        } catch (...) {
        }
    }
    replaying_ = false;
    // Copies from the bottom up, since going downwards would spread row 0 over the whole grid.
    // With 2 names and 5 rows, the names end in rows 1 and 2, and the empty rows 3 and 4 are then
    // removed.
    for (std::size_t r = rows_.size() - 1; r >= 1; --r) rows_[r] = rows_[r - 1];
    while (rows_.size() > 2 && rows_.back()[0].empty()) rows_.pop_back();
    rows_[0] = {"0:00:00", "LAST", "BID", "ASK"};
}

int QuoteGrid::FindRow(std::string_view name) const {
    if (!shown_) return -1;
    // Row 0 is the header except during the replay, when it is the first instrument.
    for (std::size_t r = replaying_ ? 0 : 1; r < rows_.size(); ++r)
        if (fw::EqualsIgnoringAsciiCase(rows_[r][0], name)) return int(r);
    return -1;
}

std::vector<std::string> QuoteGrid::Names() const {
    std::vector<std::string> out;
    for (std::size_t r = 1; r < rows_.size(); ++r)
        if (!rows_[r][0].empty()) out.push_back(rows_[r][0]);
    return out;
}

QuoteHandler::QuoteHandler(Tables& tables, Program& program, DorvStatus& status, QuoteFeed& feed, DdeQuoteItems* dde,
                           Alarms* alarms)
    : tables_(tables), program_(program), status_(status), feed_(feed), dde_(dde), alarms_(alarms) {}

fw::DateTime QuoteHandler::QuoteTime() const {
    const fw::DateTime now = program_.ServerTime();
    const bool daylight = program_.DaylightNow();
    // A DateTime counts days, so hours are taken off as fractions of a day: 15:00 becomes 14:00,
    // or 13:00 on daylight time.
    return now - (daylight ? 2 : 1) / fw::kHoursPerDay;
}

bool QuoteHandler::SendingAllowed(std::string_view name) const {
    // Quotes of the item being downloaded are held back during its download.
    const std::string& current = status_.CurrentItem();
    if (current.empty()) return true;
    // The name is what stands before the first ";", without outer spaces: "EURUSD ;x" holds back
    // "EURUSD". The comparison respects case.
    return trim(current.substr(0, current.find(';'))) != name;
}

SnapshotTicks QuoteHandler::GetSnapshotValues(std::int32_t id, double tick) {
    SnapshotTicks out;
    try {
        const std::optional<SnapshotRow> row = tables_.Snapshot(id);
        if (!row) return out;
        out.open = PriceInTicks(row->open, tick);
        out.high = PriceInTicks(row->high, tick);
        out.low = PriceInTicks(row->low, tick);
        out.close = PriceInTicks(row->close, tick);
        out.volume = std::int32_t(row->volume);
    } catch (...) {
        // A failure halfway gives zeros throughout, not a mix of read and unread values.
        return SnapshotTicks{};
    }
    return out;
}

void QuoteHandler::SetDdeQuote(const std::string& item_name, double value) {
    if (!options.dde_enabled || !dde_) return;
    const std::string text = fw::FloatToStr(value, fw::user_format_settings());
    try {
        dde_->SetItem(item_name, text);
    } catch (...) {
    }
    // The item "string" repeats whichever price came last, with its item name in front, as in
    // "eurusd_bid 1.2345". It is set even when the named item does not exist or failed.
    dde_->SetItem("string", item_name + " " + text);
}

// Counts one price update and, for a trade, sends the range gathered since the last one. A trade
// always clears the range and the count, even when nothing is sent, so each range starts fresh
// after a trade.
void QuoteHandler::UpdateMinMax(const std::string& name, std::int32_t id, fw::DateTime limit, std::int32_t price,
                                std::int32_t decimals, bool is_trade, bool keep_range_off) {
    const bool allowed = SendingAllowed(name);
    const fw::DateTime now = program_.ServerTime();
    // These prices are dropped before anything is counted: those not later than the limit, those
    // that are 0 (which means "not set" in the range) and those without decimals.
    if (!(now > limit) || price == 0 || decimals <= 0) return;
    status_.AddRealtimeRecord();
    const fw::DateTime t = QuoteTime();
    MinMaxRow* row = nullptr;
    for (MinMaxRow& r : TblMinMax)
        if (r.item == name) row = &r;
    if (!row) {
        TblMinMax.push_back({name, 0, 0, decimals, 0, t});
        row = &TblMinMax.back();
    }
    // Each bid, ask and trade adds one, also when keep_range_off leaves the range alone. The trade
    // is counted before sending, so v is at least 1 below.
    row->volume += 1;
    if (is_trade) {
        const SnapshotTicks snap = GetSnapshotValues(id, std::pow(10.0, -decimals));
        if (options.send_to_clients && allowed) {
            const std::int32_t v = row->volume;
            auto send = [&](std::int32_t p, std::int32_t volume) {
                feed_.SendDataToMS(row->item, t, p, volume, row->digits, false, snap.high, snap.low, snap.open);
            };
            // The volumes sent add up to v in every branch. After bid 12340, ask 12343 and bid
            // 12341, a trade at 12342 makes v 4: with the top first, 12343 and 12340 go with
            // volume 1 each and 12342 with 2. After a single quote v is 2, so the trade goes with
            // volume 0.
            if ((row->max == 0 && row->min == 0) || v == 1) {
                send(price, v);
            } else if (row->max != 0 && row->min != 0) {
                const bool top_first = program_.TopFirst();
                send(top_first ? row->max : row->min, 1);
                send(top_first ? row->min : row->max, 1);
                send(price, v - 2);
            } else {
                send(row->max != 0 ? row->max : row->min, 1);
                send(price, v - 1);
            }
        }
        row->min = 0;
        row->max = 0;
        row->volume = 0;
    } else if (!keep_range_off) {
        // 0 stands for an end not yet set, so the first price after a trade becomes both top and
        // bottom.
        if (row->max == 0 || row->max < price) row->max = price;
        if (row->min == 0 || price < row->min) row->min = price;
    }
    row->time = t;
}

void QuoteHandler::TblQuotesAfterPost(const PostedQuote& q) {
    const std::optional<ItemInfo> item = tables_.Item(q.id);
    if (!item) return;
    const std::string& name = item->name;
    const double tick = item->tick;
    const int decimals = DecimalsOfTick(tick);
    const fw::DateTime t = QuoteTime();
    const bool allowed = SendingAllowed(name);
    const fw::DateTime limit = program_.LatestLoadDate();

    struct Series {
        const char* text;
        const std::optional<double>& price;
        const char* dde_suffix;
        int column;
    };
    const Series ask{"ASK", q.ask, "_ask", 3}, bid{"BID", q.bid, "_bid", 2}, last{"LAST", q.last, "_last", 1};
    // Ask and bid come before the trade, so that prices from the same record still enter the range
    // the trade sends and clears.
    for (const Series* s : {&ask, &bid}) {
        if (!s->price) continue;
        const std::int32_t ticks = PriceInTicks(*s->price, tick);
        const SnapshotTicks snap = GetSnapshotValues(q.id, tick);
        UpdateMinMax(name, q.id, limit, ticks, decimals, false, options.not_bid_ask_send);
        // This is the separate bid or ask series. It does not depend on UpdateMinMax, so its date
        // limit and zero check do not apply here.
        if (options.send_to_clients && allowed && options.bid_ask_download) {
            const std::string symbol = program_.SeriesSymbol(name, s->text);
            feed_.SendDataToMS(symbol, t, ticks, 1, decimals, false, snap.high, snap.low, snap.open);
        }
    }
    if (last.price) UpdateMinMax(name, q.id, limit, PriceInTicks(*last.price, tick), decimals, true, false);

    for (const Series* s : {&ask, &bid, &last})
        if (s->price) SetDdeQuote(fw::AsciiLowerCase(name) + s->dde_suffix, *s->price);

    // Without a grid row there is no previous price, so the alarms are not checked either.
    const int row = grid.FindRow(name);
    if (row < 0) return;
    for (const Series* s : {&bid, &ask, &last}) {
        if (!s->price) continue;
        std::string& cell = grid.rows()[std::size_t(row)][std::size_t(s->column)];
        // Read before the cell is overwritten. It is the price as shown, already rounded to the
        // cell's decimals, and 0 for an empty cell, which gives neither alarm nor mark.
        const double previous = cell_number(cell);
        if (alarms_) alarms_->CheckAlarm(name, s->text, previous, *s->price);
        // A price of 0 or less leaves the old text, and with it the previous price, in place.
        if (*s->price > 0) {
            cell = QuoteCellText(*s->price, decimals);
            // Compared as shown, so that a price equal to the one on screen has no mark.
            const double shown = cell_number(cell);
            // With "1.2345" in the cell and 4 decimals, 1.23452 shows as 1.2345 and gets no mark,
            // while 1.2347 becomes "+1.2347".
            if (previous > 0 && previous < shown) cell = "+" + cell;
            if (previous > 0 && previous > shown) cell = "-" + cell;
        }
    }
}

std::optional<std::string> SnapshotItemsToRequest(const std::vector<std::int32_t>& quoted_ids,
                                                  const std::optional<std::string>& items_key) {
    if (!items_key) return std::nullopt;
    std::string list;
    for (std::size_t k = 0; k < quoted_ids.size(); ++k) {
        if (k) list += ",";
        list += std::to_string(quoted_ids[k]);
    }
    // Compared as text, so the same IDs in another order count as a new list: "3,7" is not "7,3".
    // No quotes and an empty key are equal and ask for nothing.
    if (list == *items_key) return std::nullopt;
    return list;
}

}  // namespace shell
