/*
 * Answers chosen requests for bar blocks with a deliberately odd block and passes the others on to
 * the table model. A block is chosen either by item, the second request for a named item, or by
 * place, the Nth request of a connection when the one before asked for the same item and interval.
 * Both ways read the request, count it under a mutex, check that the market has bars for it, and
 * then damage a copy of the regular answer. The counters live in one object owned by the installed
 * rule, which refers to the model, so the model must outlive the rule.
 */
#include "zyrtest/hostile.h"

#include <stdlib.h>

#include <algorithm>
#include <mutex>

#include "model_tables.h"
#include "zyr/packet.h"
#include "zyr/pktbuf.h"

namespace zyrtest {
namespace {

using namespace model_tables;
using Records = std::vector<std::pair<uint32_t, std::vector<std::string>>>;

// Read in both directions, by bad_block_name and parse_bad_block. The spellings are the ones
// --hostile and --spoil-block accept, so a new kind needs a row here as well as a case in
// spoiled().
constexpr struct {
    BadBlock bad;
    const char* name;
} kNames[] = {{BadBlock::Garbage, "garbage"},     {BadBlock::ZeroPrice, "zero-price"},
              {BadBlock::Negative, "negative"},   {BadBlock::NegativeClose, "negative-close"},
              {BadBlock::Huge, "huge"},
              {BadBlock::Epoch, "epoch"},         {BadBlock::Backwards, "backwards"},
              {BadBlock::BeforeStart, "before-start"}, {BadBlock::Keepalive, "keepalive"},
              {BadBlock::Silence, "silence"},     {BadBlock::Twice, "twice"},
              {BadBlock::EndlessClose, "endless-close"}, {BadBlock::EndlessVolume, "endless-volume"},
              {BadBlock::BeyondRange, "beyond-range"}, {BadBlock::NanOpen, "nan-open"},
              {BadBlock::IndLow, "ind-low"},     {BadBlock::OverflowClose, "overflow-close"}};

// The columns of the bars table (market.h): start, open, high, low, close, volume.
enum Column { kStart, kOpen, kHigh, kLow, kClose, kVolume };

// A bar-block request as the model's keys give it.
struct BlockAsked {
    std::string name;
    int minutes = 0;
    // In seconds, like MarketBar::start; the block begins with the first bar at or after this
    // time.
    int64_t start = 0;
    int limit = 512;
};

struct Hostile {
    Hostile(TableModel& m, std::shared_ptr<const Market> k) : model(m), market(std::move(k)) {}
    TableModel& model;
    std::shared_ptr<const Market> market;
    // Guards asked and connections, which change with the requests of several clients. The other
    // fields are filled before the rule is installed and only read afterwards, so they need no
    // lock.
    std::mutex mutex;
    // By item: the bad block of each named item, and its block requests with bars to answer.
    std::map<std::string, BadBlock> bad;
    std::map<std::string, int> asked;
    // By place: the Nth block request of each connection, and each connection's requests
    // so far with the item and interval of the last.
    int nth = 0;
    BadBlock nth_bad = BadBlock::Garbage;
    struct Connection {
        int requests = 0;
        // Item and interval as one text, such as "EURUSD/60". It starts empty, so the first block
        // request of a connection never counts as a repeat.
        std::string last_row;
    };
    std::map<int, Connection> connections;

    // The records of the bars from `from` of the series, as the market's table sends them.
    Records records(const std::string& name, int minutes, std::vector<MarketBar>::const_iterator from, int limit) {
        Records out;
        // Dereferences the series and the item without a test, so has_bars must have been true for
        // this name and interval. Record ids count from the start of the whole series: a block
        // beginning at its tenth bar starts with id 10, as in the regular table.
        const std::vector<MarketBar>& all = *market->series(name, minutes);
        const int decimals = tick_decimals(market->item(name)->tick);
        for (auto b = from; b != all.end() && int(out.size()) < limit; ++b)
            out.emplace_back(uint32_t(b - all.begin()) + 1,
                             std::vector<std::string>{std::to_string(b->start), price_text(b->open, decimals),
                                                      price_text(b->high, decimals), price_text(b->low, decimals),
                                                      price_text(b->close, decimals), std::to_string(b->volume)});
        return out;
    }

