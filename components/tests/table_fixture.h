// Shared pieces of the table tests: a connection that records what a table definition
// sends and logs, a message-box recorder, and builders of server packets made with the
// runtime's own server-side builders (so the layouts are the runtime's, not the test's).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/table_def.h"
#include "fw/message_box.h"
#include "fw/testing/box_recorder.h"
#include "zyr/packet.h"
#include "zyr/packet_values.h"
#include "../../runtime/tests/zyr_test_support.h"

namespace tabletest {

using fw::testing::BoxRecorder;

// How long a test waits for a round trip to the test server: a passing test never waits it
// out, and a sanitizer build on a loaded machine needs many times a plain one's time.
inline constexpr std::chrono::milliseconds kServerWait{zyr_test::kWaitMs};

// One sent packet, copied out field by field. The copy has to own its bytes, because the packet
// itself is freed as soon as it has been recorded and tests read the body long after that.
struct Sent {
    int kind;
    std::int16_t sequence;
    std::vector<std::uint8_t> body;
};

// Answers the table definition from plain public fields, so a test changes the connection's
// behaviour by assigning to a field at any point, even between two calls on the same table.
class FakeConnection : public comp::TableConnection {
public:
    int state = 3;
    std::int16_t seq = 1;
    bool check_duplicates = false;
    std::string app_reg_entry = "Software\\DorvTests\\Tables";
    std::vector<Sent> sent;
    std::vector<std::string> log;
    // Borrowed pointers: the tables belong to the tests. DeleteTable removes every entry equal to
    // the given address, so a table registered twice disappears with one call.
    std::vector<comp::TZYRTableDef*> tables;
    fw::DataSet* messages = nullptr;
    int new_messages = 0;

    int ConnectionState() const override { return state; }
    // Hands out the present number and then advances, so the first packet of a fresh connection
    // carries 1 and the next one 2.
    std::int16_t TakePacketSeq() override { return seq++; }
    // Takes ownership of the packet: its body is copied first and the packet freed afterwards, so
    // a caller must not touch it again. A null packet is ignored and leaves no entry in sent.
    void SendAndReport(ZYRPacket* packet) override {
        if (packet == nullptr) return;
        const std::uint8_t* body = zyr_pkt_body_const(packet);
        sent.push_back({packet->kind, packet->sequence, {body, body + zyr_pkt_body_size(packet)}});
        zyr_pkt_free(packet);
    }
    void WriteToLog(const std::string& line) override { log.push_back(line); }
    bool CheckDuplicates() const override { return check_duplicates; }
    std::string AppRegEntry() const override { return app_reg_entry; }
    void AddTable(comp::TZYRTableDef& t) override { tables.push_back(&t); }
    void DeleteTable(comp::TZYRTableDef& t) override { std::erase(tables, &t); }
    fw::DataSet* MessagesData() override { return messages; }
    void NewMessageReceived() override { ++new_messages; }
    std::optional<std::intptr_t> handle;  // of the socket record; none: no record
    std::optional<std::intptr_t> SocketHandle() const override { return handle; }

