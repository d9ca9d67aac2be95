/*
 * Keeps an in-memory set of tables and answers a test server's table, key, option and profile
 * requests from it. Model data is held as text; each answer converts it to typed wire values by
 * the column's description, and values in requests are turned back into text before they are
 * stored. install hooks answer into a TestServer as a rule for each request kind it handles, so
 * answer runs on the server's handler threads, while the push methods change the model first and
 * then send the change to logged-in clients. One mutex guards the tables, the profiles and the
 * common options. Callbacks of a table run with that mutex held, so they must not call back into
 * the model's locking methods.
 */
#include "zyrtest/table_model.h"

#include <string.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "zyr/byteorder.h"
#include "zyr/decimal.h"

namespace zyrtest {
namespace {

// A column with labels travels as a short holding the code, whatever type it declares. Its labels
// go out separately, in the enumeration that Descriptions builds.
int wire_type(const ModelColumn& c) { return c.labels.empty() ? c.type : ZYRTYPE_SHORT; }

// A value of the column's wire type from the model's text.
void set_value(ZYRValue* v, const ModelColumn& c, const std::string& text) {
    const int type = wire_type(c);
    zyr_val_init(v, type);
    auto number = [&] {
        if (text.empty()) return 0LL;
        // The common plain number without the C library's locale; anything else as stoll reads it.
        long long value = 0;
        // from_chars must consume the whole text to count. "42" is taken here; "+42" or " 42"
        // fails and goes to stoll, which accepts a sign and leading blanks. "12abc" stops early
        // here and stoll then reads it as 12.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size()) return value;
        return std::stoll(text);
    };
    switch (type) {
        // Exactly "1" and "True" are true; other text, "true" included, is false.
        case ZYRTYPE_BOOL: zyr_val_set_byte(v, text == "1" || text == "True" ? 1 : 0); break;
        // The casts in these cases narrow without a range check: "300" in a byte column becomes
        // 300 - 256 = 44.
        case ZYRTYPE_BYTE: zyr_val_set_byte(v, uint8_t(number())); break;
        case ZYRTYPE_SHORT: zyr_val_set_short(v, int16_t(number())); break;
        case ZYRTYPE_INT:
        case ZYRTYPE_TIME: zyr_val_set_int(v, int32_t(number())); break;
        case ZYRTYPE_INT64:
        case ZYRTYPE_TIME64: zyr_val_set_int64(v, number()); break;
        case ZYRTYPE_DOUBLE: zyr_val_set_double(v, text.empty() ? 0 : std::stod(text)); break;
        case ZYRTYPE_MONEY: zyr_val_set_money(v, zyr_money_from_double(text.empty() ? 0 : std::stod(text))); break;
        case ZYRTYPE_DECIMAL: zyr_val_set_decimal(v, text.empty() ? 0 : dec32_from_double(std::stod(text), 4)); break;
        case ZYRTYPE_STRING: zyr_val_set_text(v, text.c_str()); break;
        case ZYRTYPE_WSTRING: {
            // Each byte of the text becomes one wide unit, with no UTF-8 decoding, so plain ASCII
            // is what survives unchanged. The zero pushed next ends the text, because the setter
            // is given no length.
            std::vector<zyr_wchar> units(text.begin(), text.end());
            units.push_back(0);
            zyr_val_set_wtext(v, units.data());
            break;
        }
        default: break;
    }
}

// The model's text of a received value.
std::string value_text(const ZYRValue& v) {
    switch (v.type) {
        case ZYRTYPE_BOOL: return zyr_val_get_int(&v) ? "1" : "0";
        case ZYRTYPE_DOUBLE: {
            char buf[64];
            // Fifteen significant digits keep short decimals short: 0.1 is stored as "0.1" and not
            // as 0.10000000000000001.
            snprintf(buf, sizeof buf, "%.15g", zyr_val_get_double(&v));
            return buf;
        }
        case ZYRTYPE_MONEY: {
            char buf[64];
            // Four decimals are written even when they are zero, so 1.5 is stored as "1.5000".
            // Code comparing model text has to expect that form.
            snprintf(buf, sizeof buf, "%.4f", zyr_money_to_double(zyr_val_get_money(&v)));
            return buf;
        }
        case ZYRTYPE_STRING: return static_cast<const char*>(zyr_val_cdata(&v));
        case ZYRTYPE_WSTRING: {
            // The duplicate belongs to this function and is released with free. The returned
            // string is built before t is destroyed, so the pointer is still good when it is
            // copied.
            std::unique_ptr<char, void (*)(void*)> t(zyr_val_wtext_dup(&v), free);
            return t ? t.get() : "";
        }
        case ZYRTYPE_DECIMAL: {
            char buf[64] = {};
            dec32_format(zyr_val_get_decimal(&v), buf);
            return buf;
        }
        // The remaining types, among them the short codes of labelled columns, are written as
        // plain decimal integers.
        default: return std::to_string(zyr_val_get_int64(&v));
    }
}

struct ItemFree {
    void operator()(ZYRItem* i) const { zyr_item_free(i); }
};
using Item = std::unique_ptr<ZYRItem, ItemFree>;

// Builds an item with one value per column of the table, whatever the length of values: missing
// trailing values are set from empty text, and surplus ones are ignored. The value is cleared
// before set_value because set_value initialises it anew.
Item make_item(const ModelTable& t, uint32_t id, const std::vector<std::string>& values) {
    Item item(zyr_item_new(id, int(t.columns.size())));
    for (size_t k = 0; k < t.columns.size(); ++k) {
        ZYRValue* v = zyr_item_value(item.get(), int(k));
        zyr_val_clear(v);
        set_value(v, t.columns[k], k < values.size() ? values[k] : std::string());
    }
    return item;
}

// Column descriptions with their enumerations, alive as long as this object.
struct Descriptions {
    std::vector<ZYRFieldDescription> fields;
    std::vector<std::vector<int32_t>> codes;
    std::vector<std::vector<ZYRValue>> values;
    std::vector<ZYREnumeration> enums;
    explicit Descriptions(const std::vector<const ModelColumn*>& columns)
        : codes(columns.size()), values(columns.size()), enums(columns.size()) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const ModelColumn& c = *columns[i];
            ZYRFieldDescription d{c.type, c.name.c_str(), c.name.c_str(), c.flags, nullptr};
            if (!c.labels.empty()) {
                for (const auto& [code, label] : c.labels) {
                    codes[i].push_back(code);
                    ZYRValue v{};
                    zyr_val_init(&v, ZYRTYPE_STRING);
                    zyr_val_set_text(&v, label.c_str());
                    values[i].push_back(v);
                }
                // The data pointers are taken after the label loop has finished, since each
                // push_back in it may move the arrays. Codes and label texts match by index.
                enums[i] = {ZYRTYPE_STRING, int(c.labels.size()), codes[i].data(), values[i].data()};
                d.enumeration = &enums[i];
            }
            fields.push_back(d);
        }
    }
    ~Descriptions() {
        // The label values were made with zyr_val_set_text and may own heap text, which the
        // vectors' own destructors would not release.
        for (auto& vs : values)
            for (auto& v : vs) zyr_val_clear(&v);
    }
};

