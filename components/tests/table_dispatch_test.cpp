/*
 * Feeds server packets into the client's table side and checks what each one leaves behind:
 * definitions, data set rows, change masks, packets sent and events fired. The helpers build
 * packets, and FakeHost carries the table side and records its effects. Most tests walk the same
 * path: a table is announced, its column structure arrives, then a group of records fills it.
 * Where a packet must be dispatched twice or outlive the call, the test owns it in a Packet and
 * calls host.side.Dispatch directly instead of host.dispatch.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "components/table_side.h"
#include "fw/code_page.h"
#include "table_fixture.h"
#include "zyr/byteorder.h"

namespace {

using namespace tabletest;
using comp::TableEvent;
using comp::TablePacketError;

// The body is the table id in its first two bytes followed by the structure bytes, hence the size
// of s plus 2. Writing the id here lets one column list serve tables 2, 3, 6, 7 and 8 alike.
ZYRPacket* getoptions(int table, const std::vector<Column>& columns) {
    auto s = structure(columns);
    // zyr_srv_getoptions with the fixture's columns, under another table id.
    ZYRPacket* p = zyr_pkt_new(1, static_cast<int>(s.size()) + 2);
    // zyr_pkt_new is given only a sequence and a body size, so the kind has to be set by hand.
    p->kind = ZYR_GETOPTIONS;
    std::int16_t id = static_cast<std::int16_t>(table);
    std::memcpy(zyr_pkt_body(p), &id, 2);
    std::memcpy(zyr_pkt_body(p) + 2, s.data(), s.size());
    return p;
}

// The pointer list borrows from items, so the items must stay alive until the packet is built. An
// empty vector gives a valid group of zero records, which some tests use to end loading or to show
// that nothing changes.
ZYRPacket* group(int table, const std::vector<Item>& items) {
    std::vector<const ZYRItem*> list;
    for (const auto& i : items) list.push_back(i.get());
    return zyr_srv_additemgroup(1, static_cast<std::int16_t>(table), 0, 0, 0, list.data(), static_cast<int>(list.size()),
                                nullptr);
}

// googletest builds a new fixture for each test, so no tables, recorded events or sent packets
// carry over from one test to the next.
struct Dispatch : testing::Test {
    FakeHost host;
    // Returns what the table side finds under the id afterwards. When the connection made the
    // definition itself, the pointer is good only until the table is withdrawn or CloseAllTables
    // runs.
    comp::TZYRTableDef* announce(int id, const char* cls, const char* name) {
        host.dispatch(zyr_srv_addtable(1, static_cast<std::int16_t>(id), cls, name, "Caption"));
        return host.side.FindTable(id);
    }
    // An announced table with columns Name (text) and Price (int), records 10, 15, 20.
    comp::TZYRTableDef* quotes() {
        comp::TZYRTableDef* t = announce(7, "UserQuotes", "Quotes");
        host.dispatch(getoptions(7, {{11, "Name"}, {5, "Price"}}));
        std::vector<Item> items;
        // Each price equals its record id, so record 15 starts with price 15 and a later update to
        // 5 is plainly visible.
        for (std::uint32_t id : {10, 15, 20}) items.push_back(item(id, {text_value("n"), int_value(5, id)}));
        host.dispatch(group(7, items));
        // Forgets the traffic of the setup, so that a test sees only the packets and events it
        // causes itself.
        host.sent.clear();
        host.fired.clear();
        return t;
    }
    // Joins field 0, the record id that precedes the announced columns, in row order. The fresh
    // quotes table gives "10,15,20", so one string comparison checks both which records exist and
    // their order.
    std::string ids(comp::TZYRTableDef* t) {
        std::string out;
        auto& ds = *t->DataSet();
        for (int i = 0; i < ds.RecordCount(); ++i) out += (i ? "," : "") + ds.AbsoluteGetFieldValue(i, ds.Fields(0));
        return out;
    }
};

// With accept set, only listed tables are taken; without it, all but the listed ones are. An entry
// matches the class in any letter case ("Items" takes "items") or the id written as text ("7"
// takes table 7, whose class is not listed).
TEST_F(Dispatch, AnnouncementsAreFilteredByClassOrId) {
    struct Case {
        bool accept;
        std::vector<std::string> classes;
        const char* table_class;
        int id;
        bool taken;
    } cases[] = {
        {true, {"ItemsBars", "Items"}, "items", 3, true},
        {true, {"ItemsBars", "Items"}, "Quotes", 7, false},
        {true, {"ItemsBars", "7"}, "Quotes", 7, true},
        {false, {"ItemsBars"}, "ItemsBars", 3, true},
        {false, {"ItemsBars", "3"}, "ItemsBars", 3, false},
    };
    for (const Case& c : cases) {
        // A host per case, so the counts of events and tables start at zero each time.
        FakeHost h;
        h.accept_listed = c.accept;
        h.table_classes = c.classes;
        h.dispatch(zyr_srv_addtable(1, static_cast<std::int16_t>(c.id), c.table_class, "T", ""));
        // A refused announcement still fires its event, with success false, a null table and the
        // announced id, so a handler must check the table before using it.
        ASSERT_EQ(h.fired.size(), 1u);
        EXPECT_EQ(h.fired[0].event, TableEvent::AddTable);
        EXPECT_EQ(h.fired[0].success, c.taken) << c.table_class << " " << c.id;
        EXPECT_EQ(h.fired[0].table != nullptr, c.taken);
        EXPECT_EQ(h.fired[0].id, c.id);
        EXPECT_EQ(h.side.Tables.size(), c.taken ? 1u : 0u);
    }
}

// Loading is a chain in which each answer triggers the next request: the announcement asks for the
// structure, the structure asks for keys and items, and the first record group marks the table
// loaded.
TEST_F(Dispatch, AnnouncedTableIsDescribedKeyedAndLoaded) {
    comp::TZYRTableDef* t = announce(7, "UserQuotes", "Quotes");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->Dynamic);
    EXPECT_TRUE(t->DynamicDataSet);
    EXPECT_EQ(t->TableCaption, "Caption");
    EXPECT_EQ(host.sent_kinds(), std::vector<int>{ZYR_GETOPTIONS});
    EXPECT_FALSE(host.side.GetDataLoaded());
    EXPECT_EQ(host.side.LoadingTable, "Quotes");

    host.dispatch(getoptions(7, {{11, "Name"}, {5, "Price"}}));
    // Two announced columns make three fields, because the record id takes field 0.
    EXPECT_EQ(t->DataSet()->FieldCount(), 3);
    EXPECT_EQ(host.sent_kinds(), (std::vector<int>{ZYR_GETOPTIONS, ZYR_GETKEYS, ZYR_GETITEMS}));

    std::vector<Item> items;
    items.push_back(item(1, {text_value("IBM"), int_value(5, 100)}));
    host.dispatch(group(7, items));
    EXPECT_TRUE(t->DataLoaded);
    EXPECT_TRUE(host.side.GetDataLoaded());
    EXPECT_EQ(host.side.LoadingTable, "");
    EXPECT_EQ(host.fired.back().event, TableEvent::AddItemGroup);
    EXPECT_EQ(host.fired.back().id, 1);

    // Without records asked for by itself.
    comp::TZYRTableDef* n = announce(8, "Items", "Items");
    // Must be set before the structure arrives, since that is the moment the items would be
    // requested. No group follows for this table, yet GetDataLoaded stays true: a table that asks
    // for no records is not waited for.
    n->NotRequestItems = true;
    host.sent.clear();
    host.dispatch(getoptions(8, {{5, "A"}}));
    EXPECT_EQ(host.sent_kinds(), std::vector<int>{ZYR_GETKEYS});
    EXPECT_TRUE(host.side.GetDataLoaded());
}

TEST_F(Dispatch, BoundTablesTheServerNeverAnnouncedAreNotWaitedFor) {
    // The program binds Time and Bars; the server announces only Bars.
    comp::TQelMemoryData time_data, bars_data;
    // Declared after the data sets they point to, so they are destroyed first. The host belongs to
    // the fixture and outlives both.
    comp::TZYRTableDef time, bars;
    time.TableName = "Time";
    time.SetDataSet(&time_data);
    time.RegisterInSocket(&host);
    bars.TableName = "Bars";
    bars.SetDataSet(&bars_data);
    bars.RegisterInSocket(&host);
    announce(3, "ItemsBars", "Bars");
    EXPECT_FALSE(host.side.GetDataLoaded());
    // Time was registered first, but the table named as loading is the one the server did
    // announce.
    EXPECT_EQ(host.side.LoadingTable, "Bars");

    host.dispatch(getoptions(3, {{5, "A"}}));
    // A group without records is enough to finish loading; an empty table must not keep the
    // program waiting.
    host.dispatch(group(3, {}));
    EXPECT_TRUE(host.side.GetDataLoaded()) << "waiting for " << host.side.LoadingTable;
    // Time no longer blocks GetDataLoaded, but it is still reported here, with offered false to
    // tell it from a table that is merely slow.
    const auto missing = host.side.TablesNotLoaded();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].name, "Time");
    EXPECT_FALSE(missing[0].offered);
}

TEST_F(Dispatch, ProgramDefinitionsAreBoundByNameAndDynamicOnesFreed) {
    comp::TQelMemoryData data;
    comp::TZYRTableDef mine;
    mine.TableName = "Bars";
    mine.SetDataSet(&data);
    mine.RegisterInSocket(&host);
    // The announced name "Bars" finds the program's own definition, so the same object comes back
    // with its data set kept and Dynamic still false.
    EXPECT_EQ(announce(3, "ItemsBars", "Bars"), &mine);
    EXPECT_FALSE(mine.Dynamic);
    EXPECT_EQ(mine.DataSet(), &data);

    comp::TZYRTableDef* dyn = announce(4, "Items", "Items");
    // The second announcement of id 4 must reuse the definition. Another one would leave pointers
    // to the first out of date and put a duplicate in Tables.
    EXPECT_EQ(announce(4, "Items", "Items"), dyn) << "announced again in the same connection";
    EXPECT_TRUE(dyn->Dynamic) << "a definition made by the connection stays its own";
    comp::TZYRTableDef* other = announce(5, "News", "News");
    ASSERT_EQ(host.side.Tables, (std::vector<comp::TZYRTableDef*>{&mine, dyn, other}));

    // Withdrawn: the dynamic definition leaves the list and is freed.
    host.dispatch(zyr_srv_deletetable(1, 4));
    EXPECT_EQ(host.fired.back().event, TableEvent::DeleteTable);
    EXPECT_TRUE(host.fired.back().success);
    EXPECT_EQ(host.side.Tables, (std::vector<comp::TZYRTableDef*>{&mine, other}));
    // dyn is dangling from here on: it may be compared as an address but not dereferenced.
    EXPECT_FALSE(host.side.Owns(dyn));
    // Id 44 was never announced, so the event fires with success false and the list stays as it
    // was.
    host.dispatch(zyr_srv_deletetable(1, 44));
    EXPECT_FALSE(host.fired.back().success);

    // Closing everything: the program's definition is cleaned and kept, the rest freed.
    host.dispatch(getoptions(3, {{5, "A"}}));
    EXPECT_TRUE(data.Active());
    host.side.CloseAllTables();
    EXPECT_EQ(host.side.Tables, std::vector<comp::TZYRTableDef*>{&mine});
    EXPECT_FALSE(data.Active());
    EXPECT_FALSE(host.side.Owns(other));
    EXPECT_EQ(host.side.GetTableDef(1), nullptr);
}

TEST_F(Dispatch, RecordChangesReachTheDataSet) {
    comp::TZYRTableDef* t = quotes();
    auto& ds = *t->DataSet();
    host.dispatch(zyr_srv_additembytable(1, 7, item(12, {text_value("x"), int_value(5, 1)}).get(), nullptr));
    // A new record goes to the end, not into id order: 12 lands after 20.
    EXPECT_EQ(ids(t), "10,15,20,12");
    EXPECT_EQ(t->ChangeMask, "1111");

    // Runs the same packets with disable_fast off and then on; both settings must give the same
    // rows and masks.
    for (bool slow : {false, true}) {
        host.disable_fast = slow;
        // The price goes 15 to 5 in the first pass and 5 to 6 in the second. A different value
        // each time proves that the second pass really wrote.
        host.dispatch(zyr_srv_updateitembytable(1, 7, item(15, {text_value("n"), int_value(5, slow ? 6 : 5)}).get(),
                                                nullptr));
        EXPECT_EQ(ds.AbsoluteGetFieldValue(1, ds.Fields(2)), slow ? "6" : "5");
        EXPECT_EQ(t->ChangeMask, "0101");
        std::vector<int> changed = {1, 1};
        // The second pass sends 8 over a stored 8, and the mask must read "0001" again.
        host.dispatch(zyr_srv_updateitempart(1, 7, item(20, {text_value("n"), int_value(5, 8)}).get(), changed.data(),
                                             nullptr));
        EXPECT_EQ(ds.AbsoluteGetFieldValue(2, ds.Fields(2)), "8");
        EXPECT_EQ(t->ChangeMask, "0001");
    }
    EXPECT_EQ(host.fired.back().event, TableEvent::UpdateItemPart);
    EXPECT_EQ(host.fired.back().id, 20);

    // An update for a record that is not there is only logged. The event still reports success, so
    // success does not prove that a row changed.
    host.dispatch(zyr_srv_updateitembytable(1, 7, item(99, {text_value("n"), int_value(5, 1)}).get(), nullptr));
    EXPECT_EQ(host.log.back(), "CAUTION: Table 7, record 99 not found.");
    EXPECT_TRUE(host.fired.back().success);

    // Record id 0 is refused as a failure, unlike the unknown record 99 above.
    host.dispatch(zyr_srv_deleteitembytable(1, 7, 0));
    EXPECT_FALSE(host.fired.back().success);
    host.dispatch(zyr_srv_deleteitembytable(1, 7, 12));
    EXPECT_EQ(ids(t), "10,15,20");
    // Both ends of the range are deleted: 10 and 15 go, 20 stays.
    host.dispatch(zyr_srv_delitemgroup(1, 7, 0, 10, 15));
    EXPECT_EQ(ids(t), "20");
    EXPECT_EQ(host.fired.back().event, TableEvent::DeleteItemGroup);

    // For an unknown table the event carries a null table but still the record id, 5.
    host.dispatch(zyr_srv_deleteitembytable(1, 70, 5));
    EXPECT_EQ(host.fired.back().table, nullptr);
    EXPECT_EQ(host.fired.back().id, 5);
    EXPECT_FALSE(host.fired.back().success);
}

TEST_F(Dispatch, VetoedChangesAreDroppedAndChangesDuringAnEditWait) {
    comp::TZYRTableDef* t = quotes();
    // Refuses added records only; other events pass.
    host.before = [](TableEvent e, comp::TZYRTableDef*, int) { return e != TableEvent::AddItem; };
    auto out = host.dispatch(zyr_srv_additembytable(1, 7, item(12, {text_value("x"), int_value(5, 1)}).get(), nullptr));
    EXPECT_FALSE(out.Success);
    // A vetoed packet is finished with, not kept: Release is true although Success is false. The
    // edit case below is the opposite.
    EXPECT_TRUE(out.Release);
    EXPECT_TRUE(host.fired.empty()) << "no After event after a veto";
    EXPECT_EQ(ids(t), "10,15,20");

    int befores = 0;
    // The comma operator counts the call and then returns true, so nothing is vetoed.
    host.before = [&](TableEvent, comp::TZYRTableDef*, int) { return ++befores, true; };
    auto& ds = *t->DataSet();
    // The table reads its time from host.now, which this test never moves, so no time passes for
    // it between the two dispatches.
    t->Clock = [&] { return host.now; };
    ds.First();
    ds.Edit();
    // Owned by the test because the same packet is dispatched twice: during the edit it comes back
    // with Release false, and after Cancel it is applied.
    Packet update(zyr_srv_updateitembytable(1, 7, item(10, {text_value("n"), int_value(5, 77)}).get(), nullptr));
    out = host.side.Dispatch(*update);
    EXPECT_FALSE(out.Success);
    EXPECT_FALSE(out.Release) << "kept for the next pass";
    EXPECT_FALSE(host.fired.back().success);
    ds.Cancel();
    out = host.side.Dispatch(*update);
    EXPECT_TRUE(out.Success);
    // The Before handler is asked on each attempt, so a deferred packet reaches it twice. A
    // handler with side effects must allow for that.
    EXPECT_EQ(befores, 2);
    EXPECT_EQ(ds.AbsoluteGetFieldValue(0, ds.Fields(2)), "77");
}

// An owner walking the records holds them: a group that comes meanwhile is kept for a
// later pass, whole, and lands once the hold ends.
TEST_F(Dispatch, AGroupForHeldRecordsWaitsForTheNextPass) {
    comp::TZYRTableDef* t = quotes();
    std::vector<Item> items;
    items.push_back(item(30, {text_value("y"), int_value(5, 3)}));
    // The same packet has to survive the first, refused dispatch. Its record 30 must be absent
    // after that one and present exactly once after the second.
    Packet added(group(7, items));
    t->HoldChanges = true;
    auto out = host.side.Dispatch(*added);
    EXPECT_FALSE(out.Success);
    EXPECT_FALSE(out.Release) << "kept for the next pass";
    EXPECT_EQ(ids(t), "10,15,20");
    t->HoldChanges = false;
    out = host.side.Dispatch(*added);
    EXPECT_TRUE(out.Success);
    EXPECT_EQ(ids(t), "10,15,20,30");
}

TEST_F(Dispatch, ShortBodiesAreHandlingFailures) {
    // Table 7 must exist with its columns, or the packets would be turned away as meant for an
    // unknown table before their bodies were parsed.
    quotes();
    std::vector<Packet> packets;
    packets.emplace_back(zyr_srv_additembytable(1, 7, item(12, {text_value("abc"), int_value(5, 1)}).get(), nullptr));
    packets.emplace_back(zyr_srv_updateitembytable(1, 7, item(10, {text_value("abc"), int_value(5, 1)}).get(), nullptr));
    std::vector<Item> items;
    items.push_back(item(30, {text_value("abc"), int_value(5, 1)}));
    packets.emplace_back(group(7, items));
    packets.emplace_back(zyr_srv_delitemgroup(1, 7, 0, 1, 2));
    ZYRFieldDescription key{ZYRTYPE_INT, "K", "C", 0, nullptr};
    Value v = int_value(5, 3);
    packets.emplace_back(zyr_srv_addkey(1, 7, 1, &key, &v.v));
    packets.emplace_back(zyr_srv_itemdetails(1, 7, 10, ptr(text_value("text"))));
    for (const Packet& full : packets) {
        // Every shorter body, in an exact-size block: never a read past it.
        for (int cut = zyr_pkt_body_size(full.get()) - 1; cut >= 0; --cut) {
            Packet p(zyr_pkt_new(full->sequence, cut));
            p->kind = full->kind;
            std::memcpy(zyr_pkt_body(p.get()), zyr_pkt_body_const(full.get()), static_cast<size_t>(cut));
            // A shortened body may either be handled or raise TablePacketError. Another exception
            // type would escape and fail the test.
            try {
                host.side.Dispatch(*p);
            } catch (const TablePacketError&) {
            }
        }
    }
    // The group announced 1 record; a body claiming 2 is refused after the first.
    Packet bad(zyr_pkt_copy(packets[2].get()));
    std::int16_t two = 2;
    std::memcpy(zyr_pkt_body(bad.get()) + 2, &two, 2);
    EXPECT_THROW(host.side.Dispatch(*bad), TablePacketError);
}

TEST_F(Dispatch, KeysArriveAndAreEchoed) {
    comp::TZYRTableDef* t = quotes();
    ZYRFieldDescription key{ZYRTYPE_STRING, "Items", "Items", 0, nullptr};
    host.dispatch(zyr_srv_addkey(1, 7, 1, &key, ptr(text_value("IBM"))));
    ASSERT_NE(t->KeyByName("Items"), nullptr);
    EXPECT_EQ(t->KeyByName("Items")->Value, "IBM");
    EXPECT_EQ(host.fired.back().event, TableEvent::AddKey);
    // PutKey only sends the request. The stored value stays "IBM" until the server's echo arrives,
    // so code that reads the key straight after PutKey still sees the old one.
    ASSERT_TRUE(t->PutKey(1, "MSFT"));
    ASSERT_EQ(host.sent.back().kind, ZYR_SETKEYVALUE);
    // The server echoes the request's body: the stored value changes only then.
    ZYRPacket* echo = zyr_pkt_new(1, static_cast<int>(host.sent.back().body.size()));
    echo->kind = ZYR_SETKEYVALUE;
    std::memcpy(zyr_pkt_body(echo), host.sent.back().body.data(), host.sent.back().body.size());
    EXPECT_EQ(t->KeyByName("Items")->Value, "IBM");
    host.dispatch(echo);
    EXPECT_EQ(t->KeyByName("Items")->Value, "MSFT");
    EXPECT_EQ(host.fired.back().event, TableEvent::SetKeyValue);
    // The event for an unknown table carries the key's number, 9, rather than the table's 70.
    host.dispatch(zyr_srv_addkey(1, 70, 9, &key, ptr(text_value("x"))));
    EXPECT_EQ(host.fired.back().table, nullptr);
    EXPECT_EQ(host.fired.back().id, 9);
    EXPECT_FALSE(host.fired.back().success);
}

TEST_F(Dispatch, CommonOptionsAskTheUserOnlyForTheirRequest) {
    // Sequence 9999 marks the answer to a request the program made by itself, so its options are
    // taken without asking the user. Sequence 5 counts as the user's own request.
    Packet automatic(zyr_srv_getoptions(9999, 0, "opts", nullptr, 0));
    host.side.Dispatch(*automatic);
    EXPECT_TRUE(host.views.asked_options.empty());
    host.dispatch(zyr_srv_getoptions(5, 0, "opts", nullptr, 0));
    EXPECT_EQ(host.views.asked_options, std::vector<std::string>{"opts"});
    EXPECT_TRUE(host.sent.empty()) << "unchanged: nothing sent";
    host.views.change_common_options = true;
    host.views.common_options_answer = "new";
    host.dispatch(zyr_srv_getoptions(5, 0, "opts", nullptr, 0));
    ASSERT_EQ(host.sent_kinds(), std::vector<int>{ZYR_SAVEOPTIONS});
    // The text starts after two leading bytes and ends with a zero byte. The explicit length 4
    // keeps that zero in the expected string, which would otherwise stop at "new".
    EXPECT_EQ(std::string(host.sent[0].body.begin() + 2, host.sent[0].body.end()), std::string("new\0", 4));
}

// The server's texts of tables, columns, options and profiles come in its 8-bit code page
// and are kept as the program's UTF-8, as the code page reads them; the common options go
// back in the code page. (Natively the code page is UTF-8, where a lone 0xC1 byte stands
// for no character.)
TEST_F(Dispatch, ServerTextsAreReadInTheServersCodePage) {
    const std::string raw = "\xC1\xE8\xE4";  // Бид in Windows-1251
    const std::string read = fw::SystemCodePage().ToUtf8(raw);
    // If the code page left these bytes unchanged, the comparisons below would pass without any
    // conversion, so the test stops here.
    ASSERT_NE(read, raw);
    host.dispatch(zyr_srv_addtable(1, 7, ("C" + raw).c_str(), ("N" + raw).c_str(), ("T" + raw).c_str()));
    ASSERT_EQ(host.side.Tables.size(), 1u);
    const comp::TZYRTableDef& t = *host.side.Tables[0];
    EXPECT_EQ(t.TableClass, "C" + read);
    EXPECT_EQ(t.TableName, "N" + read);
    EXPECT_EQ(t.TableCaption, "T" + read);

    host.dispatch(zyr_srv_getoptions(5, 0, ("o=" + raw).c_str(), nullptr, 0));
    EXPECT_EQ(host.views.asked_options, std::vector<std::string>{"o=" + read});
    host.views.change_common_options = true;
    host.views.common_options_answer = "p=" + read;
    host.sent.clear();
    host.dispatch(zyr_srv_getoptions(5, 0, ("o=" + raw).c_str(), nullptr, 0));
    ASSERT_EQ(host.sent_kinds(), std::vector<int>{ZYR_SAVEOPTIONS});
    EXPECT_EQ(std::string(host.sent[0].body.begin() + 2, host.sent[0].body.end()),
              fw::SystemCodePage().FromUtf8("p=" + read) + std::string(1, '\0'));

    const std::string name = "P" + raw;
    // Holds a pointer into name, which must therefore outlive the packet's construction.
    std::vector<const char*> list = {name.c_str()};
    host.dispatch(zyr_srv_profile(4, 5, nullptr, nullptr, list.data(), 1));
    EXPECT_EQ(host.side.ProfileNames, std::vector<std::string>{"P" + read});
    host.dispatch(zyr_srv_profile(1, 1, name.c_str(), nullptr, nullptr, 0));
    EXPECT_EQ(host.side.Profile, "P" + read);
}

// ---- server time ---------------------------------------------------------------------

class ClockRecorder final : public comp::SystemClock {
public:
    ClockRecorder() { previous_ = comp::set_system_clock(this); }
    ~ClockRecorder() override { comp::set_system_clock(previous_); }
    std::vector<fw::DateTime> set;
    std::string refusal;  // what the system answers
    std::string SetLocalTime(fw::DateTime when) override {
        set.push_back(when);
        return refusal;
    }

private:
    comp::SystemClock* previous_;
};

// Adds a Time table with a single time column. time_table must run before time_group, which fills
// table 2 with one record holding a count of seconds since the start of 1970.
struct ServerTime : Dispatch {
    comp::TZYRTableDef* time_table() {
        comp::TZYRTableDef* t = announce(2, "Time", "Time");
        host.dispatch(getoptions(2, {{9, "Time"}}));
        return t;
    }
    void time_group(std::uint32_t seconds) {
        std::vector<Item> items;
        items.push_back(item(1, {int_value(9, seconds)}));
        host.dispatch(group(2, items));
    }
};

TEST_F(ServerTime, OffsetComesOnlyFromAnAppliedTimeRecord) {
    // -1 stands for "no server time", so callers must test for it before using the result as a
    // date.
    EXPECT_EQ(host.side.GetServerTime(), -1);
    time_table();
    // A value left from before, three hours as a fraction of a day, which the first applied record
    // must replace.
    host.side.TimeOffset = 0.125;
    host.now = 25569 + 100.0 + 0.5;  // 1970-04-11 12:00 local
    // The server's clock one hour ahead.
    time_group(static_cast<std::uint32_t>(100 * 86400 + 13 * 3600));
    EXPECT_NEAR(host.side.TimeOffset, 1.0 / 24, 1e-9);
    EXPECT_EQ(host.side.TimeRefreshed, host.now);
    EXPECT_TRUE(host.side.ServerTimeKnown());
    EXPECT_NEAR(host.side.GetServerTime(), host.now + 1.0 / 24, 1e-9);
    EXPECT_EQ(host.side.GetTime(), host.side.GetServerTime());

    // An empty group leaves the offset as it was.
    host.dispatch(group(2, {}));
    EXPECT_NEAR(host.side.TimeOffset, 1.0 / 24, 1e-9);
    // In this state GetServerTime goes back to -1, while GetTime still answers, from the default
    // offset instead of the measured one.
    host.state = 2;
    EXPECT_EQ(host.side.GetServerTime(), -1);
    EXPECT_NEAR(host.side.GetTime(), host.now + comp::TableSide::DefaultTimeOffset(), 1e-9);
}

TEST_F(ServerTime, RefreshIsAskedForAtMostEveryTenMinutes) {
    time_table();
    time_group(100);
    host.sent.clear();
    host.side.GetServerTime();
    // 599 seconds is just inside the ten minutes and sends nothing; two more make 601. Of the two
    // calls that follow only the first sends a request, so asking must itself restart the
    // interval.
    host.now += 599.0 / 86400;
    host.side.GetServerTime();
    EXPECT_TRUE(host.sent.empty());
    host.now += 2.0 / 86400;
    host.side.GetServerTime();
    host.side.GetServerTime();
    EXPECT_EQ(host.sent_kinds(), std::vector<int>{ZYR_GETITEMS});
}

// The offset is split at the nearest whole hour: the hours stay as the offset and the rest moves
// the clock. An offset of 3 h less 5 min keeps 3 h and sets the clock back 5 min; exactly half an
// hour rounds up to 1 h and moves it back 30 min.
TEST_F(ServerTime, SyncronizeKeepsWholeHoursAndSetsTheClockByTheRest) {
    ClockRecorder clock;
    time_table();
    host.side.SyncronizeTime();
    EXPECT_TRUE(clock.set.empty()) << "no server time in this session yet";
    time_group(100);
    struct Case {
        double offset;
        double hours;
        double moved;
        bool keepalive_off;
    } cases[] = {
        {2.0 / 24 + 30.0 / 86400, 2, 30.0 / 86400, false},
        {3.0 / 24 - 5.0 / 1440, 3, -5.0 / 1440, true},
        {0.5 / 24, 1, -0.5 / 24, true},
    };
    for (const Case& c : cases) {
        clock.set.clear();
        host.keepalive.clear();
        host.side.TimeOffset = c.offset;
        host.side.SyncronizeTime();
        ASSERT_EQ(clock.set.size(), 1u);
        EXPECT_NEAR(clock.set[0] - host.now, c.moved, 1e-9);
        EXPECT_NEAR(host.side.TimeOffset, c.hours / 24, 1e-12);
        // A move of 30 seconds leaves the keepalive alone. Moves of 5 and 30 minutes switch it off
        // with 0 before the clock is set and then put back 60000.
        EXPECT_EQ(host.keepalive, (c.keepalive_off ? std::vector<int>{0, 60000} : std::vector<int>{}));
        EXPECT_EQ(host.side.TimeRefreshed, host.now) << "a fresh time table is asked for";
    }
    // Closing the tables also ends the validity of the server time, although TimeOffset had a
    // value a moment ago.
    host.side.CloseAllTables();
    clock.set.clear();
    host.side.SyncronizeTime();
    EXPECT_TRUE(clock.set.empty()) << "a new session waits for its own server time";
}

TEST_F(ServerTime, AClockTheSystemWillNotSetIsLoggedAndTheOffsetStillLosesItsRest) {
    ClockRecorder clock;
    time_table();
    time_group(100);
    host.log.clear();
    host.side.TimeOffset = 1.0 / 24 + 2.0 / 1440;
    host.side.SyncronizeTime();
    EXPECT_EQ(clock.set.size(), 1u);
    EXPECT_TRUE(host.log.empty()) << "a clock set says nothing";
    clock.refusal = "error 1314: A required privilege is not held by the client.";
    host.side.TimeOffset = 1.0 / 24 + 2.0 / 1440;
    host.side.SyncronizeTime();
    EXPECT_EQ(host.log, std::vector<std::string>{
                            "The PC clock was not set: error 1314: A required privilege is not held by the client."});
    EXPECT_NEAR(host.side.TimeOffset, 1.0 / 24, 1e-12);
    // Both attempts moved by two minutes and each gave the pair 0, 60000, so the keepalive is
    // restored even when the system refuses the new time.
    EXPECT_EQ(host.keepalive, (std::vector<int>{0, 60000, 0, 60000}));
}

TEST_F(ServerTime, FatalServerMessageLogsOut) {
    comp::TZYRTableDef* t = announce(6, "Messages", "Messages");
    EXPECT_EQ(host.side.MessagesTable, t);
    host.dispatch(getoptions(6, {{11, "Level"}}));
    for (const char* level : {"1", "0", "PANIC", "panic"}) {
        std::vector<Item> items;
        items.push_back(item(1, {text_value(level)}));
        // Every message reuses record id 1, so the previous one is removed first and each check
        // sees a table holding only the current level.
        t->DataSet()->EmptyTable();
        host.dispatch(group(6, items));
        host.side.CheckLastMessage(t);
    }
    // Only the total is checked: two of the four levels lead to a logout.
    EXPECT_EQ(host.logouts, 2);
}

// ---- details and profiles --------------------------------------------------------------

TEST_F(Dispatch, DetailsOpenAWindowOrAnHtmlFileOfItsOwn) {
    // The random seed and the fixture's address keep the folder apart from those of other runs on
    // the same machine.
    auto folder = std::filesystem::temp_directory_path() / ("dorv-details-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder);
    host.views.temp_folder = folder.string() + "/";
    quotes();
    host.dispatch(zyr_srv_itemdetails(1, 7, 10, ptr(text_value("plain news"))));
    EXPECT_EQ(host.views.details, std::vector<std::string>{"10:plain news"});
    for (int i = 0; i < 2; ++i)
        host.dispatch(zyr_srv_itemdetails(1, 7, 10, ptr(text_value("  <HTML><body>x</body></html>"))));
    ASSERT_EQ(host.views.html_files.size(), 2u);
    EXPECT_NE(host.views.html_files[0], host.views.html_files[1]) << "two answers, two files";
    // Each stream closes at the end of its pass, so no file is still open when the folder is
    // removed, which Windows would refuse.
    for (const auto& path : host.views.html_files) {
        std::ifstream in(path, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Marked for the browser's Internet zone: the page is the server's, not the machine's.
        EXPECT_EQ(content, "<!-- saved from url=(0014)about:internet -->\r\n  <HTML><body>x</body></html>");
    }
    host.before_details = [](comp::TZYRTableDef*, int, const std::string&) { return false; };
    EXPECT_FALSE(host.dispatch(zyr_srv_itemdetails(1, 7, 10, ptr(text_value("x")))).Success);
    EXPECT_FALSE(host.dispatch(zyr_srv_itemdetails(1, 70, 10, ptr(text_value("x")))).Success);
    EXPECT_EQ(host.views.details.size(), 1u);
    std::filesystem::remove_all(folder);
}

TEST_F(Dispatch, ProfileAnswersKeepTheListInStep) {
    auto names = [](std::initializer_list<const char*> n) {
        std::vector<const char*> v(n);
        return v;
    };
    auto list = names({"A", "B"});
    // The automatic answer, sequence 9999, opens the profiles with resume true; the answer with
    // sequence 4 opens them with false.
    Packet automatic(zyr_srv_profile(9999, 5, nullptr, nullptr, list.data(), 2));
    host.side.Dispatch(*automatic);
    EXPECT_EQ(host.side.ProfileNames, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(host.login_form_released, 1);
    host.dispatch(zyr_srv_profile(4, 5, nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(host.side.ProfileNames.empty());
    EXPECT_EQ(host.views.opened_with_resume, (std::vector<bool>{true, false}));

    host.dispatch(zyr_srv_profile(1, 1, "Main", nullptr, nullptr, 0));
    // Names are compared without regard to case. The list keeps the first spelling, "Main", and
    // gains no duplicate, while Profile takes the latest one, "main".
    host.dispatch(zyr_srv_profile(1, 1, "main", nullptr, nullptr, 0));
    EXPECT_EQ(host.side.Profile, "main");
    EXPECT_EQ(host.side.ProfileNames, std::vector<std::string>{"Main"});
    EXPECT_EQ(host.views.defaults, (std::vector<std::string>{"Main", "main"}));
    // Action 3 renames: "main" finds "Main" in the list and replaces it with "Second", but the
    // current profile keeps its old name.
    host.dispatch(zyr_srv_profile(1, 3, "main", "Second", nullptr, 0));
    EXPECT_EQ(host.side.ProfileNames, std::vector<std::string>{"Second"});
    EXPECT_EQ(host.side.Profile, "main");
    host.dispatch(zyr_srv_profile(1, 1, "Other", nullptr, nullptr, 0));
    host.dispatch(zyr_srv_profile(1, 2, "Second", nullptr, nullptr, 0));
    EXPECT_EQ(host.side.Profile, "Other") << "a deleted profile never becomes the current one";
    // Action 2 deletes. "other" matches the current "Other" despite the case, so Profile is
    // emptied along with the list.
    host.dispatch(zyr_srv_profile(1, 2, "other", nullptr, nullptr, 0));
    EXPECT_EQ(host.side.Profile, "");
    EXPECT_TRUE(host.side.ProfileNames.empty());

    host.side.ListProfiles(true);
    ASSERT_EQ(host.sent.size(), 1u);
    // The listing goes out under 9999, the number by which its answer is later recognised as
    // automatic, rather than under the next ordinary sequence number.
    EXPECT_EQ(host.sent[0].sequence, 9999);
    EXPECT_EQ(host.seq, 2) << "PacketSeq still advances";
}

}  // namespace
