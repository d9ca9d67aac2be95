#include "zyrtest/market.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zyr/packet_values.h"
#include "zyrtest/table_model.h"

namespace {

using zyrtest::Market;
using zyrtest::market_time;
using Records = std::vector<std::pair<uint32_t, std::vector<std::string>>>;

struct PacketFree {
    void operator()(ZYRPacket* p) const { zyr_pkt_free(p); }
};
using Packet = std::unique_ptr<ZYRPacket, PacketFree>;

std::string bytes(const ZYRPacket* p) {
    return p ? std::string(reinterpret_cast<const char*>(p), p->total_length) : std::string();
}

// One instrument per decimal count of a tick, 0 to 8, with prices from zero (its bid a
// tick below it) to texts too long for a value's own bytes, and volumes from 0 to beyond
// 32 bits; the first has a series of several blocks, its times running past 2038.
std::shared_ptr<Market> market() {
    auto m = std::make_shared<Market>();
    const double ticks[] = {1, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001, 0.00000001};
    const int64_t volumes[] = {0, 1, 999, 2147483647, 2147483648, int64_t(1) << 40};
    const double prices[] = {0, 1, 1.5, 12.25, 107.3, 1.04605, 99999.9999, 1234567.891, 0.00000003};
    for (int d = 0; d <= 8; ++d) {
        const std::string name = "PAIR" + std::to_string(d);
        m->add_item({std::to_string(d + 1), name, name, ticks[d], true, {}});
        const int count = d == 0 ? 1300 : 40;
        const int64_t first = d == 0 ? market_time(2037, 12, 1) : market_time(2024, 3, 4);
        for (int b = 0; b < count; ++b) {
            const double tick = ticks[d];
            const double price = std::round(prices[b % 9] / tick) * tick + (b / 9) * tick;
            m->add_bar(name, 60,
                       {first + int64_t(b) * 3600, price, price + 3 * tick, std::max(0.0, price - 2 * tick),
                        price + tick, volumes[b % 6] + b / 6});
        }
    }
    return m;
}

// The block as the model's texts: decimal times and volumes, prices as printf writes them
// with the tick's decimals, ask and bid a tick above and below.
Records texts(const Market& m, const std::string& name, int minutes, int64_t start, int limit, bool full) {
    Records out;
    const zyrtest::MarketItem* item = m.item(name);
    const std::vector<zyrtest::MarketBar>* bars = m.series(name, minutes);
    if (!item || !bars) return out;
    int decimals = 0;
    while (decimals < 8 && std::fabs(item->tick * std::pow(10.0, decimals) - std::round(item->tick * std::pow(10.0, decimals))) > 1e-9)
        ++decimals;
    const auto price = [&](double p) {
        char text[400];
        snprintf(text, sizeof text, "%.*f", decimals, p);
        return std::string(text);
    };
    for (size_t k = 0; k < bars->size() && int(out.size()) < (limit == 0 ? 512 : limit); ++k) {
        const zyrtest::MarketBar& b = (*bars)[k];
        if (b.start < start) continue;
        std::vector<std::string> v = {std::to_string(b.start), price(b.open),  price(b.high),
                                      price(b.low),            price(b.close), std::to_string(b.volume)};
        if (full)
            for (double shift : {item->tick, -item->tick}) {
                for (double p : {b.open, b.high, b.low, b.close}) v.push_back(price(p + shift));
                v.push_back(std::to_string(b.volume));
            }
        out.emplace_back(uint32_t(k + 1), std::move(v));
    }
    return out;
}

void set_key(zyrtest::TableModel& model, int16_t table, int16_t key, int type, const std::string& text) {
    ZYRValue v{};
    zyr_val_init(&v, type);
    if (type == ZYRTYPE_STRING) zyr_val_set_text(&v, text.c_str());
    else zyr_val_set_int(&v, int32_t(std::stoll(text)));
    Packet request(zyr_new_setkeyvalue(1, table, key, &v));
    zyr_val_clear(&v);
    for (ZYRPacket* p : model.answer(*request)) zyr_pkt_free(p);
}

// The bar tables give their blocks as values: every answer is, byte for byte, the group
// the model makes of the same records as texts, for every decimal count of a tick, both
// tables, starts before, on, between and after bars, counts at and around the block size
// and the ones a client sends, and names and intervals without a series.
TEST(MarketTables, BarBlocksAreTheGroupsOfTheirTexts) {
    const std::shared_ptr<Market> m = market();
    zyrtest::TableModel model;
    zyrtest::add_market_tables(model, m, market_time(2030, 1, 1));
    struct Block {
        std::string name;
        int minutes;
        int64_t start;
    };
    std::vector<Block> blocks = {{"NONE", 60, 0}, {"PAIR4", 1440, 0}, {"PAIR4", 5, 0}};
    for (int d = 0; d <= 8; ++d) {
        const std::vector<zyrtest::MarketBar>& bars = *m->series("PAIR" + std::to_string(d), 60);
        for (int64_t start : {int64_t(0), bars.front().start, bars.front().start + 1, bars[bars.size() / 2].start,
                              bars.back().start, bars.back().start + 1})
            blocks.push_back({"PAIR" + std::to_string(d), 60, start});
        if (d == 0)
            for (size_t k : {size_t(511), size_t(512), size_t(513), size_t(1024), bars.size() - 1})
                blocks.push_back({"PAIR0", 60, bars[k].start});
    }
    int compared = 0;
    for (int16_t table : {int16_t(zyrtest::kBarsTable), int16_t(zyrtest::kFullBarsTable)})
        for (const Block& b : blocks) {
            set_key(model, table, 1, ZYRTYPE_STRING, b.name);
            set_key(model, table, 2, ZYRTYPE_INT, std::to_string(b.minutes));
            set_key(model, table, 3, ZYRTYPE_TIME, std::to_string(b.start));
            // A start beyond 32 bits is what the wire's time keeps of it.
            const int64_t start = std::stoll(model.key_value(table, 3));
            for (int limit : {0, 1, 7, 511, 512, 513, 65535})
                for (int32_t first : {-1, 0}) {
                    Packet request(zyr_new_getitems(int16_t(100 + compared % 900), table, int16_t(limit), first, 0));
                    std::vector<ZYRPacket*> answer = model.answer(*request);
                    ASSERT_EQ(answer.size(), 1u);
                    Packet got(answer[0]);
                    ASSERT_TRUE(got);
                    Packet expected(model.group(*request, texts(*m, b.name, b.minutes, start, limit,
                                                                table == zyrtest::kFullBarsTable)));
                    ASSERT_TRUE(expected);
                    ASSERT_EQ(bytes(got.get()), bytes(expected.get()))
                        << "table " << table << " " << b.name << " " << b.minutes << " from " << b.start
                        << " limit " << limit << " first " << first;
                    ++compared;
                }
        }
    EXPECT_EQ(compared, 2 * int(blocks.size()) * 7 * 2);
}

}  // namespace
