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

constexpr struct {
    BadBlock bad;
    const char* name;
} kNames[] = {{BadBlock::Garbage, "garbage"},     {BadBlock::ZeroPrice, "zero-price"},
              {BadBlock::Negative, "negative"},   {BadBlock::NegativeClose, "negative-close"},
              {BadBlock::Huge, "huge"},
              {BadBlock::Epoch, "epoch"},         {BadBlock::Backwards, "backwards"},
              {BadBlock::BeforeStart, "before-start"}, {BadBlock::Keepalive, "keepalive"}};

// The columns of the bars table (market.h): start, open, high, low, close, volume.
enum Column { kStart, kOpen, kHigh, kLow, kClose };

struct Hostile {
    Hostile(TableModel& m, std::shared_ptr<const Market> k, std::map<std::string, BadBlock> b)
        : model(m), market(std::move(k)), bad(std::move(b)) {}
    TableModel& model;
    std::shared_ptr<const Market> market;
    std::map<std::string, BadBlock> bad;
    std::mutex mutex;
    std::map<std::string, int> asked;  // block requests per item with bars to answer

    // The records of the bars from `from` of the series, as the market's table sends them.
    Records records(const std::string& name, int minutes, std::vector<MarketBar>::const_iterator from, int limit) {
        Records out;
        const std::vector<MarketBar>& all = *market->series(name, minutes);
        const int decimals = tick_decimals(market->item(name)->tick);
        for (auto b = from; b != all.end() && int(out.size()) < limit; ++b)
            out.emplace_back(uint32_t(b - all.begin()) + 1,
                             std::vector<std::string>{std::to_string(b->start), price_text(b->open, decimals),
                                                      price_text(b->high, decimals), price_text(b->low, decimals),
                                                      price_text(b->close, decimals), std::to_string(b->volume)});
        return out;
    }

    std::vector<ZYRPacket*> answer(const ZYRPacket& request) {
        ZYRPacketBuffer* reader = zyr_pkt_reader(&request);
        const int16_t table = reader ? pktbuf_get_i16(reader) : 0;
        int limit = reader ? uint16_t(pktbuf_get_i16(reader)) : 0;
        if (reader) pktbuf_free(reader);
        if (limit == 0) limit = 512;
        if (table != kBarsTable) return model.answer(request);
        const std::string name = model.key_value(table, 1);
        const int minutes = atoi(model.key_value(table, 2).c_str());
        const int64_t start = atoll(model.key_value(table, 3).c_str());
        const auto it = bad.find(name);
        const std::vector<MarketBar>* all = market->series(name, minutes);
        if (it == bad.end() || !all || !market->item(name)) return model.answer(request);
        const auto from = std::lower_bound(all->begin(), all->end(), start,
                                           [](const MarketBar& b, int64_t t) { return b.start < t; });
        if (from == all->end()) return model.answer(request);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (++asked[name] != 2) return model.answer(request);
        }
        Records block = records(name, minutes, from, limit);
        std::vector<std::string>& spoilt = block[std::min<size_t>(1, block.size() - 1)].second;
        switch (it->second) {
            case BadBlock::Keepalive: return {zyr_new_keepalive()};
            case BadBlock::ZeroPrice: spoilt[kOpen] = "0"; break;
            case BadBlock::Negative: spoilt[kLow] = "-" + spoilt[kLow]; break;
            case BadBlock::NegativeClose:
                spoilt[kClose] = "-0.00006";
                spoilt[kLow] = "0";
                break;
            case BadBlock::Huge: spoilt[kHigh] = "16777215"; break;
            case BadBlock::Epoch: spoilt[kStart] = "0"; break;
            case BadBlock::Backwards: std::reverse(block.begin(), block.end()); break;
            case BadBlock::BeforeStart:
                if (from != all->begin()) block = records(name, minutes, from - 1, limit);
                break;
            case BadBlock::Garbage: break;
        }
        ZYRPacket* group = model.group(request, block);
        if (group && it->second == BadBlock::Garbage) {
            // After the table, the count and the first record's id: bytes of a fixed
            // sequence, so that every run sends the same garbage.
            uint8_t* body = zyr_pkt_body(group);
            uint32_t state = 0x9E3779B9u;
            for (int k = 8; k < zyr_pkt_body_size(group); ++k) {
                state = state * 1664525u + 1013904223u;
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
    auto hostile = std::make_shared<Hostile>(model, std::move(market), std::move(bad));
    Rule rule;
    rule.answer = [hostile](const ZYRPacket& request) { return hostile->answer(request); };
    server.set_rule(ZYR_GETITEMS, std::move(rule));
}

}  // namespace zyrtest