// Reads one value of the column from the request reader; false when it does not fit.
bool read_value(ZYRPacketBuffer* r, const ModelColumn& c, std::string* text) {
    ZYRValue v{};
    zyr_val_init(&v, wire_type(c));
    const int left = int(r->end - r->cursor);
    const int size = zyr_val_wire_size(v.type, r->cursor, left, r->order);
    // The order of the tests matters: the size worked out from the bytes must be positive and fit
    // in what is left before the value is decoded. If a value needs 8 bytes and 5 are left, it is
    // refused.
    bool ok = size > 0 && size <= left && zyr_val_from_wire(&v, r->cursor, left, r->order);
    if (ok) {
        *text = value_text(v);
        pktbuf_seek_read(r, size, 1);
    }
    zyr_val_clear(&v);
    return ok;
}

struct ReaderFree {
    void operator()(ZYRPacketBuffer* b) const { pktbuf_free(b); }
};

}  // namespace

ModelRecords::ModelRecords(const std::vector<ModelColumn>& columns)
    : columns_(columns.size()), stride_(sizeof(ZYRItem) + sizeof(ZYRValue) * columns.size()), blank_(stride_) {
    // A new record copies this one: initialised values hold no heap data.
    auto* item = reinterpret_cast<ZYRItem*>(blank_.data());
    item->count = int16_t(columns.size());
    // The template's values get their wire types here, so code filling a record from add can set
    // the values without initialising them.
    for (size_t k = 0; k < columns.size(); ++k) zyr_val_init(zyr_item_value(item, int(k)), wire_type(columns[k]));
}