    // Matches from position 0 only, so text found later in a line does not count. An empty prefix
    // matches any line, and the answer is then true as soon as something has been logged.
    bool logged(const std::string& prefix) const {
        for (const auto& l : log)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// Owns a ZYRValue.
struct Value {
    ZYRValue v{};
    explicit Value(int type) { zyr_val_init(&v, type); }
    ~Value() { zyr_val_clear(&v); }
    // The destructor clears v, so copying the struct member by member would leave two objects
    // clearing the same contents. The copy goes through zyr_val_copy instead, into a v that its
    // initializer has already zeroed. This constructor is also what lets braced lists of values
    // fill a std::vector<Value>.
    Value(const Value& o) { zyr_val_copy(&v, &o.v); }
    // Assignment would have to clear the value already held before taking another; no test needs
    // it, so it is ruled out at compile time.
    Value& operator=(const Value&) = delete;
};
// The value of a temporary, for one call.
inline const ZYRValue* ptr(const Value& v) { return &v.v; }
inline Value text_value(const char* s) { Value v(ZYRTYPE_STRING); zyr_val_set_text(&v.v, s); return v; }
// Chooses the setter that fits the type's width; a type not named here goes through the 32-bit
// setter. The casts keep just the low bits, so 300 given for ZYRTYPE_BYTE is stored as 44 (300 -
// 256).
inline Value int_value(int type, std::int64_t x) {
    Value v(type);
    if (type == ZYRTYPE_INT64 || type == ZYRTYPE_TIME64) zyr_val_set_int64(&v.v, x);
    else if (type == ZYRTYPE_SHORT) zyr_val_set_short(&v.v, static_cast<std::int16_t>(x));
    else if (type == ZYRTYPE_BYTE || type == ZYRTYPE_BOOL) zyr_val_set_byte(&v.v, static_cast<std::uint8_t>(x));
    else zyr_val_set_int(&v.v, static_cast<std::int32_t>(x));
    return v;
}
inline Value double_value(double x) { Value v(ZYRTYPE_DOUBLE); zyr_val_set_double(&v.v, x); return v; }

// One column as a test writes it down, ready for brace initialization with the trailing parts left
// out. An empty caption makes structure() send the name as caption, and enum_type 0 means that the
// column has no enumeration and its labels are ignored.
struct Column {
    int type;
    std::string name;
    int flags = 0;
    std::string caption = "";
    // enumeration: base type and labels with their codes
    int enum_type = 0;
    // Each pair is code first, then label: {2, "Sell"} sends code 2 with the text Sell.
    std::vector<std::pair<int, std::string>> labels = {};
};

// The body of a ZYR_GETOPTIONS answer after its table id: what CreateStructure reads.
inline std::vector<std::uint8_t> structure(const std::vector<Column>& columns, const char* params = "") {
    std::vector<ZYRFieldDescription> descs;
    // The descriptions hold raw pointers into codes, values and enums, so these are given their
    // full size before the loop. Growing enums inside it could move the elements and leave
    // d.enumeration pointing at freed memory.
    std::vector<std::vector<std::int32_t>> codes(columns.size());
    std::vector<std::vector<ZYRValue>> values(columns.size());
    std::vector<ZYREnumeration> enums(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        // Name and caption are borrowed from the caller's columns, not copied here; columns
        // outlives the builder call below, which is as long as the pointers are needed.
        ZYRFieldDescription d{c.type, c.name.c_str(), c.caption.empty() ? c.name.c_str() : c.caption.c_str(), c.flags,
                              nullptr};
        if (c.enum_type != 0) {
            for (const auto& [code, label] : c.labels) {
                codes[i].push_back(code);
                ZYRValue v{};
                zyr_val_init(&v, c.enum_type);
                // An enumeration with another base type takes its value from the label's digits,
                // so the label must start with a number: "12" gives 12, while "Buy" makes
                // std::stoi throw.
                if (c.enum_type == ZYRTYPE_STRING) zyr_val_set_text(&v, label.c_str());
                else zyr_val_set_int(&v, std::stoi(label));
                values[i].push_back(v);
            }
            // The inner data pointers are taken after the label loop has ended, since a further
            // push_back could reallocate the arrays they point to.
            enums[i] = {c.enum_type, static_cast<int>(c.labels.size()), codes[i].data(), values[i].data()};
            d.enumeration = &enums[i];
        }
        descs.push_back(d);
    }
    ZYRPacket* p = zyr_srv_getoptions(1, 5, params, descs.data(), static_cast<int>(descs.size()));
    // The values may be cleared only once the packet has been built, because the enumerations
    // point at them until then.
    for (auto& vs : values)
        for (auto& v : vs) zyr_val_clear(&v);
    const std::uint8_t* body = zyr_pkt_body_const(p);
    // Leaves out the two bytes of the table id, so the result starts where CreateStructure starts
    // reading.
    std::vector<std::uint8_t> out(body + 2, body + zyr_pkt_body_size(p));
    zyr_pkt_free(p);
    return out;
}

// Lets std::unique_ptr release an item with the runtime's own free function rather than with
// delete.
struct ItemDeleter {
    void operator()(ZYRItem* item) const { zyr_item_free(item); }
};
using Item = std::unique_ptr<ZYRItem, ItemDeleter>;
// Builds an item with exactly as many values as are passed, in field order and without the id
// column, which travels as the item's id.
inline Item item(std::uint32_t id, const std::vector<Value>& values) {
    Item it(zyr_item_new(id, static_cast<int>(values.size())));
    for (size_t i = 0; i < values.size(); ++i) {
        // Clears what the new item holds in this place before the copy overwrites it, so nothing
        // it may own is lost.
        zyr_val_clear(zyr_item_value(it.get(), static_cast<int>(i)));
        zyr_val_copy(zyr_item_value(it.get(), static_cast<int>(i)), &values[i].v);
    }
    return it;
}

// A server packet's body.
inline std::vector<std::uint8_t> body_of(ZYRPacket* p) {
    const std::uint8_t* b = zyr_pkt_body_const(p);
    std::vector<std::uint8_t> out(b, b + zyr_pkt_body_size(p));
    zyr_pkt_free(p);
    return out;
}

// The records part (count, then id + values each) of an item group of these items.
inline std::vector<std::uint8_t> group_records(const std::vector<Item>& items, int* count = nullptr) {
    // A list of borrowed pointers, as the builder wants; the items stay owned by the caller's
    // vector.
    std::vector<const ZYRItem*> list;
    for (const auto& i : items) list.push_back(i.get());
    auto body = body_of(zyr_srv_additemgroup(1, 5, 0, 0, 0, list.data(), static_cast<int>(list.size()), nullptr));
    std::int16_t n;
    // The count lies behind the two-byte table id and the records follow it, hence offsets 2 and
    // 4. Copying the bytes avoids a cast to an int16 pointer and reads the number in the host's
    // byte order.
    std::memcpy(&n, body.data() + 2, 2);
    if (count != nullptr) *count = n;
    return {body.begin() + 4, body.end()};
}

// The values of one record as ZYR_ADDITEMBYTABLE carries them (after table and id).
inline std::vector<std::uint8_t> record_values(const Item& it) {
    auto body = body_of(zyr_srv_additembytable(1, 5, it.get(), nullptr));
    // Skips six bytes, the two of the table id and the four of the record id, because AddRecord
    // receives the id as a separate argument.
    return {body.begin() + 6, body.end()};
}

// The pairs of a ZYR_UPDATEITEMPART for the listed 0-based columns.
inline std::vector<std::uint8_t> part_values(const Item& it, std::vector<int> columns) {
    // The builder expects the number of columns in front of the list, so {0, 2} becomes {2, 0, 2}.
    // The vector is a by-value parameter, so the caller's list stays as it was.
    columns.insert(columns.begin(), static_cast<int>(columns.size()));
    auto body = body_of(zyr_srv_updateitempart(1, 5, it.get(), columns.data(), nullptr));
    return {body.begin() + 6, body.end()};
}

}  // namespace tabletest

#include "components/table_side.h"

namespace tabletest {

struct PacketDeleter {
    void operator()(ZYRPacket* p) const { zyr_pkt_free(p); }
};
using Packet = std::unique_ptr<ZYRPacket, PacketDeleter>;

// One After notification with its arguments. The table pointer is borrowed and serves for
// comparison; the table may be gone by the time a test looks at the entry.
struct Fired {
    comp::TableEvent event;
    comp::TZYRTableDef* table;
    int id;
    bool success;
};

// Views that record what they were asked to show.
class RecordingViews : public comp::TableViews {
public:
    std::string common_options_answer;
    bool change_common_options = false;
    std::vector<std::string> asked_options, details, html_files;
    std::vector<bool> opened_with_resume;
    std::vector<std::string> defaults;
    std::string temp_folder;
    // Records the text offered for editing and then plays the user: with change_common_options set
    // it returns the prepared answer, otherwise the same text, as if nothing had been edited.
    std::string EditCommonOptions(const std::string&, const std::string& text) override {
        asked_options.push_back(text);
        return change_common_options ? common_options_answer : text;
    }
    void ShowDetails(std::int32_t id, const std::string& text) override {
        // Stored as id and text in one string, so showing "abc" for record 7 is recorded as
        // "7:abc".
        details.push_back(std::to_string(id) + ":" + text);
    }
    void ShowHtmlDetails(std::int32_t, const std::string& path) override { html_files.push_back(path); }
    std::string TempFolder() override { return temp_folder; }
    void OpenProfiles(const std::vector<std::string>&, const std::string&, bool resume) override {
        opened_with_resume.push_back(resume);
    }
    void DefaultProfileChanged(const std::string& profile) override { defaults.push_back(profile); }
    int released_profiles = 0;
    void ReleaseProfiles() override { ++released_profiles; }
};

// A connection for the table side: settings in fields, events recorded; the state is
// the side's own.
class FakeHost : public comp::TableHost {
public:
    // The side receives a reference to a host that is still being constructed. TimeOffset is set
    // to zero so that times in tests are not shifted.
    FakeHost() : side(*this) { side.TimeOffset = 0; }
    int state = 3;
    std::int16_t seq = 1;
    // A sequence number for the next packet alone; 0 means none is forced, so 0 itself cannot be
    // forced.
    int forced_seq = 0;
    std::vector<Sent> sent;
    std::vector<std::string> log;
    fw::DateTime now = 45000.5;
    std::vector<std::string> table_classes;
    bool accept_listed = false, auto_structure = true, auto_items = true, disable_fast = false;
    std::vector<Fired> fired;
    std::vector<int> keepalive;  // the keepalive time-outs set, 0 while paused
    int logouts = 0, login_form_released = 0;
    // While this function or before_details is empty, the matching Before call answers true and
    // the action goes ahead. A test sets one to veto an action or to look at the state just before
    // it.
    std::function<bool(comp::TableEvent, comp::TZYRTableDef*, int)> before;
    std::function<bool(comp::TZYRTableDef*, int, const std::string&)> before_details;
    RecordingViews views;
    // Members are destroyed in reverse order, so the side goes first, while the log, the views and
    // the lists it may still call into exist. Moving it up would break that.
    comp::TableSide side;  // last: it refers to the members above

