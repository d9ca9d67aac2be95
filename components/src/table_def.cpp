// TZYRTableDef: structure, clean-up and records.
#include "components/table_def.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "fw/code_page.h"
#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "fw/dates.h"
#include "packet_reader.h"
#include "table_values.h"
#include "zyr/value.h"
#include "fw/ascii_case.h"

namespace comp {
namespace tv = table_values;
namespace {


// Field::IsNull of the record being edited, read from its row.
bool is_null_in_record(const fw::DataSet& ds, int field) {
    // With no current row, or with a row shorter than the field's index, the field counts as null
    // instead of being read past the end.
    const fw::Row* row = ds.CurrentRow();
    return row == nullptr || static_cast<std::size_t>(field) >= row->size() ||
           fw::IsNullValue((*row)[static_cast<std::size_t>(field)]);
}

// The types whose texts are numbers.
bool is_number_type(int type) {
    switch (type) {
        case ZYRTYPE_BYTE:
        case ZYRTYPE_SHORT:
        case ZYRTYPE_INT:
        case ZYRTYPE_INT64:
        case ZYRTYPE_DOUBLE:
        case ZYRTYPE_MONEY:
        case ZYRTYPE_DECIMAL: return true;
        default: return false;
    }
}

// A received text as its text field keeps it. The field's size counts the bytes of the
// server's 8-bit text, which the field holds in UTF-8: a longer text is cut in whole
// characters of the code page. A number's text is never cut, which would make it another
// number: one longer than the field is kept in its shortest form, or, when that does not
// fit either, as the text of no number ("NAN").
std::string fitted(std::string_view text, const fw::Field& field, const ZYRFieldDef* def) {
    // The server's form of a text is never longer than its UTF-8: most fit without measuring.
    if (field.Size() <= 0 || text.size() <= static_cast<std::size_t>(field.Size())) return std::string(text);
    // Columns with labels are left out, since their texts are names even when the base type is a
    // number.
    if (def != nullptr && def->Labels.empty() && is_number_type(tv::EffectiveType(def->TypeWord))) {
        const fw::FormatSettings& settings = *fw::shared_user_format_settings();
        double value = 0;
        // Read with the user's own format settings. With a decimal point, "3.50000000000000000001"
        // has 22 characters; in a field of 20 it becomes "3.5".
        if (fw::TryStrToFloat(text, value, settings)) {
            std::string shortest = fw::FloatToStr(value, settings);
            if (shortest.size() <= static_cast<std::size_t>(field.Size())) return shortest;
        }
        // Reached when the long text cannot be read as a number, or when its shortest form is
        // still too long.
        return "NAN";
    }
    return fw::CutForCodePage(fw::SystemCodePage(), text, static_cast<std::size_t>(field.Size()));
}

// The same text as a view: the text itself when it fits, as nearly every one does, else
// the fitted copy, made in room.
std::string_view fitted_view(std::string_view text, const fw::Field& field, const ZYRFieldDef* def, std::string& room) {
    if (field.Size() <= 0 || text.size() <= static_cast<std::size_t>(field.Size())) return text;
    // The returned view points into room here, so room must live, unchanged, for as long as the
    // view is used. When the text fits, the view points into the caller's text instead.
    room = fitted(text, field, def);
    return room;
}

// A value that holds no string, such as a null one, reads as empty bytes. AddRecord can then
// compare it with an arriving empty blob.
std::string blob_bytes(const fw::Field& f) {
    const fw::FieldValue v = f.Value();
    const auto* bytes = std::get_if<std::string>(&v);
    return bytes != nullptr ? *bytes : std::string();
}

}  // namespace

// One value taken off the wire. The value is in date_time if that is set, otherwise in text, which
// holds raw bytes when blob is true. consumed is the number of wire bytes it took, and callers
// move on by that amount.
struct TZYRTableDef::DecodedField {
    std::string text;
    int consumed = 0;
    bool blob = false;
    std::optional<fw::DateTime> date_time;  // the field's value, decoded straight (text is empty then)
};

// Index is kept at IndexCapacity slots from the start. IndexCount tells how many are in use, and
// AddIndex writes into the next free one.
TZYRTableDef::TZYRTableDef() { Index.resize(static_cast<size_t>(IndexCapacity)); }

// The connection's list must forget this table before its data goes. socket_ has to be null or
// still alive here. Exceptions are swallowed because one leaving a destructor would end the
// program.
TZYRTableDef::~TZYRTableDef() {
    if (socket_ != nullptr) {
        try {
            socket_->DeleteTable(*this);
        } catch (...) {
        }
    }
    Cleanup();
}

void TZYRTableDef::RegisterInSocket(TableConnection* connection) {
    // Set before AddTable, so the connection can already be reached while the table is being
    // added. It stays set even if AddTable throws. A null connection only clears the pointer.
    socket_ = connection;
    if (connection == nullptr) return;
    try {
        connection->AddTable(*this);
    } catch (...) {
    }
}

// Borrows a data set: the caller keeps ownership and must keep it alive. Any owned one is
// destroyed first, so the argument must not be that same object. DynamicDataSet goes false, which
// makes Cleanup close the data set instead of destroying it.
void TZYRTableDef::SetDataSet(TQelMemoryData* data_set) {
    owned_data_set_.reset();
    data_set_ = data_set;
    DynamicDataSet = false;
}

void TZYRTableDef::SetOwnedDataSet(std::unique_ptr<TQelMemoryData> data_set) {
    owned_data_set_ = std::move(data_set);
    data_set_ = owned_data_set_.get();
    // Passing null leaves the definition without a data set, and it then counts as not dynamic.
    DynamicDataSet = data_set_ != nullptr;
}

void TZYRTableDef::SetGrid(TableGrid* grid) {
    // An owned grid is destroyed before the borrowed one is taken, so the argument must not be the
    // grid already owned here.
    owned_grid_.reset();
    grid_ = grid;
}

void TZYRTableDef::SetOwnedGrid(std::unique_ptr<TableGrid> grid) {
    owned_grid_ = std::move(grid);
    grid_ = owned_grid_.get();
}

void TZYRTableDef::log(const std::string& line) const {
    if (socket_ != nullptr) socket_->WriteToLog(line);
}

const std::vector<ZYRFieldDef>& TZYRTableDef::FieldDefs() const {
    static const std::vector<ZYRFieldDef> none;
    return field_defs_ ? *field_defs_ : none;
}

const ZYRFieldDef* TZYRTableDef::GetFieldDef(int index) const {
    // Index 0 belongs to "_Id_", which has no definition of its own, so the valid range is 1 to
    // size - 1. These indexes match the field numbers of the data set.
    if (!field_defs_ || index <= 0 || index >= static_cast<int>(field_defs_->size())) return nullptr;
    return &(*field_defs_)[static_cast<size_t>(index)];
}

// ---- structure ------------------------------------------------------------------

int TZYRTableDef::CreateStructure(const std::uint8_t* data, int size, int byte_order) {
    // Set even when there is no data set, because Cleanup does nothing for a table that was not
    // announced.
    Announced = true;
    if (data_set_ == nullptr) return 0;
    TQelMemoryData& ds = *data_set_;
    ds.Close();
    ds.ClearFieldDefs();
    field_defs_.emplace();
    // A placeholder for "_Id_", so that definition n describes data set field n.
    field_defs_->emplace_back();
    std::vector<fw::FieldDef> defs{{"_Id_", fw::FieldType::ftInteger, 0}};
    // The grid gets the columns built so far on every way out.
    struct GridColumns {
        TableGrid* grid;
        std::vector<TableGridColumn> columns;
        void publish() {
            if (grid == nullptr) return;
            // The grid pointer is cleared as it is taken, so columns are handed over once: after
            // an explicit publish the destructor finds null and does nothing.
            TableGrid* g = std::exchange(grid, nullptr);
            g->SetColumns(std::move(columns));
        }
        ~GridColumns() {
            // The destructor may run while a TablePacketError is already on its way out, and a
            // second exception then would end the program.
            try {
                publish();
            } catch (...) {
            }
        }
    } grid_columns{grid_, {}};
    // The hidden id column comes first, so grid columns are numbered like the data set's fields.
    if (grid_ != nullptr) {
        TableGridColumn id;
        id.FieldName = "_Id_";
        id.Visible = false;
        grid_columns.columns.push_back(std::move(id));
    }

    PacketReader in(data, size, byte_order);
    ParamsText = in.text();
    // The text, the byte that ends it and at least two more bytes must be there. A text of 10
    // bytes needs a packet of 13, and reading then goes on at offset 11.
    if (in.size() < static_cast<int>(ParamsText.size()) + 3) return 0;
    in.seek(static_cast<int>(ParamsText.size()) + 1);

    // The shared pointer is held for the whole method, because settings is only a reference into
    // what it owns.
    const auto shared_settings = fw::shared_user_format_settings();
    const fw::FormatSettings& settings = *shared_settings;
    std::string unknown_type_column;
    while (in.remaining() > 0) {
        const std::uint8_t type_byte = in.u8();
        // The low seven bits are the base type and the top bit marks an enumeration. A byte of
        // 0x84 is base type 4 with a list of labels following.
        const int base = type_byte & 0x7F;
        const bool enumeration = (type_byte & 0x80) != 0;
        std::vector<std::string> labels;
        std::vector<std::uint16_t> codes;
        int longest = 0;
        if (enumeration) {
            const int count = in.i16();
            if (in.failed()) throw TablePacketError("Structure of table " + TableName + ": enumeration count past the end");
            if (count < 0) throw TablePacketError("Structure of table " + TableName + ": negative enumeration count");
            if (count > kMaxEnumerationEntries)
                log("Error: enumeration of " + std::to_string(count) + " entries, only the first " +
                    std::to_string(kMaxEnumerationEntries) + " are kept. Table " + TableName);
            // All announced entries are read, even those past kMaxEnumerationEntries, because the
            // flags and names of the column come after them. Only the storing stops at the limit.
            for (int i = 0; i < count; ++i) {
                const std::uint16_t code = in.u16();
                if (in.failed())
                    throw TablePacketError("Structure of table " + TableName + ": enumeration past the end");
                tv::Decoded label;
                // A label is encoded as a value of the column's base type, so it is decoded like
                // one, with no labels of its own.
                if (!tv::DecodeValue(in.here(), in.remaining(), static_cast<std::uint32_t>(base), nullptr, nullptr, 0,
                                     byte_order, label))
                    throw TablePacketError("Structure of table " + TableName + ": enumeration label past the end");
                // A label that could not be converted is only logged. Its length is known, so the
                // walk can go on.
                if (!label.converted) log("Error in enumeration. Table " + TableName);
                in.skip(label.consumed);
                if (i < kMaxEnumerationEntries) {
                    longest = std::max(longest, static_cast<int>(label.text.size()));
                    labels.push_back(std::move(label.text));
                    codes.push_back(code);
                }
            }
        }
        const std::uint8_t flags = in.u8();
        if (in.failed()) throw TablePacketError("Structure of table " + TableName + ": column description cut short");
        std::string name = in.server_text();
        std::string caption = in.server_text();
        // Joins both bytes into one word, with the flags from bit 16 upwards: type 5 with flags
        // 0x40 gives 5 + 65536 * 64 = 4194309. The enumeration bit stays in the low byte.
        const std::uint32_t type_word = type_byte + 65536u * flags;

        // Returning here still gives the grid the columns built so far, through the destructor of
        // grid_columns.
        if (!tv::IsKnownType(base)) {
            log("Error: unknown field type: " + std::to_string(type_word) + ". Can't create table " + TableName);
            return 0;
        }
        ZYRFieldDef def;
        def.TypeWord = type_word;
        def.Caption = caption;
        def.Decimals = base == ZYRTYPE_DOUBLE || base == ZYRTYPE_MONEY ? 2 : 0;
        fw::FieldDef field{name, fw::FieldType::ftString, 0};
        std::string default_text = "0";
        switch (base) {
            // Does not stop the walk. The name is kept, and the table is refused after the loop,
            // once the remaining columns have been checked too. With several such columns the last
            // name is reported.
            case ZYRTYPE_NONE: unknown_type_column = name; break;
            case ZYRTYPE_BOOL: field.type = fw::FieldType::ftBoolean; default_text = "False"; break;
            case ZYRTYPE_BYTE:
            case ZYRTYPE_SHORT: field.size = 5; break;
            case ZYRTYPE_INT: field.size = 10; break;
            case ZYRTYPE_INT64: field.size = 20; break;
            case ZYRTYPE_DOUBLE: field.size = 20; default_text = "0." + std::string(static_cast<size_t>(def.Decimals), '0'); break;
            case ZYRTYPE_TIME:
            case ZYRTYPE_TIME64:
                // 0x04 is tested first, so it wins when both bits are set. With 0x08 alone the
                // time is kept as text, which is why its default is "0:0:0" and not a date.
                if (flags & 0x04) {
                    field.type = fw::FieldType::ftDate;
                    default_text = fw::DateTimeToStr(fw::Epoch1970, settings);
                } else if (flags & 0x08) {
                    field.size = 20;
                    default_text = "0:0:0";
                } else {
                    field.type = fw::FieldType::ftDateTime;
                    default_text = fw::DateTimeToStr(fw::Epoch1970, settings);
                }
                break;
            case ZYRTYPE_STRING:
            case ZYRTYPE_WSTRING: field.size = StringSize; break;
            // One binary column switches fast modification off for the whole table, not just for
            // that field.
            case ZYRTYPE_BINARY: field.type = fw::FieldType::ftBlob; DisableFastModify = true; break;
            case ZYRTYPE_MONEY: field.size = 20; default_text = "0.00"; break;
            case ZYRTYPE_GRAPHIC: field.type = fw::FieldType::ftGraphic; field.size = 10; break;
            case ZYRTYPE_DECIMAL: field.size = 20; break;
            default: break;
        }
        // Replaces the type and size chosen above: the field holds label texts, whatever the
        // codes' base type. It is as wide as the longest kept label but at least 5, so a longest
        // label of 3 gives 5 and one of 12 gives 12.
        if (enumeration) {
            field.type = fw::FieldType::ftString;
            field.size = std::max(longest, 5);
        }
        // Without flag 0x40 the default is an empty text.
        def.DefaultText = (flags & 0x40) ? default_text : std::string();
        const bool invisible = std::any_of(InvisibleFields.begin(), InvisibleFields.end(),
                                           [&](const std::string& n) { return fw::EqualsIgnoringAsciiCase(n, name); });
        // IgnoreReadOnly overrides the server's 0x20 here and its 0x10 below. A name listed in
        // InvisibleFields stays hidden in either case.
        def.Visible = (IgnoreReadOnly || (flags & 0x20) == 0) && !invisible;
        const int align = flags & 0x03;
        // Wire values 0 and 1 both give 0, 2 gives 1 and 3 gives 2.
        def.Alignment = align == 2 ? 1 : align == 3 ? 2 : 0;
        def.ReadOnly = (flags & 0x10) != 0 && !IgnoreReadOnly;
        if (grid_ != nullptr) {
            TableGridColumn column;
            column.FieldName = name;
            column.Caption = caption;
            column.Width = 40;
            column.Visible = def.Visible;
            column.Alignment = def.Alignment;
            column.ReadOnly = def.ReadOnly;
            if (enumeration) {
                column.PickList = labels;
                column.NoButton = grid_->ReadOnly();
                column.PickListOnly = true;
            }
            // Taken before the push, so it is the index the column is about to get. The id column
            // has 0, so the first described column gets 1.
            def.ColumnIndex = static_cast<std::int32_t>(grid_columns.columns.size());
            grid_columns.columns.push_back(std::move(column));
        }
        def.Labels = std::move(labels);
        def.Codes = std::move(codes);

        // defs already holds "_Id_", so a server column of that name is refused too. Names that
        // differ only in ASCII case count as the same.
        if (std::any_of(defs.begin(), defs.end(), [&](const fw::FieldDef& d) { return fw::EqualsIgnoringAsciiCase(d.name, name); }) ||
            name.empty()) {
            log("Error: possible duplicate column or incorrect column parameters.");
            return 0;
        }
        // Both lists grow together. GetFieldDef depends on it, since it looks up a definition by
        // data set field number.
        defs.push_back(std::move(field));
        field_defs_->push_back(std::move(def));
    }

    if (!unknown_type_column.empty()) {
        log("Error: can't create table view (" + TableName + ").");
        log("Returned: Field '" + unknown_type_column + "' is of an unknown type");
        return 0;
    }
    try {
        ds.SetFieldDefs(std::move(defs));
        ds.Open();
    } catch (const std::exception& e) {
        log("Error: can't create table view (" + TableName + ").");
        log(std::string("Returned: ") + e.what());
        return 0;
    }
    // Starts after the placeholder, which describes no real column.
    HasVisibleColumns = std::any_of(field_defs_->begin() + 1, field_defs_->end(),
                                    [](const ZYRFieldDef& d) { return d.Visible; });
    // Published before the visibility is set, so the grid is not shown with its former columns.
    grid_columns.publish();
    // A grid under HideGrid appears only if it has something to show and the connection requests
    // items by itself. Without a connection it stays hidden.
    if (grid_ != nullptr && HideGrid)
        grid_->SetVisible(HasVisibleColumns && socket_ != nullptr && socket_->AutoRequestItems());
    return ds.FieldCount();
}

// Returns the table to its state before CreateStructure. A second call does nothing, so the
// destructor may call it after an earlier clean-up. The steps on grid and data set are guarded one
// by one, so a failure in one does not keep the rest from running.
void TZYRTableDef::Cleanup() {
    if (!Announced) return;
    Announced = false;
    DataLoaded = false;
    // The editors go before a grid of the definition's own does.
    try {
        destroy_date_editors();
    } catch (const std::exception&) {
    }
    if (DynamicDataSet) {
        try {
            // The grid lets go of the data set before that is destroyed below. Otherwise it would
            // still refer to it.
            if (grid_ != nullptr) grid_->DetachDataSource();
        } catch (const std::exception&) {
        }
        try {
            owned_grid_.reset();
        } catch (const std::exception&) {
        }
        // The pointer is dropped for a borrowed grid as well, so a grid must be set again before
        // the next structure if one is wanted.
        grid_ = nullptr;
        owned_data_set_.reset();
        data_set_ = nullptr;
    } else {
        // A borrowed data set and its grid are only closed and hidden. Both pointers stay, ready
        // for the next CreateStructure.
        try {
            if (HideGrid && grid_ != nullptr) grid_->SetVisible(false);
        } catch (const std::exception&) {
        }
        try {
            if (data_set_ != nullptr) data_set_->Close();
        } catch (const std::exception&) {
        }
    }
    KeyDefs.clear();
    field_defs_.reset();
    // The slots of Index stay allocated. A count of zero is enough to make them unused.
    IndexCount = 0;
}

// ---- records --------------------------------------------------------------------

std::int32_t TZYRTableDef::current_id() const {
    const fw::Field& f = data_set_->Fields(0);
    // A null id reads as 0. The caller must have checked that there is a data set.
    return f.IsNull() ? 0 : static_cast<std::int32_t>(f.AsInteger());
}

// Reads the id at a zero-based position without moving the current record, unlike current_id. The
// id comes as text and is parsed back.
std::int32_t TZYRTableDef::id_at(int position) const {
    std::int32_t id = 0;
    fw::TryStrToInt(data_set_->AbsoluteGetFieldValue(position, data_set_->Fields(0)), id);
    return id;
}

// Decodes one value by the first road that takes it: a time given straight as a date value, a
// plain text, or the general decoding with labels and formatting. The first road is open only when
// into is passed, so callers that need a text leave it out.
TZYRTableDef::DecodedField TZYRTableDef::decode_field(int field, const std::uint8_t* data, int available,
                                                      int byte_order, const fw::Field* into) {
    const ZYRFieldDef* def = GetFieldDef(field);
    if (def == nullptr) throw TablePacketError("Table " + TableName + ": no definition of field " + std::to_string(field));
    // A time for a date or date-time field of its kind skips its text where the text
    // would give the same value (most bars' start times).
    if (into != nullptr && tv::EffectiveType(def->TypeWord) == ZYRTYPE_TIME && (def->TypeWord & tv::kDurationBit) == 0) {
        const bool date_only = (def->TypeWord & tv::kDateOnlyBit) != 0;
        const std::shared_ptr<const fw::FormatSettings>& settings = fw::shared_user_format_settings();
        // The test of the format is repeated only when the shared settings object changes. Keeping
        // the pointer also keeps that object alive, so a new one cannot turn up at the same
        // address and pass for the old.
        if (settings != time_settings_) {
            time_settings_ = settings;
            times_skip_texts_ = fw::DateTimeTextKeepsSeconds(*settings);
        }
        if (times_skip_texts_ && into->DataType() == (date_only ? fw::FieldType::ftDate : fw::FieldType::ftDateTime)) {
            // When no direct value comes back, the text roads below handle the time as usual.
            if (const auto value = tv::TimeFieldValue(data, available, byte_order, date_only)) {
                DecodedField out;
                out.consumed = 4;
                out.date_time = value;
                return out;
            }
        }
    }
    // Strings and integers show the text they come as: made once, with no round of texts.
    if (def->Labels.empty()) {
        DecodedField out;
        out.consumed =
            tv::PlainDisplayText(data, available, def->TypeWord, def->DefaultText, def->Decimals, byte_order, out.text);
        // Zero means that this road does not take the value, and the general decoding then starts
        // again from the same bytes.
        if (out.consumed > 0) return out;
    }
    tv::Decoded d;
    if (!tv::DecodeValue(data, available, def->TypeWord, def->Labels.empty() ? nullptr : &def->Labels,
                         def->Codes.data(), static_cast<int>(def->Codes.size()), byte_order, d))
        throw TablePacketError("Record of table " + TableName + ": value of field " + def->Caption + " past the end");
    // The value's length is known even when its content could not be converted, so the record goes
    // on after a log line.
    if (!d.converted) log("Error in data. Table " + TableName + ", field " + def->Caption);
    DecodedField out;
    out.consumed = d.consumed;
    // Blob bytes are passed on as they are. Formatting is for texts and would change them.
    if (tv::EffectiveType(def->TypeWord) == ZYRTYPE_BINARY) {
        out.blob = true;
        out.text = std::move(d.text);
    } else {
        out.text = tv::FormatText(d.text, def->TypeWord, def->DefaultText, def->Decimals);
    }
    return out;
}

// Stores a decoded value in the current record, which must be in edit or insert state. The text is
// moved out where possible, so value must not be read afterwards.
void TZYRTableDef::set_field(fw::Field& field, DecodedField&& value) {
    if (value.date_time) {
        field.SetValue(*value.date_time);
        return;
    }
    if (value.blob) {
        // Empty bytes make the field null instead of storing an empty value.
        if (value.text.empty()) field.Clear();
        else field.SetValue(std::move(value.text));
        return;
    }
    if (field.DataType() == fw::FieldType::ftString) {
        // A text field keeps the text as its own.
        field.SetValue(fitted(value.text, field, GetFieldDef(field.Index())));
        return;
    }
    // Other field types read the text themselves.
    field.SetAsString(value.text);
}

// Writes a plain text straight into a text field, without the copy decode_field makes. Returns 0
// with nothing written when the field or value is not suited, and the caller must then use
// decode_field on the same bytes. empty is set only on success.
int TZYRTableDef::set_plain_text(fw::Field& field, const std::uint8_t* data, int available, int byte_order,
                                 bool& empty) {
    const ZYRFieldDef* def = GetFieldDef(field.Index());
    if (def == nullptr || !def->Labels.empty() || field.ReadOnly || field.DataType() != fw::FieldType::ftString) return 0;
    tv::PlainText plain;
    const int consumed =
        tv::PlainDisplayTextView(data, available, def->TypeWord, def->DefaultText, def->Decimals, byte_order, plain);
    if (consumed == 0) return 0;
    empty = plain.text.empty();
    // Declared here so that it outlives the call below: the view may point into it.
    std::string room;
    field.Owner().SetFieldText(field.Index(), fitted_view(plain.text, field, def, room));
    return consumed;
}

// Adds a record, or changes the one with this id, and returns the number of bytes its values took.
// AddRecords relies on that to find the next record. The result is 0 when there is no open data
// set or the record to change is not found. A partial record names each field before its value; a
// full one has all values in field order.
int TZYRTableDef::AddRecord(std::int32_t id, const std::uint8_t* data, int size, bool modify, bool partial,
                            bool keep_position, int byte_order) {
    if (data_set_ == nullptr || !data_set_->Active()) return 0;
    TQelMemoryData& ds = *data_set_;
    if (data == nullptr || size < 0) size = 0;
    fw::Bookmark bookmark;
    bool at_end = false;
    int shown_row = 0;
    std::optional<fw::ControlsDisabledScope> controls;
    if (keep_position) {
        bookmark = ds.GetBookmark();
        // Someone on the last record stays on the last one: with the cursor on 5 of 5 before an
        // append, restore ends on 6 of 6.
        at_end = ds.RecNo() == ds.RecordCount();
        if (data_grid()) {
            SavedLeftCol = grid_->LeftCol();
            if (grid_->CurrentColumn() < SavedLeftCol) grid_->SetCurrentColumn(SavedLeftCol);
            shown_row = grid_->CurrentRow();
        }
        if (grid_ != nullptr) controls.emplace(ds);
    }
    // The order matters. The cursor and left column go back while the controls are still disabled;
    // then they are enabled, so that keep_screen_row sees the row where the grid really shows the
    // record. The move to the end comes last and overrides the bookmark.
    auto restore = [&] {
        if (!keep_position) return;
        if (ds.BookmarkValid(bookmark)) ds.GotoBookmark(bookmark);
        if (data_grid()) grid_->SetLeftCol(SavedLeftCol);
        controls.reset();
        keep_screen_row(shown_row);
        if (at_end) ds.Last();
    };
    if (!modify) {
        ds.Append();
        ds.Fields(0).SetAsInteger(id);
        // ChangeMask starts with '1' for a new record and '0' for a changed one. Field n follows
        // at position n + 1, so a table of 4 fields has a mask of 5 characters.
        ChangeMask.assign(1, '1');
    } else {
        // Also moves the cursor to the record, which Edit needs. When it is not found, the
        // position is put back before leaving.
        if (!FindRecordByID(id)) {
            restore();
            return 0;
        }
        ds.Edit();
        ChangeMask.assign(1, '0');
    }
    const int n = ds.FieldCount();
    int pos = 0;
    bool cancelled = false;
    try {
        if (partial) {
            ChangeMask.append(static_cast<size_t>(n), '0');
            while (pos < size) {
                // The byte is signed and one less than the field number: 0 is field 1, 0xFF is
                // field 0, and 0x80 gives -127, which is refused below.
                const int field = static_cast<std::int8_t>(data[pos++]) + 1;
                if (field < 0 || field >= n) {
                    log("Error: unknown field: " + std::to_string(field));
                    // The length of an unknown field's value cannot be told, so the rest is
                    // unreadable. The whole edit is dropped, and Post is skipped through
                    // cancelled.
                    ds.Cancel();
                    cancelled = true;
                    break;
                }
                // The id is not set this way. No value is taken, and the next byte is read as a
                // field number again.
                if (field == 0) continue;
                DecodedField v = decode_field(field, data + pos, size - pos, byte_order);
                const int consumed = v.consumed;
                set_field(ds.Fields(field), std::move(v));
                ChangeMask[static_cast<size_t>(field) + 1] = '1';
                pos += consumed;
            }
        } else {
            ChangeMask.append(static_cast<size_t>(n), '1');
            // Columns are fitted for records that arrive without keep_position, as those of
            // AddRecords do.
            const bool fit = !keep_position && grid_ != nullptr;
            std::vector<TableGridColumn> columns;
            if (fit) columns = grid_->Columns();
            for (int field = 1; field < n; ++field) {
                fw::Field& f = ds.Fields(field);
                // A value given straight is never empty: it changes a null field, as its
                // text would.
                const bool straight = !modify && !fit && is_null_in_record(ds, field);
                if (straight) {
                    bool empty = false;
                    if (const int consumed = set_plain_text(f, data + pos, size - pos, byte_order, empty)) {
                        // An empty text in a null field changes nothing, so its mark is taken
                        // back.
                        if (empty) ChangeMask[static_cast<size_t>(field) + 1] = '0';
                        pos += consumed;
                        continue;
                    }
                }
                DecodedField v = decode_field(field, data + pos, size - pos, byte_order, straight ? &f : nullptr);
                if (!v.date_time) {
                    // A null field reads as "" either way.
                    const bool same = straight ? v.text.empty()
                                               : (v.blob ? blob_bytes(f) : f.AsString()) == v.text;
                    if (same) ChangeMask[static_cast<size_t>(field) + 1] = '0';
                }
                if (fit && !v.blob) fit_columns(columns, f.FieldName(), v.text);
                pos += v.consumed;
                set_field(f, std::move(v));
            }
        }
        if (!cancelled) {
            ds.Post();
            // Done after Post, when the record has its place and RecNo can be stored in the index.
            if (!modify && Indexed) AddIndex(current_id(), ds.RecNo());
            if (!modify && TableClass == std::string_view("Messages") && socket_ != nullptr) {
                // A new record of the "Messages" table is also copied to the application's message
                // data, and the application is told after the copy is complete.
                if (fw::DataSet* messages = socket_->MessagesData()) {
                    AppendRecordFrom(*messages, ds);
                    socket_->NewMessageReceived();
                }
            }
        }
    } catch (...) {
        // Half a record is never stored.
        if (ds.State() == fw::DataSetState::Edit || ds.State() == fw::DataSetState::Insert) ds.Cancel();
        restore();
        // Passed on after the cursor and grid are restored, so the caller still learns that the
        // packet was bad.
        throw;
    }
    restore();
    return pos;
}

// Changes a record by its position, without moving the cursor or opening an edit. Returns the
// bytes read, or 0 when the record is not found. The data has the same form as for AddRecord.
int TZYRTableDef::FastModifyRecord(std::int32_t id, const std::uint8_t* data, int size, bool partial, int byte_order) {
    if (data_set_ == nullptr || !data_set_->Active()) return 0;
    TQelMemoryData& ds = *data_set_;
    if (data == nullptr || size < 0) size = 0;
    const int p = FastFindRecordByID(id, false);
    if (p < 0) return 0;
    const int n = ds.FieldCount();
    ChangeMask = "0" + std::string(static_cast<size_t>(n), partial ? '0' : '1');
    int pos = 0;
    // Shows the change: a shown data grid repaints only when the record may be in view.
    struct Refresh {
        TZYRTableDef& table;
        TQelMemoryData& ds;
        int position;
        ~Refresh() {
            try {
                TableGrid* grid = table.grid_;
                if (grid != nullptr && grid->IsDataGrid() && grid->Visible() && grid->OwnerVisible()) {
                    // The record can be in view only within one screen of the cursor. With 12
                    // visible rows and the cursor on 30, position 40 is record 41, 11 away, and
                    // repaints; with the cursor on 20 it is 21 away and does not.
                    if (std::abs(position + 1 - ds.RecNo()) <= grid->VisibleRowCount()) grid->Refinish(false);
                    return;
                }
                ds.Refresh();
            } catch (...) {
                try {
                    ds.Refresh();
                } catch (...) {
                }
            }
        }
    } refresh{*this, ds, p};
    // A text field keeps the text as AddRecord's road keeps it.
    auto decoded = [&](int field) {
        // Decoded without a target field, so times come as text too, which the write below needs.
        DecodedField v = decode_field(field, data + pos, size - pos, byte_order);
        const fw::Field& target = ds.Fields(field);
        if (target.DataType() == fw::FieldType::ftString) v.text = fitted(v.text, target, GetFieldDef(field));
        return v;
    };
    // A value the data set refuses gives false and leaves the field's mark at '0'. The walk goes
    // on, since the length of the value is known.
    auto write = [&](int field, const std::string& text) {
        try {
            ds.AbsoluteSetFieldValue(p, ds.Fields(field), &text);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (partial) {
        while (pos < size) {
            const int field = static_cast<std::int8_t>(data[pos++]) + 1;
            if (field < 0 || field >= n) {
                log("Error: unknown field: " + std::to_string(field));
                // There is no edit to cancel on this road, so fields already written keep their
                // new values.
                return pos;
            }
            if (field == 0) continue;
            DecodedField v = decoded(field);
            if (write(field, v.text)) ChangeMask[static_cast<size_t>(field) + 1] = '1';
            pos += v.consumed;
        }
    } else {
        for (int field = 1; field < n; ++field) {
            DecodedField v = decoded(field);
            // The old text must be read before write replaces it. The field is written even when
            // both are the same.
            if (ds.AbsoluteGetFieldValue(p, ds.Fields(field)) == v.text) ChangeMask[static_cast<size_t>(field) + 1] = '0';
            if (!write(field, v.text)) ChangeMask[static_cast<size_t>(field) + 1] = '0';
            pos += v.consumed;
        }
    }
    return pos;
}

// Reads the time that field_name will have in the last record of the group now arriving, before
// the records are added. It only measures and changes nothing. Whenever the answer is not certain,
// it returns no value.
std::optional<fw::DateTime> TZYRTableDef::ArrivingLastTime(const std::string& field_name) {
    if (!arriving_ || arriving_->count <= 0 || data_set_ == nullptr || !data_set_->Active()) return std::nullopt;
    // A duplicate may end the group early: its last record is then another one.
    if (socket_ != nullptr && socket_->CheckDuplicates()) return std::nullopt;
    const fw::Field* target = data_set_->FindField(field_name);
    // The field must be a date-time that decode_field would fill directly. The id, durations and
    // plain dates are turned down here and below.
    if (target == nullptr || target->Index() == 0 || target->DataType() != fw::FieldType::ftDateTime) return std::nullopt;
    const ZYRFieldDef* target_def = GetFieldDef(target->Index());
    if (target_def == nullptr || tv::EffectiveType(target_def->TypeWord) != ZYRTYPE_TIME ||
        (target_def->TypeWord & (tv::kDurationBit | tv::kDateOnlyBit)) != 0)
        return std::nullopt;
    if (!fw::DateTimeTextKeepsSeconds(*fw::shared_user_format_settings())) return std::nullopt;
    const std::uint8_t* data = arriving_->data;
    const int size = arriving_->size;
    // The values of a record, as AddRecord takes them, and where the target is among
    // them. This walk comes before the next request goes out, so values of one length
    // are stepped over and texts measured by their ends, without a call for each.
    struct Value {
        int type;
        int fixed;  // the length of every value of the type; 0: measured one by one
    };
    std::vector<Value> values;
    std::size_t target_at = 0;
    for (int field = 1; field < data_set_->FieldCount(); ++field) {
        const ZYRFieldDef* def = GetFieldDef(field);
        if (def == nullptr) return std::nullopt;
        const int type = tv::EffectiveType(def->TypeWord);
        // Such a field takes no bytes in this walk, so it gets no entry.
        if (!tv::HasWireForm(type)) continue;
        // A place in values, not a field number: if field 2 has no wire form, field 3 is found at
        // 1.
        if (field == target->Index()) target_at = values.size();
        values.push_back({type, zyr_val_fixed_wire_size(type)});
    }
    // Each record's values are measured, up to the last record's target.
    int pos = 0;
    for (int record = 0; record < arriving_->count; ++record) {
        if (size - pos < 4) return std::nullopt;
        pos += 4;  // the record's id
        for (std::size_t value = 0; value < values.size(); ++value) {
            int length = values[value].fixed;
            if (length == 0)
                length = values[value].type == ZYRTYPE_STRING
                             ? tv::TextWireSize(data + pos, size - pos)
                             : zyr_val_wire_size(values[value].type, data + pos, size - pos, arriving_->byte_order);
            // A length that is unknown or runs past the data ends the search, as nothing after it
            // can be located.
            if (length <= 0 || length > size - pos) return std::nullopt;
            // Stops at the target, so the rest of the last record is not measured.
            if (record == arriving_->count - 1 && value == target_at)
                return tv::TimeFieldValue(data + pos, length, arriving_->byte_order, false);
            pos += length;
        }
    }
    return std::nullopt;
}

// Adds a whole group: an id of 4 bytes before the values of each record. Returns false without an
// open data set. A negative count, or a group that ends before its announced count, throws;
// records added up to then stay.
bool TZYRTableDef::AddRecords(int count, const std::uint8_t* data, int size, int byte_order) {
    if (data_set_ == nullptr || !data_set_->Active()) return false;
    TQelMemoryData& ds = *data_set_;
    if (count < 0) throw TablePacketError("Item group of table " + TableName + ": negative record count");
    PacketReader in(data, size, byte_order);
    {
        // Controls are off for the whole group, not per record. The block ends before the grid is
        // repainted below, so they are on again by then.
        fw::ControlsDisabledScope controls(ds);
        for (int i = 0; i < count; ++i) {
            const std::int32_t id = in.i32();
            if (in.failed())
                throw TablePacketError("Item group of table " + TableName + ": " + std::to_string(count) +
                                       " records announced, " + std::to_string(i) + " present");
            // With the check on, an id that is already there ends the group. Earlier records stay
            // and the rest of the data is not read.
            if (socket_ != nullptr && socket_->CheckDuplicates() && FindRecordByID(id)) {
                fw::show_message("Can't add records. Table " + std::to_string(TableID) + ", bad ADDITEMGROUP packet",
                                 fw::MessageIcon::Error);
                break;
            }
            // The result of AddRecord is the length of the values, which brings the reader to the
            // next id.
            in.skip(AddRecord(id, in.here(), in.remaining(), false, false, false, byte_order));
        }
        if (TableClass == "ClientOptions") AnalyseParams();
        // A request for one time: the cursor goes to this record, and -1 then says that none is
        // waiting.
        if (RefreshID >= 0) {
            FindRecordByID(RefreshID);
            RefreshID = -1;
        }
    }
    if (data_grid()) {
        grid_->SetLastRow(ds.RecNo());
        grid_->Repaint();
    }
    // Reached only when no exception left the loop, so a broken group does not count as loaded.
    DataLoaded = true;
    return true;
}

// Deletes the records from from_id to to_id, both included. A zero bound is open: (0, 50) takes
// ids up to 50, (20, 0) takes 20 and above, and (0, 0) empties the table.
void TZYRTableDef::DeleteRecord(std::int32_t from_id, std::int32_t to_id, bool keep_position) {
    if (data_set_ == nullptr || !data_set_->Active()) return;
    TQelMemoryData& ds = *data_set_;
    fw::Bookmark bookmark;
    if (keep_position) bookmark = ds.GetBookmark();
    int shown_row = 0;
    if (data_grid()) {
        SavedLeftCol = grid_->LeftCol();
        if (grid_->CurrentColumn() < SavedLeftCol) grid_->SetCurrentColumn(SavedLeftCol);
        shown_row = grid_->CurrentRow();
    }
    const bool everything = from_id == 0 && to_id == 0;
    {
        fw::ControlsDisabledScope controls(ds);
        if (everything) {
            const bool filtered = ds.Filtered();
            // The filter is off while the table is emptied and goes back on afterwards.
            if (filtered) ds.SetFiltered(false);
            ds.EmptyTable();
            if (filtered) ds.SetFiltered(true);
        } else {
            ds.First();
            while (!ds.Eof()) {
                const std::int32_t id = current_id();
                const bool hit = from_id == 0 ? id <= to_id : to_id == 0 ? id >= from_id : id >= from_id && id <= to_id;
                // After a deletion the following record moves into this place, so the cursor
                // advances only when nothing was deleted.
                if (hit) ds.Delete();
                else ds.Next();
            }
        }
        // Deleting shifts the record numbers behind it, so the stored ones have to be rebuilt.
        Reindex();
        // The bookmarked record may be among those deleted, and the cursor then stays where the
        // deletion left it.
        if (keep_position && !ds.IsEmpty() && ds.BookmarkValid(bookmark)) ds.GotoBookmark(bookmark);
        if (data_grid()) {
            grid_->SetLeftCol(SavedLeftCol);
            if (everything) grid_->Refinish(true);
        }
    }
    // Comes after the block, because the grid's current row is to be read with the controls
    // enabled again.
    if (keep_position) keep_screen_row(shown_row);
}

void TZYRTableDef::keep_screen_row(int shown_row) {
    if (!data_grid() || !KeepPosition || data_set_ == nullptr || data_set_->IsEmpty()) return;
    fw::ControlsDisabledScope controls(*data_set_);
    const int row = grid_->CurrentRow();
    // Scrolls by the difference: a record shown in row 3 and now in row 5 gives 2.
    if (row != shown_row) ScrollGrid(row - shown_row);
}

void TZYRTableDef::fit_columns(const std::vector<TableGridColumn>& columns, const std::string& field_name,
                               const std::string& text) {
    // Ten more than the text itself. For a text of 120, a column of 80 grows to 130, while a
    // column of width 0 is left alone.
    const int needed = grid_->TextWidth(text) + 10;
    for (size_t i = 0; i < columns.size(); ++i) {
        const int width = columns[i].Width;
        // A column grows to its text but never past 200 by itself, nor shrinks.
        if (columns[i].FieldName == field_name && width > 0 && width < needed && width < kMaxFittedColumnWidth)
            grid_->SetColumnWidth(static_cast<int>(i), std::min(needed, kMaxFittedColumnWidth));
    }
}

// Scrolls by moving the cursor beyond an edge of the grid and back. With 10 visible rows, the
// cursor in row 5 and rows = 2, it goes 10 + 2 - 5 = 7 records down; with row 3 and rows = -2 it
// goes 4 up. The result is the length of the way back.
int TZYRTableDef::ScrollGrid(int rows) {
    if (data_set_ == nullptr || !data_set_->Active() || grid_ == nullptr) return 0;
    TQelMemoryData& ds = *data_set_;
    const int recno = ds.RecNo();
    const int row = grid_->CurrentRow();
    ds.MoveBy(rows <= 0 ? rows - row + 1 : grid_->VisibleRowCount() + rows - row);
    grid_->FollowCurrentRecord();
    // Computed from the record number reached, since the first move may have stopped early at an
    // end of the data.
    const int moved = ds.MoveBy(recno - ds.RecNo());
    grid_->FollowCurrentRecord();
    return moved;
}

// Returns the zero-based position of a record, or -1, without moving the cursor. With index_only
// the search ends at the index; otherwise a miss leads to a scan of the data.
int TZYRTableDef::FastFindRecordByID(std::int32_t id, bool index_only) {
    if (data_set_ == nullptr || !data_set_->Active()) return -1;
    int p = -1;
    if (Indexed) {
        int low = 0, high = IndexCount - 1;
        while (low <= high) {
            const int middle = (low + high) / 2;
            const std::int32_t entry = Index[static_cast<size_t>(middle)].first;
            if (entry == id) {
                // The index stores record numbers from 1, while positions start at 0.
                p = Index[static_cast<size_t>(middle)].second - 1;
                break;
            }
            if (entry < id) low = middle + 1;
            else high = middle - 1;
        }
        // An entry is trusted only after a look at the data, because its record number may be out
        // of date.
        if (p >= 0 && (p >= data_set_->RecordCount() || id_at(p) != id)) p = -1;
        // A miss rebuilds the index for later searches. This call does not search it again, so
        // with index_only it still returns -1.
        if (p < 0) Reindex();
    }
    if (index_only || p >= 0) return p;
    for (int i = 0; i < data_set_->RecordCount(); ++i)
        if (id_at(i) == id) return i;
    return -1;
}

bool TZYRTableDef::FindRecordByID(std::int32_t id) {
    if (data_set_ == nullptr || !data_set_->Active()) return false;
    TQelMemoryData& ds = *data_set_;
    fw::ControlsDisabledScope controls(ds);
    try {
        const int p = FastFindRecordByID(id, true);
        // The position is used only without a filter. With one, or after a miss in the index,
        // Locate searches by id.
        if (p >= 0 && !ds.Filtered()) {
            ds.SetRecNo(p + 1);
            return true;
        }
        if (ds.Locate("_Id_", {fw::FieldValue{static_cast<std::int64_t>(id)}})) return true;
    } catch (const std::exception&) {
    }
    // An exception on the way also counts as not found.
    return false;
}

void TZYRTableDef::Reindex() {
    if (!Indexed || data_set_ == nullptr || !data_set_->Active()) return;
    const int count = data_set_->RecordCount();
    // Rounded up to the next hundred with room to spare: 250 records give 300 slots and 300 give
    // 400.
    IndexCapacity = (count / 100) * 100 + 100;
    Index.assign(static_cast<size_t>(IndexCapacity), {0, 0});
    for (int i = 0; i < count; ++i) Index[static_cast<size_t>(i)] = {id_at(i), i + 1};
    IndexCount = count;
    FIndexSort();
}

void TZYRTableDef::FIndexSort() {
    // Only the used part is sorted. The spare slots hold id 0 and would otherwise mix with the
    // real entries.
    if (IndexCount > 0)
        std::sort(Index.begin(), Index.begin() + IndexCount,
                  [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Puts the entry at the end without sorting. If the order no longer suits the binary search,
// FastFindRecordByID misses and rebuilds the index.
int TZYRTableDef::AddIndex(std::int32_t id, std::int32_t record_number) {
    if (IndexCount >= IndexCapacity) {
        IndexCapacity += 100;
        Index.resize(static_cast<size_t>(IndexCapacity), {0, 0});
    }
    Index[static_cast<size_t>(IndexCount++)] = {id, record_number};
    return record_number;
}

// Tells whether arriving changes may be applied now. HoldChanges comes before AlwaysModify.
// Otherwise the table must be free of a running edit, a focused in-place editor and a visible date
// editor.
bool TZYRTableDef::CanModify() {
    if (HoldChanges) return false;
    if (AlwaysModify) return true;
    const fw::DateTime now = Clock();
    bool free = data_set_ == nullptr || (data_set_->State() != fw::DataSetState::Edit &&
                                         data_set_->State() != fw::DataSetState::Insert);
    if (data_grid() && grid_->InPlaceEditorFocused()) free = false;
    bool date_editor = false;
    try {
        date_editor = grid_ != nullptr && grid_->HasVisibleDateEditor();
    } catch (const std::exception&) {
    }
    if (free && !date_editor) {
        // Remembered so that a later busy spell can be measured from the last free moment seen
        // here.
        LastFreeTime = now;
        return true;
    }
    // Dates count in days, so 1/1440 is one minute. An edit that has blocked changes for longer is
    // cancelled and the change let through; if the cancelling fails, the answer stays no.
    if (now - LastFreeTime > 1.0 / 1440) {
        try {
            if (data_set_ != nullptr) data_set_->Cancel();
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    return false;
}

// Copies the current record by field names, led by the destination: source fields it does not have
// are left out. A field that fails shows a message, and the others are still copied and posted.
void TZYRTableDef::AppendRecordFrom(fw::DataSet& destination, fw::DataSet& source) {
    destination.Append();
    for (int i = 0; i < destination.FieldCount(); ++i) {
        try {
            fw::Field& f = destination.Fields(i);
            f.SetAsString(source.FieldByName(f.FieldName()).AsString());
        } catch (const std::exception& e) {
            fw::show_message(e.what(), fw::MessageIcon::Error);
        }
    }
    try {
        destination.Post();
    } catch (const std::exception& e) {
        fw::show_message(e.what(), fw::MessageIcon::Error);
    }
}

}  // namespace comp