ModelRecords::~ModelRecords() {
    // Texts above 8 bytes live on the heap.
    for (size_t r = 0; r < count_; ++r) {
        ZYRValue* values = reinterpret_cast<ZYRValue*>(block_.data() + r * stride_ + sizeof(ZYRItem));
        for (size_t k = 0; k < columns_; ++k) zyr_val_clear(&values[k]);
    }
}

// The argument counts records, not bytes. Reserving enough up front avoids moving the block during
// add.
void ModelRecords::reserve(size_t records) { block_.reserve(records * stride_); }

// Appends a copy of the blank record and returns its first value; the others follow it in column
// order. The pointer holds until the next add, which may move the block.
ZYRValue* ModelRecords::add(uint32_t id) {
    // Values are plain bytes (a heap text's pointer among them): the block may move.
    unsigned char* record = &*block_.insert(block_.end(), blank_.begin(), blank_.end());
    ++count_;
    reinterpret_cast<ZYRItem*>(record)->id = id;
    return reinterpret_cast<ZYRValue*>(record + sizeof(ZYRItem));
}

// Collects the item pointers in the order of the add calls. They point into block_, so take the
// list after the last add and use it while this object lives.
std::vector<const ZYRItem*> ModelRecords::items() const {
    std::vector<const ZYRItem*> list(count_);
    for (size_t r = 0; r < count_; ++r) list[r] = reinterpret_cast<const ZYRItem*>(block_.data() + r * stride_);
    return list;
}

void TableModel::add_table(ModelTable table) {
    std::lock_guard<std::mutex> lock(mutex_);
    tables_.push_back(std::move(table));
}

bool TableModel::leave_out(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::erase_if(tables_, [&](const ModelTable& t) { return t.name == name; }) > 0;
}

void TableModel::set_common_options(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    common_options_ = std::move(text);
}

void TableModel::set_profiles(std::vector<std::string> names) {
    std::lock_guard<std::mutex> lock(mutex_);
    profiles_ = std::move(names);
}

// Takes no lock itself: the caller must hold mutex_. The pointer may be used only while the lock
// is held, because add_table and leave_out can move or remove tables.
ModelTable* TableModel::find(int16_t id) {
    for (auto& t : tables_)
        if (t.id == id) return &t;
    return nullptr;
}

const ModelTable* TableModel::find(int16_t id) const {
    for (const auto& t : tables_)
        if (t.id == id) return &t;
    return nullptr;
}

// Returns a copy, so the caller can use it after the lock is released. An unknown table and an
// unknown record both give an empty vector; has_record tells a missing record from one without
// values.
std::vector<std::string> TableModel::record(int16_t table, uint32_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const ModelTable* t = find(table);
    if (!t) return {};
    auto it = t->records.find(id);
    return it == t->records.end() ? std::vector<std::string>{} : it->second;
}

bool TableModel::has_record(int16_t table, uint32_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const ModelTable* t = find(table);
    return t && t->records.count(id) != 0;
}

std::string TableModel::key_value(int16_t table, int key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const ModelTable* t = find(table);
    if (t)
        for (const auto& k : t->keys)
            if (k.id == key) return k.value;
    return {};
}

std::string TableModel::common_options() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return common_options_;
}

std::vector<std::string> TableModel::profiles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return profiles_;
}

// The rules capture this, so the model must outlive their use by the server. Rules of one kind are
// used from the front of a queue, so a rule set for the same kind before this call is taken first.
void TableModel::install(TestServer& server) {
    for (uint8_t kind : {ZYR_GETTABLES, ZYR_GETOPTIONS, ZYR_SAVEOPTIONS, ZYR_GETKEYS, ZYR_GETITEMS, ZYR_SETKEYVALUE, ZYR_ADDITEMBYTABLE,
                         ZYR_UPDATEITEMBYTABLE, ZYR_UPDATEITEMPART, ZYR_DELETEITEMBYTABLE, ZYR_ITEMDETAILS, ZYR_PROFILE}) {
        Rule rule;
        rule.answer = [this](const ZYRPacket& request) { return answer(request); };
        server.set_rule(kind, std::move(rule));
    }
}