    int ConnectionState() const override { return state; }
    std::int16_t TakePacketSeq() override { return seq++; }
    void SendAndReport(ZYRPacket* packet) override {
        if (packet == nullptr) return;
        const std::uint8_t* body = zyr_pkt_body_const(packet);
        sent.push_back({packet->kind, forced_seq != 0 ? static_cast<std::int16_t>(forced_seq) : packet->sequence,
                        {body, body + zyr_pkt_body_size(packet)}});
        // Used up by this packet: after ForceSequence(9) the next entry in sent shows 9, and the
        // one after it its own packet's number.
        forced_seq = 0;
        zyr_pkt_free(packet);
    }
    void WriteToLog(const std::string& line) override { log.push_back(line); }
    bool AutoRequestItems() const override { return auto_items; }
    void AddTable(comp::TZYRTableDef& t) override { side.AddTable(&t); }
    void DeleteTable(comp::TZYRTableDef& t) override { side.DeleteTableFromList(&t); }
    comp::TableSettings Settings() const override { return {table_classes, accept_listed, auto_structure, disable_fast}; }
    fw::DateTime Now() const override { return now; }
    bool Before(comp::TableEvent e, comp::TZYRTableDef* t, int id) override { return before ? before(e, t, id) : true; }
    void After(comp::TableEvent e, comp::TZYRTableDef* t, int id, bool success) override {
        fired.push_back({e, t, id, success});
    }
    bool BeforeItemDetails(comp::TZYRTableDef* t, int id, const std::string& text) override {
        return before_details ? before_details(t, id, text) : true;
    }
    void EndSession() override { ++logouts; }
    void PauseKeepalive(bool paused) override { keepalive.push_back(paused ? 0 : 60000); }
    void ReleaseLoginForm() override { ++login_form_released; }
    void ForceSequence(int s) override { forced_seq = s; }
    comp::TableViews& Views() override { return views; }

    // Takes ownership of the packet and frees it on return, even when Dispatch throws. The packet
    // is dereferenced without a check, so it must not be null.
    comp::TablePacketOutcome dispatch(ZYRPacket* packet) {
        Packet p(packet);
        return side.Dispatch(*p);
    }
    std::vector<int> sent_kinds() const {
        std::vector<int> kinds;
        for (const auto& s : sent) kinds.push_back(s.kind);
        return kinds;
    }
};

}  // namespace tabletest