    // The request's keys when it asks for bars of the market (false for another table).
    bool block_asked(const ZYRPacket& request, BlockAsked& asked_for) {
        ZYRPacketBuffer* reader = zyr_pkt_reader(&request);
        const int16_t table = reader ? pktbuf_get_i16(reader) : 0;
        // Read as an unsigned 16-bit number, so 0xFFFF asks for 65535 bars and not for -1. A limit
        // of 0 becomes 512 below, which keeps it at 1 or more.
        const int limit = reader ? uint16_t(pktbuf_get_i16(reader)) : 0;
        if (reader) pktbuf_free(reader);
        if (table != kBarsTable) return false;
        asked_for.limit = limit == 0 ? 512 : limit;
        // Item, interval and start are not read from the packet but asked of the model, under the
        // key numbers 1 to 3 that add_market_tables declares for this table.
        asked_for.name = model.key_value(table, 1);
        asked_for.minutes = atoi(model.key_value(table, 2).c_str());
        asked_for.start = atoll(model.key_value(table, 3).c_str());
        return true;
    }

    std::vector<ZYRPacket*> by_item(const ZYRPacket& request) {
        BlockAsked b;
        if (!block_asked(request, b)) return model.answer(request);
        const auto it = bad.find(b.name);
        if (it == bad.end()) return model.answer(request);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // has_bars stands first, so a request past the last bar is not counted. The count is
            // per item, over all connections and intervals: the first request gets the regular
            // block, the second the odd one, and later ones the regular block again.
            if (!has_bars(b) || ++asked[b.name] != 2) return model.answer(request);
        }
        return spoiled(request, b, it->second);
    }

    std::vector<ZYRPacket*> by_place(int connection, const ZYRPacket& request) {
        BlockAsked b;
        // The connection's own request of the table at its login names no item: no block.
        if (!block_asked(request, b) || b.name.empty()) return model.answer(request);
        const std::string row = b.name + "/" + std::to_string(b.minutes);
        {
            std::lock_guard<std::mutex> lock(mutex);
            Connection& c = connections[connection];
            // Compared before last_row is overwritten on the next line; afterwards the two would
            // always be equal.
            const bool after_same_row = c.last_row == row;
            c.last_row = row;
            // The increment stands first, so every block request moves the count, whatever its
            // answer. With nth 3, requests for A, B, B get an odd third block; A, B, C get none,
            // and the connection never will, as its count has passed 3.
            if (++c.requests != nth || !after_same_row || !has_bars(b)) return model.answer(request);
        }
        return spoiled(request, b, nth_bad);
    }

    // The precondition of spoiled() and records(): a known item, a series for the interval, and at
    // least one bar at or after the start, so that the block has a record to damage.
    bool has_bars(const BlockAsked& b) const {
        const std::vector<MarketBar>* all = market->series(b.name, b.minutes);
        if (!all || !market->item(b.name)) return false;
        return std::lower_bound(all->begin(), all->end(), b.start, [](const MarketBar& bar, int64_t t) {
                   return bar.start < t;
               }) != all->end();
    }