// Builds an item group for the table named in the request, but from the records passed in instead
// of the model's own. It reads the table id and the limit in the order a ZYR_GETITEMS request
// carries them. Returns null when there is no reader or the table is unknown.
ZYRPacket* TableModel::group(const ZYRPacket& request,
                              const std::vector<std::pair<uint32_t, std::vector<std::string>>>& records) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<ZYRPacketBuffer, ReaderFree> reader(zyr_pkt_reader(&request));
    if (!reader) return nullptr;
    const int16_t id = pktbuf_get_i16(reader.get());
    const int16_t limit = pktbuf_get_i16(reader.get());
    const ModelTable* t = find(id);
    if (!t) return nullptr;
    std::vector<Item> items;
    std::vector<const ZYRItem*> list;
    for (const auto& [rid, values] : records) items.push_back(make_item(*t, rid, values));
    // The list is made in a second pass from items, which owns the records and must stay alive
    // until the packet is built.
    for (const Item& item : items) list.push_back(item.get());
    return zyr_srv_additemgroup(request.sequence, id, limit, uint32_t(-1), 0, list.data(), int(list.size()), nullptr);
}

// Returns the packets to send, in order; an empty list means that the client gets no answer. An
// unknown table or a request that can't be read ends that way. The lock is held for the whole
// call, so a request is handled against one state of the model.
std::vector<ZYRPacket*> TableModel::answer(const ZYRPacket& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ZYRPacket*> out;
    const int16_t seq = request.sequence;
    std::unique_ptr<ZYRPacketBuffer, ReaderFree> reader(zyr_pkt_reader(&request));
    ZYRPacketBuffer* r = reader.get();
    if (!r) return out;
    if (request.kind == ZYR_GETTABLES) {
        for (const auto& t : tables_)
            out.push_back(zyr_srv_addtable(seq, t.id, t.table_class.c_str(), t.name.c_str(), t.caption.c_str()));
        return out;
    }
    // Handled before the table id is read, because a profile request starts with a subcode
    // instead. Subcodes 1, 2 and 3 carry a name, and 3 carries a second one.
    if (request.kind == ZYR_PROFILE) {
        const uint8_t subcode = pktbuf_get_u8(r);
        const char* a = subcode == 1 || subcode == 2 || subcode == 3 ? zyr_pkt_get_text(r, nullptr) : nullptr;
        const char* b = subcode == 3 ? zyr_pkt_get_text(r, nullptr) : nullptr;
        if (pktbuf_failed(r)) return out;
        if (subcode == 5) {
            std::vector<const char*> names;
            for (const auto& n : profiles_) names.push_back(n.c_str());
            out.push_back(zyr_srv_profile(seq, 5, nullptr, nullptr, names.data(), int(names.size())));
        } else {
            // Subcode 1 adds a name unless it is already there, 2 removes it and 3 replaces the
            // first name by the second. The answer repeats the subcode and names even if the list
            // did not change.
            if (subcode == 1 && std::find(profiles_.begin(), profiles_.end(), a) == profiles_.end())
                profiles_.push_back(a);
            if (subcode == 2) profiles_.erase(std::remove(profiles_.begin(), profiles_.end(), a), profiles_.end());
            if (subcode == 3) std::replace(profiles_.begin(), profiles_.end(), std::string(a), std::string(b));
            out.push_back(zyr_srv_profile(seq, subcode, a, b, nullptr, 0));
        }
        return out;
    }
    const int16_t id = pktbuf_get_i16(r);
    if (request.kind == ZYR_SAVEOPTIONS) {
        const char* text = zyr_pkt_get_text(r, nullptr);
        // Options are stored for table id 0 alone, and a request that failed to read leaves the
        // old text in place. No answer is sent in any case.
        if (id == 0 && text && !pktbuf_failed(r)) common_options_ = text;
        return out;
    }
    // Id 0 stands for the common options and is not a table, so it has to be answered before find
    // would turn it away.
    if (request.kind == ZYR_GETOPTIONS && id == 0) {
        out.push_back(zyr_srv_getoptions(seq, 0, common_options_.c_str(), nullptr, 0));
        return out;
    }
    ModelTable* t = find(id);
    if (!t || pktbuf_failed(r)) return out;
    switch (request.kind) {
        case ZYR_GETOPTIONS: {
            std::vector<const ModelColumn*> columns;
            for (const auto& c : t->columns) columns.push_back(&c);
            Descriptions d(columns);
            out.push_back(zyr_srv_getoptions(seq, id, t->params.c_str(), d.fields.data(), int(d.fields.size())));
            break;
        }
        case ZYR_GETKEYS:
            for (const auto& k : t->keys) {
                // Each key gets its own packet, described by a one-column Descriptions that must
                // live until that packet has been built.
                Descriptions d({&k.description});
                ZYRValue v{};
                set_value(&v, k.description, k.value);
                out.push_back(zyr_srv_addkey(seq, id, int16_t(k.id), &d.fields[0], &v));
                zyr_val_clear(&v);
            }
            break;
        case ZYR_GETITEMS: {
            // The three fields are read in their order on the wire. The range first to last is not
            // used to select records here; it is passed on into the answer.
            const int16_t limit = pktbuf_get_i16(r);
            const uint32_t first = uint32_t(pktbuf_get_i32(r)), last = uint32_t(pktbuf_get_i32(r));
            std::vector<Item> items;
            std::vector<const ZYRItem*> list;
            // The items come from the first source present: select_values, which fills
            // ModelRecords directly; select, which returns texts; or else the stored records. The
            // limit is passed to the callbacks as unsigned, so -1 on the wire reaches them as
            // 65535. Stored records are sent without applying it.
            if (t->select_values) {
                ModelRecords records(t->columns);
                t->select_values(*t, int(uint16_t(limit)), records);
                list = records.items();
                out.push_back(zyr_srv_additemgroup(seq, id, limit, first, last, list.data(), int(list.size()), nullptr));
                break;
            }
            if (t->select) {
                for (const auto& [rid, values] : t->select(*t, int(uint16_t(limit)))) items.push_back(make_item(*t, rid, values));
            } else {
                for (const auto& [rid, values] : t->records) items.push_back(make_item(*t, rid, values));
            }
            for (const Item& item : items) list.push_back(item.get());
            out.push_back(zyr_srv_additemgroup(seq, id, limit, first, last, list.data(), int(list.size()), nullptr));
            break;
        }
        case ZYR_SETKEYVALUE: {
            const int16_t key = pktbuf_get_i16(r);
            for (auto& k : t->keys) {
                if (k.id != key || !read_value(r, k.description, &k.value)) continue;
                ZYRValue v{};
                // The answer's value is made from the text just stored, so the client sees what
                // the model kept and not merely its own bytes.
                set_value(&v, k.description, k.value);
                out.push_back(zyr_srv_setkeyvalue(seq, id, key, &v));
                zyr_val_clear(&v);
            }
            break;
        }
        case ZYR_ADDITEMBYTABLE:
        case ZYR_UPDATEITEMBYTABLE: {
            uint32_t rid = uint32_t(pktbuf_get_i32(r));
            std::vector<std::string> values(t->columns.size());
            // Values are read into a local vector first, so a request with a missing or unreadable
            // value returns before any record is touched.
            for (size_t k = 0; k < t->columns.size(); ++k)
                if (!read_value(r, t->columns[k], &values[k])) return out;
            bool update = request.kind == ZYR_UPDATEITEMBYTABLE;
            // With an add callback the table decides the id and the final values, and may refuse
            // by returning nothing. If the id it gives is already in records, the answer goes out
            // as an update, not as a new item.
            if (!update && t->add) {
                auto stored = t->add(*t, std::move(values));
                if (!stored) return out;
                rid = stored->first;
                values = std::move(stored->second);
                update = t->records.count(rid) != 0;
            } else if (!update) {
                // The server gives a new record its id.
                rid = t->records.empty() ? 1 : t->records.rbegin()->first + 1;
            } else if (!t->records.count(rid)) {
                return out;
            }
            t->records[rid] = values;
            Item item = make_item(*t, rid, values);
            out.push_back(update ? zyr_srv_updateitembytable(seq, id, item.get(), nullptr)
                                 : zyr_srv_additembytable(seq, id, item.get(), nullptr));
            break;
        }
        case ZYR_UPDATEITEMPART: {
            const uint32_t rid = uint32_t(pktbuf_get_i32(r));
            auto it = t->records.find(rid);
            if (it == t->records.end()) return out;
            // Element 0 is reserved for the count, which is filled in once the columns are known.
            // For columns 2 and 5 the finished list is {2, 2, 5}.
            std::vector<int> changed{0};
            // The request has no column count: pairs of a column number and a value follow one
            // another until the buffer ends.
            while (r->cursor < r->end) {
                const int column = pktbuf_get_u8(r);
                if (column >= int(t->columns.size()) || !read_value(r, t->columns[size_t(column)], &it->second[size_t(column)]))
                    return out;
                changed.push_back(column);
            }
            changed[0] = int(changed.size() - 1);
            Item item = make_item(*t, rid, it->second);
            out.push_back(zyr_srv_updateitempart(seq, id, item.get(), changed.data(), nullptr));
            break;
        }
        case ZYR_DELETEITEMBYTABLE: {
            const uint32_t rid = uint32_t(pktbuf_get_i32(r));
            // The deletion is confirmed only if there was such a record; otherwise the client gets
            // no answer.
            if (t->records.erase(rid)) out.push_back(zyr_srv_deleteitembytable(seq, id, int32_t(rid)));
            break;
        }
        case ZYR_ITEMDETAILS: {
            const uint32_t rid = uint32_t(pktbuf_get_i32(r));
            auto it = t->details.find(rid);
            ZYRValue v{};
            zyr_val_init(&v, ZYRTYPE_STRING);
            // A record without details is still answered, with an empty text.
            zyr_val_set_text(&v, it == t->details.end() ? "" : it->second.c_str());
            out.push_back(zyr_srv_itemdetails(seq, id, int32_t(rid), &v));
            zyr_val_clear(&v);
            break;
        }
        default: break;
    }
    return out;
}

