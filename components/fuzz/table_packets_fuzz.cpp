// Random table packets against a connected set of table definitions: announced tables
// with every column kind, records in them, a user's pending edit now and then. Every
// packet must be applied or refused as a handling failure, never read past its body.
//
// Input: chunks of [kind selector][16-bit body length][body]; bit 7 of the selector sends
// the body in the other byte order, selector 0xFF toggles a pending edit.
#include <cstdint>
#include <cstring>

#include "../tests/table_fixture.h"
#include "zyr/byteorder.h"

namespace {

using namespace tabletest;

const int kKinds[] = {ZYR_ADDTABLE,          ZYR_DELETETABLE,   ZYR_GETOPTIONS,    ZYR_ADDKEY,
                      ZYR_SETKEYVALUE,       ZYR_ADDITEMBYTABLE, ZYR_UPDATEITEMBYTABLE, ZYR_UPDATEITEMPART,
                      ZYR_DELETEITEMBYTABLE, ZYR_ADDITEMGROUP,  ZYR_DELITEMGROUP,  ZYR_ITEMDETAILS,
                      ZYR_PROFILE};

ZYRPacket* options_packet(int table, const std::vector<Column>& columns) {
    auto s = structure(columns);
    ZYRPacket* p = zyr_pkt_new(1, static_cast<int>(s.size()) + 2);
    p->kind = ZYR_GETOPTIONS;
    auto id = static_cast<std::int16_t>(table);
    std::memcpy(zyr_pkt_body(p), &id, 2);
    std::memcpy(zyr_pkt_body(p) + 2, s.data(), s.size());
    return p;
}

void connect(FakeHost& host) {
    host.dispatch(zyr_srv_addtable(1, 1, "Items", "Items", "Items"));
    host.dispatch(zyr_srv_addtable(1, 2, "Time", "Time", "Time"));
    host.dispatch(options_packet(1, {{11, "Name"}, {5, "Count", 0x40}, {7, "Price", 0x42}, {9, "When"}, {9, "Span", 0x08},
                                     {12, "Wide"}, {16, "Dec"}, {14, "Money"}, {2, "On"},
                                     {11, "Side", 0, "", ZYRTYPE_STRING, {{1, "Buy"}, {2, "Sell"}}}}));
    host.dispatch(options_packet(2, {{9, "Time"}}));
    std::vector<Item> items;
    for (std::uint32_t id : {1, 5, 9}) {
        items.push_back(item(id, {text_value("n"), int_value(5, 1), double_value(2.5), int_value(9, 1000),
                                  int_value(9, 60), Value(ZYRTYPE_WSTRING), int_value(16, 0), int_value(14, 10000),
                                  int_value(2, 1), int_value(4, 2)}));
    }
    std::vector<const ZYRItem*> list;
    for (const auto& i : items) list.push_back(i.get());
    host.dispatch(zyr_srv_additemgroup(1, 1, 0, 0, 0, list.data(), static_cast<int>(list.size()), nullptr));
    host.sent.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    BoxRecorder boxes;
    FakeHost host;
    host.views.temp_folder = "";  // no details file is ever written
    connect(host);
    size_t pos = 0;
    while (pos + 3 <= size) {
        const std::uint8_t selector = data[pos];
        size_t length = data[pos + 1] | (static_cast<size_t>(data[pos + 2]) << 8);
        pos += 3;
        if (length > size - pos) length = size - pos;
        if (selector == 0xFF) {
            if (comp::TZYRTableDef* t = host.side.FindTable(1); t != nullptr && t->DataSet() != nullptr &&
                                                                 t->DataSet()->Active() && !t->DataSet()->IsEmpty()) {
                auto& ds = *t->DataSet();
                if (ds.State() == fw::DataSetState::Browse) ds.Edit();
                else t->PostData(static_cast<int>(length % 6));
            }
            pos += length;
            continue;
        }
        const int kind = kKinds[(selector & 0x7F) % (sizeof kKinds / sizeof kKinds[0])];
        // Details answers would write files: those keep to the plain-text path.
        if (kind == ZYR_ITEMDETAILS && length > 7 && std::memchr(data + pos + 7, '<', length - 7) != nullptr) {
            pos += length;
            continue;
        }
        Packet packet(zyr_pkt_new(static_cast<std::int16_t>(length), static_cast<int>(length)));
        packet->kind = static_cast<std::uint8_t>(kind);
        if (selector & 0x80) packet->flags ^= ZYR_PKT_FLAG_ORDER;
        if (length > 0) std::memcpy(zyr_pkt_body(packet.get()), data + pos, length);
        pos += length;
        try {
            host.side.Dispatch(*packet);
        } catch (const comp::TablePacketError&) {
        }
    }
    host.side.GetDataLoaded();
    host.side.GetServerTime();
    host.side.CloseAllTables();
    return 0;
}
