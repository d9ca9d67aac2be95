// TZYRTableDef: keys and posting.
#include <algorithm>
#include <cstring>

#include "components/enumeration.h"
#include "components/reg.h"
#include "components/table_def.h"
#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "fw/dates.h"
#include "packet_reader.h"
#include "table_values.h"
#include "zyr/packet_values.h"
#include "fw/ascii_case.h"

namespace comp {
namespace tv = table_values;
namespace {


// Fills an initialised value of a fixed or text type from a host-order wire form (a
// form shorter than the type's size, as after a conversion error, counts as zeros).
void fill_value(ZYRValue& value, std::vector<std::uint8_t> bytes) {
    const int type = value.type;
    // These types take no bytes, so the value stays as it was initialised.
    if (type == ZYRTYPE_NONE || type == ZYRTYPE_GRAPHIC) return;
    if (type == ZYRTYPE_STRING) {
        // zyr_val_set_raw is given no length, so the buffer itself has to show where the text
        // ends.
        if (bytes.empty() || bytes.back() != 0) bytes.push_back(0);
    } else if (type == ZYRTYPE_WSTRING) {
        // An odd byte count is first padded to whole two-byte units, and only then is the two-byte
        // terminator tested. The bytes 41 00 42 become 41 00 42 00 and then gain 00 00.
        if (bytes.size() % 2 != 0) bytes.push_back(0);
        if (bytes.size() < 2 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0) {
            bytes.push_back(0);
            bytes.push_back(0);
        }
    } else if (bytes.size() < 8) {
        // Short forms are padded to eight bytes, because the setter cannot tell how many bytes it
        // was given.
        bytes.resize(8, 0);
    }
    zyr_val_set_raw(&value, bytes.data());
}

// Lets a unique_ptr own the item, so that each early return in PostData releases it.
struct ItemDeleter {
    void operator()(ZYRItem* item) const { zyr_item_free(item); }
};

}  // namespace

// ---- keys -----------------------------------------------------------------------

bool TZYRTableDef::AddKey(int key_id, std::uint8_t type_byte, const std::uint8_t* data, int size, int byte_order) {
    // The bytes are read strictly in order: for an enumeration a count and its code and label
    // pairs, then the flags byte, the name, the caption and the value. Running short while reading
    // the count, a code, a label, the flags or the value throws; a value that merely fails to
    // convert is logged.
    PacketReader in(data, size, byte_order);
    const std::string where = "Table " + TableName + ". Key ID " + std::to_string(key_id);
    std::vector<std::string> labels, codes;
    if ((type_byte & 0x80) != 0) {
        const int count = in.i16();
        if (in.failed()) throw TablePacketError("Key description cut short. " + where);
        if (count < 0) throw TablePacketError("Key enumeration with a negative count. " + where);
        for (int i = 0; i < count; ++i) {
            const std::int16_t code = in.i16();
            if (in.failed()) throw TablePacketError("Key enumeration past the end. " + where);
            tv::Decoded label;
            // Labels are plain values of the base type, so the enumeration bit is masked off
            // before decoding.
            if (!tv::DecodeValue(in.here(), in.remaining(), type_byte & 0x7Fu, nullptr, nullptr, 0, byte_order, label))
                throw TablePacketError("Key enumeration label past the end. " + where);
            if (!label.converted) log("Error in key. " + where);
            // DecodeValue gets only a pointer and a length, so the reader must be moved on by the
            // bytes it reports as consumed; otherwise the next code would be read from inside this
            // label.
            in.skip(label.consumed);
            labels.push_back(std::move(label.text));
            codes.push_back(std::to_string(code));
        }
    }
    const std::uint8_t flags = in.u8();
    if (in.failed()) throw TablePacketError("Key description cut short. " + where);
    ZYRKeyDef key;
    key.ID = key_id;
    // The type stays in the low byte and the flags go to bits 16 to 23: type 0x82 with flags 1
    // gives 0x10082.
    key.TypeWord = type_byte + 65536u * flags;
    key.Name = in.server_text();
    key.Caption = in.server_text();
    // With no entries, Labels and Codes stay unset, and PutKey then sends the text without looking
    // up a label.
    if (!labels.empty()) {
        key.Labels = std::move(labels);
        key.Codes = std::move(codes);
    }
    // The key is in the list before its value is decoded, so the value is written through
    // KeyDefs.back(); the local key has been moved from.
    KeyDefs.push_back(std::move(key));
    tv::Decoded value;
    if (!tv::DecodeValue(in.here(), in.remaining(), KeyDefs.back().TypeWord, nullptr, nullptr, 0, byte_order, value))
        throw TablePacketError("Key value past the end. " + where);
    KeyDefs.back().Value = value.text;
    if (!value.converted) log("Error in key data. " + where);
    return value.converted;
}

bool TZYRTableDef::ModifyKey(int key_id, const std::uint8_t* data, int size, int byte_order) {
    // False means either an unknown key or a value that did not convert; in the second case the
    // decoded text is stored all the same.
    ZYRKeyDef* key = GetKeyDef(key_id);
    if (key == nullptr) return false;
    tv::Decoded value;
    if (!tv::DecodeValue(data, size, key->TypeWord, nullptr, nullptr, 0, byte_order, value))
        throw TablePacketError("Key value past the end. Table " + TableName + ". Key ID " + std::to_string(key_id));
    key->Value = value.text;
    if (!value.converted) log("Error in key data. Table " + TableName + ". Key ID " + std::to_string(key_id));
    return value.converted;
}

bool TZYRTableDef::PutKey(int key_id, const std::string& text) {
    // Only sends the new value to the server. The Value held in KeyDefs is not touched here.
    if (key_id < 0 || socket_ == nullptr) return false;
    ZYRKeyDef* key = GetKeyDef(key_id);
    if (key == nullptr) return false;
    std::string wire_text = text;
    int type = static_cast<int>(key->TypeWord & 0x7F);
    if ((key->TypeWord & 0x80) != 0) {
        if (key->Labels && key->Codes) {
            const auto& labels = *key->Labels;
            // The first matching label wins, ignoring ASCII case: with labels "Off" and "On" and
            // codes "0" and "5", the text "on" is sent as "5". Text that matches no label goes on
            // unchanged, so a code can be given directly.
            for (size_t i = 0; i < labels.size() && i < key->Codes->size(); ++i)
                if (fw::EqualsIgnoringAsciiCase(labels[i], text)) {
                    wire_text = (*key->Codes)[i];
                    break;
                }
        }
        type = ZYRTYPE_SHORT;
    }
    ZYRValue value;
    zyr_val_init(&value, type);
    // The mask removes the flags from the type word but keeps the 0x80 bit, so the encoder still
    // sees an enumeration.
    fill_value(value, tv::EncodeText(wire_text, key->TypeWord & 0xFFFF));
    ZYRPacket* packet = zyr_new_setkeyvalue(socket_->TakePacketSeq(), static_cast<std::int16_t>(TableID),
                                            static_cast<std::int16_t>(key_id), &value);
    zyr_val_clear(&value);
    if (packet == nullptr) log("Error: key value too long. Table " + TableName + ". Key ID " + std::to_string(key_id));
    else socket_->SendAndReport(packet);
    return true;
}

ZYRKeyDef* TZYRTableDef::GetKeyDef(int key_id) {
    // The result points into KeyDefs, so don't keep it across a call to AddKey, which appends to
    // that container.
    for (ZYRKeyDef& key : KeyDefs)
        if (key.ID == key_id) return &key;
    return nullptr;
}

ZYRKeyDef* TZYRTableDef::KeyByName(const std::string& name) {
    // Names must match exactly here, unlike the labels in PutKey.
    for (ZYRKeyDef& key : KeyDefs)
        if (key.Name == name) return &key;
    return nullptr;
}

// ---- posting --------------------------------------------------------------------

std::string TZYRTableDef::PostData(int mode) {
    // Clears ChangedFields on every way out, early returns and exceptions included, so names noted
    // for one record don't carry over to the next post.
    struct ClearChangedFields {
        std::string& fields;
        ~ClearChangedFields() { fields.clear(); }
    } clear_changed{ChangedFields};
    // The outer semicolons let a field be searched for as ";Name;", which "FullName" cannot match.
    // The copy is taken before the field list is cleared.
    const std::string changed_fields = ";" + ChangedFields + ";";

    // An empty result means only that no enumeration text was refused; it is also returned when
    // nothing was sent.
    if (socket_ == nullptr || socket_->ConnectionState() < 3 || data_set_ == nullptr) return {};
    TQelMemoryData& ds = *data_set_;
    const bool insert = ds.State() == fw::DataSetState::Insert;
    if (!insert && ds.State() != fw::DataSetState::Edit) return {};
    const int n = ds.FieldCount();
    bool all_null = true;
    // Field 0 is left out here and in the loops below. The item carries the record id separately,
    // and field i becomes item value i - 1.
    for (int i = 1; i < n; ++i) all_null = all_null && ds.Fields(i).IsNull();
    // This return and the field limit below come before Cancel, so the record stays in its edit
    // state.
    if (all_null) return {};
    if (n > kMaxPostedFields) {
        log("Error: table " + TableName + " has " + std::to_string(n) + " fields; a record of more than " +
            std::to_string(kMaxPostedFields) + " fields cannot be posted.");
        return {};
    }

    // The entered values are copied because Cancel discards them. After it, the data set gives the
    // stored values, which the comparison in counts needs.
    std::vector<std::string> kept(static_cast<size_t>(n));
    for (int i = 1; i < n; ++i) {
        const fw::Field& f = ds.Fields(i);
        if (f.DataType() == fw::FieldType::ftBlob) {
            // Blobs are taken as raw bytes; a value that holds no string counts as empty.
            const fw::FieldValue v = f.Value();
            const auto* bytes = std::get_if<std::string>(&v);
            kept[static_cast<size_t>(i)] = bytes != nullptr ? *bytes : std::string();
        } else {
            kept[static_cast<size_t>(i)] = f.AsString();
        }
    }
    ds.Cancel();

    auto named = [&](int i) { return changed_fields.find(";" + ds.Fields(i).FieldName() + ";") != std::string::npos; };
    // Decides whether a field belongs in a partial update. Mode 3 takes fields with text, mode 4
    // those named in ChangedFields, mode 5 those meeting both tests, and other modes those that
    // differ from the stored record.
    auto counts = [&](int i) {
        const std::string& text = kept[static_cast<size_t>(i)];
        switch (mode) {
            case 3: return !text.empty();
            case 4: return named(i);
            case 5: return named(i) && !text.empty();
            default: {
                const fw::Field& f = ds.Fields(i);
                if (f.DataType() == fw::FieldType::ftBlob) {
                    const fw::FieldValue v = f.Value();
                    const auto* bytes = std::get_if<std::string>(&v);
                    return text != (bytes != nullptr ? *bytes : std::string());
                }
                return text != f.AsString();
            }
        }
    };
    int changed = 0;
    // Slot 0 is reserved for the count and the rest are item positions: changes in fields 2 and 5
    // give 2, 1, 4.
    std::vector<int> changed_list{0};
    if (mode != 0 && !insert)
        for (int i = 1; i < n; ++i)
            if (counts(i)) {
                ++changed;
                changed_list.push_back(i - 1);
            }
    changed_list[0] = changed;
    bool part = false;
    // Mode 1 sends a full record only if every field changed, mode 2 once at least half did. With
    // ten posted fields, mode 2 is partial at four changes and full at five. Higher modes are
    // partial on every update.
    if (mode != 0 && !insert) part = mode == 1 ? changed < n - 1 : mode == 2 ? changed < (n - 1) / 2 : true;

    const std::int32_t id = ds.IsEmpty() ? 0 : current_id();
    std::unique_ptr<ZYRItem, ItemDeleter> item(zyr_item_new(static_cast<std::uint32_t>(id), n - 1));
    if (!item) return {};
    const auto settings = fw::user_format_settings();
    for (int i = 1; i < n; ++i) {
        const ZYRFieldDef* def = GetFieldDef(i);
        if (def == nullptr) continue;
        std::string text = kept[static_cast<size_t>(i)];
        const int base = static_cast<int>(def->TypeWord & 0x7F);
        // Empty text gets a default its type can encode. In modes 3 and 5 an empty number stays
        // empty, and on an update such a field is not in the change list anyway.
        if (text.empty()) {
            if (base == ZYRTYPE_BOOL) text = "False";
            else if ((base >= ZYRTYPE_BYTE && base <= ZYRTYPE_DOUBLE) || base == ZYRTYPE_MONEY)
                text = mode == 3 || mode == 5 ? "" : "0";
            else if (base == ZYRTYPE_TIME || base == ZYRTYPE_TIME64)
                text = fw::DateTimeToStr(fw::Epoch1970, settings);
        }
        const bool enumeration = (def->TypeWord & 0x80) != 0;
        if (enumeration) {
            // The labels the user chose from: the grid column's pick list, else the field's.
            std::vector<std::string> pick_list;
            const std::vector<std::string>* labels = &def->Labels;
            if (grid_ != nullptr && def->ColumnIndex >= 0) {
                std::vector<TableGridColumn> columns = grid_->Columns();
                if (static_cast<size_t>(def->ColumnIndex) < columns.size()) {
                    // The list is moved out of a local copy of the columns, which ends with this
                    // block. pick_list is declared outside it because labels points there until
                    // the lookup is done.
                    pick_list = std::move(columns[static_cast<size_t>(def->ColumnIndex)].PickList);
                    labels = &pick_list;
                }
            }
            const std::optional<std::uint16_t> found = EnumerationCode(*labels, def->Codes, text);
            // Widening to 32 bits keeps -1 apart from real codes, so a code of 40000 is not
            // mistaken for a negative one.
            const std::int32_t code = found ? std::int32_t{*found} : -1;
            if (code >= 0) {
                text = std::to_string(code);
            } else if (!def->ReadOnly && !insert) {
                // Refused: nothing is sent, and the grid shows the column to correct.
                if (grid_ != nullptr && def->ColumnIndex >= 0) grid_->SetCurrentColumn(def->ColumnIndex);
                // A blank stands in for empty text, since an empty result would not tell the
                // caller of the refusal.
                return text.empty() ? " " : text;
            } else {
                // On an insert, or in a read-only field, an unknown label does not stop the post;
                // the value is encoded from empty text.
                text.clear();
            }
        }
        ZYRValue& value = *zyr_item_value(item.get(), i - 1);
        // The item's slot is cleared before it is initialised again with the type being sent.
        zyr_val_clear(&value);
        // The data set's field type decides this, not the definition: a blob field goes out as
        // binary and skips the text encoding.
        if (ds.Fields(i).DataType() == fw::FieldType::ftBlob) {
            if (static_cast<int>(text.size()) > kMaxPostedBlobBytes) {
                log("Error: a value of " + std::to_string(text.size()) + " bytes in field " + def->Caption +
                    " of table " + TableName + " is too long to post.");
                return {};
            }
            zyr_val_init(&value, ZYRTYPE_BINARY);
            if (void* p = zyr_val_alloc(&value, static_cast<int>(text.size())); p != nullptr && !text.empty())
                std::memcpy(p, text.data(), text.size());
            continue;
        }
        std::vector<std::uint8_t> wire = tv::EncodeText(text, def->TypeWord);
        // The limit applies to the encoded bytes, since encoding can change the length of the
        // text.
        if (static_cast<int>(wire.size()) > kMaxPostedValueBytes) {
            log("Error: a value of " + std::to_string(wire.size()) + " bytes in field " + def->Caption + " of table " +
                TableName + " is too long to post.");
            return {};
        }
        // An enumeration travels as its code in a short, whatever its base type, just as in
        // PutKey.
        zyr_val_init(&value, enumeration ? ZYRTYPE_SHORT : base);
        fill_value(value, std::move(wire));
    }

    // A sequence number is taken only when a packet is about to be built, so a partial update
    // without changes uses none.
    const auto seq_table = [&] { return std::pair{socket_->TakePacketSeq(), static_cast<std::int16_t>(TableID)}; };
    ZYRPacket* packet = nullptr;
    if (part) {
        if (changed == 0) return {};
        auto [seq, table] = seq_table();
        // The item holds the other fields too; changed_list says which positions the update
        // concerns.
        packet = zyr_new_updateitempart(seq, table, item.get(), changed_list.data());
    } else {
        auto [seq, table] = seq_table();
        packet = insert ? zyr_new_additembytable(seq, table, item.get()) : zyr_new_updateitembytable(seq, table, item.get());
    }
    if (packet == nullptr) log("Error: the record of table " + TableName + " could not be built (a value is too long).");
    else socket_->SendAndReport(packet);
    return {};
}

void TZYRTableDef::DeleteCurrentRecord(bool confirm) {
    if (data_set_ == nullptr || !data_set_->Active() || data_set_->IsEmpty()) return;
    if (confirm && fw::show_message("Are you sure you want to delete record?", fw::MessageIcon::Question,
                                    fw::MessageButtons::YesNo) != fw::MessageAnswer::Yes)
        return;
    // A record still being inserted has not been posted, so cancelling it is enough and needs no
    // connection.
    if (data_set_->State() == fw::DataSetState::Insert) {
        data_set_->Cancel();
        return;
    }
    if (socket_ == nullptr) return;
    // Only the request is sent here; the row is not removed from the local data set.
    socket_->SendAndReport(
        zyr_new_deleteitembytable(socket_->TakePacketSeq(), static_cast<std::int16_t>(TableID), current_id()));
}

void TZYRTableDef::Refresh() {
    // Noted before the request goes out, so it is in place when the answer arrives; -1 means there
    // was no current row.
    RefreshID = data_set_ != nullptr && data_set_->Active() && !data_set_->IsEmpty() ? current_id() : -1;
    if (socket_ == nullptr) return;
    socket_->SendAndReport(zyr_new_getitems(socket_->TakePacketSeq(), static_cast<std::int16_t>(TableID), 0, 0, 0));
}

void TZYRTableDef::AnalyseParams() {
    if (data_set_ == nullptr || !data_set_->Active() || socket_ == nullptr) return;
    fw::Field* name = data_set_->FindField("Name");
    fw::Field* value = data_set_->FindField("Value");
    if (name == nullptr || value == nullptr) return;
    // The two field pointers read whichever row is current, so they are fetched once. If several
    // rows are named "Server", the last one wins, and the cursor is left at the end.
    for (data_set_->First(); !data_set_->Eof(); data_set_->Next())
        if (name->AsString() == "Server")
            WriteRegString(RegistryRoot::CurrentUser, socket_->AppRegEntry() + "\\Login", "Server", value->AsString());
}

}  // namespace comp