// Stores the record and sends it to logged-in clients as new or updated, as the caller says;
// whether it existed before is not checked. Returns the number of clients it was sent to, or 0 for
// an unknown table.
int TableModel::push_record(TestServer& server, int16_t table, uint32_t id, const std::vector<std::string>& values,
                            bool update) {
    ZYRPacket* packet = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ModelTable* t = find(table);
        if (!t) return 0;
        t->records[id] = values;
        Item item = make_item(*t, id, values);
        packet = update ? zyr_srv_updateitembytable(0, table, item.get(), nullptr)
                        : zyr_srv_additembytable(0, table, item.get(), nullptr);
    }
    // Sending hands a packet over, so each client needs its own copy and the original is freed
    // here. The model's lock has been released by now, so handler threads can go on answering
    // while the sends run.
    int n = server.push([packet] { return zyr_pkt_copy(packet); });
    zyr_pkt_free(packet);
    return n;
}

int TableModel::push_part(TestServer& server, int16_t table, uint32_t id,
                          const std::vector<std::pair<int, std::string>>& changes) {
    ZYRPacket* packet = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ModelTable* t = find(table);
        if (!t || !t->records.count(id)) return 0;
        // The list has the same form as in a ZYR_UPDATEITEMPART answer: the count first, then the
        // column numbers. Each column in changes must be a valid index into the stored record.
        std::vector<int> changed{int(changes.size())};
        for (const auto& [column, text] : changes) {
            t->records[id][size_t(column)] = text;
            changed.push_back(column);
        }
        Item item = make_item(*t, id, t->records[id]);
        packet = zyr_srv_updateitempart(0, table, item.get(), changed.data(), nullptr);
    }
    int n = server.push([packet] { return zyr_pkt_copy(packet); });
    zyr_pkt_free(packet);
    return n;
}

// The deletion is sent even if the table or the record is unknown to the model, so a test can push
// deletions of ids the model never held.
int TableModel::push_delete(TestServer& server, int16_t table, uint32_t id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ModelTable* t = find(table)) t->records.erase(id);
    }
    return server.push([=] { return zyr_srv_deleteitembytable(0, table, int32_t(id)); });
}

int TableModel::push_delete_range(TestServer& server, int16_t table, uint32_t first, uint32_t last) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ModelTable* t = find(table))
            for (auto it = t->records.begin(); it != t->records.end();)
                it = it->first >= first && it->first <= last ? t->records.erase(it) : std::next(it);
    }
    return server.push([=] { return zyr_srv_delitemgroup(0, table, 0, int32_t(first), int32_t(last)); });
}

}  // namespace zyrtest