    // The bad answer to a request of bars the market has.
    std::vector<ZYRPacket*> spoiled(const ZYRPacket& request, const BlockAsked& b, BadBlock kind) {
        const std::vector<MarketBar>* all = market->series(b.name, b.minutes);
        const auto from = std::lower_bound(all->begin(), all->end(), b.start,
                                           [](const MarketBar& bar, int64_t t) { return bar.start < t; });
        Records block = records(b.name, b.minutes, from, b.limit);
        // Normally the second record, but the only one in a block of one bar. The block must not
        // be empty, or size() - 1 would wrap around.
        std::vector<std::string>& spoilt = block[std::min<size_t>(1, block.size() - 1)].second;
        switch (kind) {
            case BadBlock::Keepalive: return {zyr_new_keepalive()};
            case BadBlock::Silence: return {};
            case BadBlock::ZeroPrice: spoilt[kOpen] = "0"; break;
            case BadBlock::Negative: spoilt[kLow] = "-" + spoilt[kLow]; break;
            case BadBlock::NegativeClose:
                spoilt[kClose] = "-0.00006";
                spoilt[kLow] = "0";
                break;
            case BadBlock::Huge: spoilt[kHigh] = "16777215"; break;
            case BadBlock::Epoch: spoilt[kStart] = "0"; break;
            // The ids move with their records, so both ids and times run downwards.
            case BadBlock::Backwards: std::reverse(block.begin(), block.end()); break;
            case BadBlock::BeforeStart:
                // Begins one bar earlier than asked. When the block already starts at the first
                // bar of the series there is no earlier one, and the regular block goes out. The
                // assignment invalidates spoilt, which must not be used after it.
                if (from != all->begin()) block = records(b.name, b.minutes, from - 1, b.limit);
                break;
            case BadBlock::Garbage: break;
            // Builds two packets of the same content, because each packet handed over becomes the
            // server's own.
            case BadBlock::Twice: return {model.group(request, block), model.group(request, block)};
            case BadBlock::EndlessClose: spoilt[kClose] = "inf"; break;
            case BadBlock::EndlessVolume: spoilt[kVolume] = "inf"; break;
            // Too large for a float, whose limit is about 3.4e38, but still a finite double; the
            // 1e999 of OverflowClose exceeds a double as well.
            case BadBlock::BeyondRange: spoilt[kHigh] = "1e39"; break;
            case BadBlock::NanOpen: spoilt[kOpen] = "nan"; break;
            case BadBlock::IndLow: spoilt[kLow] = "-1.#IND"; break;
            case BadBlock::OverflowClose: spoilt[kClose] = "1e999"; break;
        }
        ZYRPacket* group = model.group(request, block);
        if (group && kind == BadBlock::Garbage) {
            // After the table, the count and the first record's id: bytes of a fixed
            // sequence, so that every run sends the same garbage.
            uint8_t* body = zyr_pkt_body(group);
            uint32_t state = 0x9E3779B9u;
            for (int k = 8; k < zyr_pkt_body_size(group); ++k) {
                state = state * 1664525u + 1013904223u;
                // Takes the top byte, since the low bits of this kind of generator repeat after
                // short periods.
                body[k] = uint8_t(state >> 24);
            }
        }
        return {group};
    }
};

}  // namespace

const char* bad_block_name(BadBlock bad) {
    for (const auto& n : kNames)
        if (n.bad == bad) return n.name;
    return "";
}

// Matches the exact spelling, case included, and leaves *bad untouched when there is no match.
bool parse_bad_block(const std::string& name, BadBlock* bad) {
    for (const auto& n : kNames)
        if (name == n.name) {
            *bad = n.bad;
            return true;
        }
    return false;
}

void install_hostile_blocks(TestServer& server, TableModel& model, std::shared_ptr<const Market> market,
                            std::map<std::string, BadBlock> bad) {
    // Shared ownership, because a std::function may be copied with its rule: the copies then go on
    // using the same counters.
    auto hostile = std::make_shared<Hostile>(model, std::move(market));
    hostile->bad = std::move(bad);
    Rule rule;
    rule.answer = [hostile](const ZYRPacket& request) { return hostile->by_item(request); };
    server.set_rule(ZYR_GETITEMS, std::move(rule));
}

void install_spoiled_block(TestServer& server, TableModel& model, std::shared_ptr<const Market> market, int nth,
                           BadBlock bad) {
    auto hostile = std::make_shared<Hostile>(model, std::move(market));
    hostile->nth = nth;
    hostile->nth_bad = bad;
    Rule rule;
    // Uses answer_on because the count is kept per connection. The rule's answer stays unset, as
    // it would be used in place of this one.
    rule.answer_on = [hostile](int connection, const ZYRPacket& request) {
        return hostile->by_place(connection, request);
    };
    server.set_rule(ZYR_GETITEMS, std::move(rule));
}

}  // namespace zyrtest
