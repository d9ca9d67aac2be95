/*
 * Holds a data set's rows in memory as a vector of records, each pairing a row with an id that
 * stays with it while positions shift. Positions are checked by record() before a row is read,
 * replaced or deleted. SortOnFields reorders the vector and finds the current row again by its id.
 * LoadFromDataSet and SaveToDataSet share one copying loop that goes through the data sets'
 * ordinary Append and Post, with controls disabled on both sides meanwhile.
 */
#include "components/memory_data.h"

#include <algorithm>
#include <cmath>

#include "fw/text_compare.h"
#include "fw/utf16.h"

namespace comp {
namespace {

int sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool present(const fw::FieldValue& v) { return !std::holds_alternative<std::monostate>(v); }

// Text that does not convert counts as 0, so a numeric sort ranks it level with "0".
double number_of(const std::string& text) {
    double v = 0;
    return fw::TryStrToFloat(text, v, *fw::shared_user_format_settings()) ? v : 0;
}

}  // namespace

const TQelMemoryData::Record& TQelMemoryData::record(int position) const {
    if (position < 0 || position >= StoreCount())
        throw fw::DataSetError("List index out of bounds (" + std::to_string(position) + ")");
    return records_[static_cast<size_t>(position)];
}

TQelMemoryData::Record& TQelMemoryData::record(int position) {
    // The bounds check lives in the const overload; casting its result back is allowed because
    // this overload runs on a non-const object.
    return const_cast<Record&>(static_cast<const TQelMemoryData*>(this)->record(position));
}

int TQelMemoryData::StoreFind(std::int32_t id) const {
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].id == id) return static_cast<int>(i);
    return -1;
}

void TQelMemoryData::StoreWrite(int position, fw::Row&& row) { record(position).row = std::move(row); }

int TQelMemoryData::StoreInsert(int position, fw::Row&& row) {
    // Positions outside the list are clamped: with 3 records, -1 inserts at the front and 9
    // appends.
    position = std::clamp(position, 0, StoreCount());
    // Ids rise with each insertion wherever the record lands, so they keep the order of insertion,
    // which compare() uses to break ties.
    records_.insert(records_.begin() + position, Record{++last_id_, std::move(row)});
    return position;
}

void TQelMemoryData::StoreDelete(int position) {
    // Called for its bounds check alone; erasing at an invalid position would be undefined
    // behaviour.
    record(position);
    records_.erase(records_.begin() + position);
    // Numbering restarts only once no record is left, so a restarted id cannot match one still in
    // the list.
    if (records_.empty()) last_id_ = INT32_MIN;
}

void TQelMemoryData::StoreClear() {
    records_.clear();
    spare_rows_ = {};
    last_id_ = INT32_MIN;
    auto_increment_ = 1;  // only a close comes here: EmptyTable keeps the counter
    index_fields_.clear();
}

// All auto-increment fields of a row get the same number, and the counter advances once per row:
// with two such fields and the counter at 7, both get 7 and the next row gets 8. A row without
// such a field leaves the counter alone.
void TQelMemoryData::PrepareNewRow(fw::Row& row) {
    bool any = false;
    const std::vector<fw::FieldDef>& defs = FieldDefs();
    const std::size_t fields = std::min(defs.size(), row.size());
    for (std::size_t i = 0; i < fields; ++i)
        if (defs[i].type == fw::FieldType::ftAutoInc) {
            row[i] = auto_increment_;
            any = true;
        }
    if (any) ++auto_increment_;
}

// Hands back a row that EmptyTable set aside, the last one first, or a new empty row when none is
// left.
fw::Row TQelMemoryData::TakeRowRoom() {
    if (spare_rows_.empty()) return {};
    fw::Row room = std::move(spare_rows_.back());
    spare_rows_.pop_back();
    return room;
}

void TQelMemoryData::EmptyTable() {
    if (!Active()) return;
    CheckBrowseMode();
    // Kept up to the rows of a few large blocks; a larger table gives back the rest.
    constexpr std::size_t kMostSpareRows = 4096;
    for (Record& r : records_) {
        if (spare_rows_.size() >= kMostSpareRows) break;
        // The values go but the row object is kept, so TakeRowRoom hands out rows of size 0.
        r.row.clear();
        spare_rows_.push_back(std::move(r.row));
    }
    records_.clear();
    last_id_ = INT32_MIN;
    // The old position would point at a removed record, so it is reset before Resync runs.
    SetCurrentPosition(-1);
    Resync();
}

// Orders by the index fields in turn, the first difference deciding. A null ranks below any value
// and two nulls are equal. Full ties fall back to the id, which gives std::sort, itself not
// stable, a repeatable result. Descending order negates each step, so nulls then come last and
// later insertions come first among equals.
int TQelMemoryData::compare(const Record& a, const Record& b) const {
    for (size_t i = 0; i < index_fields_.size(); ++i) {
        const int f = index_fields_[i];
        const fw::FieldValue& va = a.row[static_cast<size_t>(f)];
        const fw::FieldValue& vb = b.row[static_cast<size_t>(f)];
        int r = 0;
        if (present(va) && present(vb)) {
            if (const auto* sa = std::get_if<std::string>(&va)) {
                const std::string& sb = std::get<std::string>(vb);
                // Bit i stands for the i-th sort key, not for field number i: with mode 2 the
                // second key, if it is a string field, puts "9" before "10" as numbers. Keys from
                // the 32nd on are compared as text.
                const bool numeric = i < 31 && (sort_mode_ & (1u << i)) != 0 &&
                                     Fields(f).DataType() == fw::FieldType::ftString;
                // Texts in the user's order, as the platform's own comparisons give it.
                if (numeric) r = sign(number_of(*sa) - number_of(sb));
                else r = fw::CompareLocaleText(*sa, sb, sort_case_insensitive_);
            } else if (const auto* ia = std::get_if<std::int64_t>(&va)) {
                const std::int64_t ib = std::get<std::int64_t>(vb);
                // Compared rather than subtracted, because the difference of two 64-bit values can
                // overflow.
                r = *ia < ib ? -1 : *ia > ib ? 1 : 0;
            } else if (const auto* da = std::get_if<double>(&va)) {
                r = sign(*da - std::get<double>(vb));
            } else if (const auto* ba = std::get_if<bool>(&va)) {
                r = static_cast<int>(*ba) - static_cast<int>(std::get<bool>(vb));
            }
        } else if (present(va)) {
            r = 1;
        } else if (present(vb)) {
            r = -1;
        }
        if (sort_descending_) r = -r;
        if (r != 0) return r;
    }
    const int r = a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
    return sort_descending_ ? -r : r;
}

// Takes field names separated by semicolons and skips blank parts, so "A;;B" gives two keys. An
// empty list leaves no keys, and the records then sort by id, that is, in order of insertion.
void TQelMemoryData::SortOnFields(std::string_view field_names, bool case_insensitive, bool descending) {
    index_fields_.clear();
    size_t start = 0;
    while (start <= field_names.size()) {
        size_t end = field_names.find(';', start);
        if (end == std::string_view::npos) end = field_names.size();
        const std::string_view name = fw::Trim(field_names.substr(start, end - start));
        // After the last name this moves start past the size, which ends the loop.
        start = end + 1;
        if (name.empty()) continue;
        const fw::Field& field = FieldByName(name);
        if (fw::IsBlobType(field.DataType()))
            throw fw::DataSetError("Type mismatch for field '" + field.FieldName() + "', expecting: sortable actual: " +
                                   fw::FieldTypeName(field.DataType()));
        index_fields_.push_back(field.Index());
    }
    sort_case_insensitive_ = case_insensitive;
    sort_descending_ = descending;
    // The keys and flags are already stored here, so GetIsIndexField answers for them even when
    // there is nothing to sort.
    if (!Active() || records_.empty()) return;
    CheckBrowseMode();
    const fw::Bookmark current = GetBookmark();
    std::sort(records_.begin(), records_.end(), [this](const Record& a, const Record& b) { return compare(a, b) < 0; });
    // The bookmark holds a record id, which sorting does not change, so the same record becomes
    // current at its new position.
    if (current) SetCurrentPosition(StoreFind(*current));
    NotifyDataSetChanged();
}

bool TQelMemoryData::GetIsIndexField(const fw::Field& field) const {
    return std::find(index_fields_.begin(), index_fields_.end(), field.Index()) != index_fields_.end();
}

// The stored type decides the format first; the field's type matters just for doubles, since dates
// and times are held as doubles too. A null gives an empty string, the same as an empty text.
std::string TQelMemoryData::AbsoluteGetFieldValue(int position, const fw::Field& field) const {
    const Record& r = record(position);
    const fw::FieldValue& v = r.row[static_cast<size_t>(field.Index())];
    if (!present(v)) return {};
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    if (const auto* i = std::get_if<std::int64_t>(&v)) return fw::IntToStr(*i);
    const auto shared_settings = fw::shared_user_format_settings();
    const fw::FormatSettings& settings = *shared_settings;
    const double d = std::get<double>(v);
    switch (field.DataType()) {
        case fw::FieldType::ftDate: return fw::DateToStr(d, settings);
        case fw::FieldType::ftTime: return fw::TimeToStr(d, settings);
        case fw::FieldType::ftDateTime: return fw::DateTimeToStr(d, settings);
        default: return fw::FloatToStr(d, settings);
    }
}

// Writes into the record at a position without making it the current one. A null pointer clears
// the value, and so does a date that does not convert, whereas a failed number keeps the old
// value.
void TQelMemoryData::AbsoluteSetFieldValue(int position, const fw::Field& field, const std::string* text) {
    Record& r = record(position);
    fw::FieldValue& v = r.row[static_cast<size_t>(field.Index())];
    // Tested after record(), so a bad position throws even for a read-only field.
    if (field.ReadOnly) return;
    if (text == nullptr) {
        v = std::monostate{};
        return;
    }
    const auto shared_settings = fw::shared_user_format_settings();
    const fw::FormatSettings& settings = *shared_settings;
    fw::DateTime d = 0;
    switch (field.DataType()) {
        // "TRUE" and "true" give true; other text, such as "1" or "yes", gives false rather than
        // null.
        case fw::FieldType::ftBoolean: v = lowered(*text) == "true"; break;
        case fw::FieldType::ftDate:
        case fw::FieldType::ftTime:
            if (fw::TryStrToDate(*text, d, settings)) v = std::trunc(d);
            else v = std::monostate{};
            break;
        case fw::FieldType::ftDateTime:
            if (fw::TryStrToDateTime(*text, d, settings)) v = d;
            else v = std::monostate{};
            break;
        case fw::FieldType::ftString: {
            // The size counts characters; the cut never splits one.
            v = std::string(field.Size() > 0 ? fw::Utf8Prefix(*text, static_cast<size_t>(field.Size())) : *text);
            break;
        }
        default: {
            // Numbers from their text; a text that does not convert leaves the value.
            std::int64_t i = 0;
            double f = 0;
            // Whole numbers are stored as integers except in float and currency fields, where "5"
            // goes in as a double, so that those columns do not mix two types.
            if (fw::TryStrToInt64(*text, i) && field.DataType() != fw::FieldType::ftFloat &&
                field.DataType() != fw::FieldType::ftCurrency)
                v = i;
            else if (fw::TryStrToFloat(*text, f, settings))
                v = f;
            else if (fw::IsBlobType(field.DataType()))
                v = *text;
            break;
        }
    }
}

std::int32_t TQelMemoryData::RecordId(int position) const { return record(position).id; }

namespace {

// Copies forward from the source's current record. A count of 0 or less means no limit and starts
// from the first record instead. Fields are matched by name from the target's side, so source
// fields unknown to the target are dropped, and target fields without a source keep what Append
// gave them.
int copy_records(fw::DataSet& from, fw::DataSet& to, int count) {
    int copied = 0;
    if (count <= 0) from.First();
    while (!from.Eof() && (count <= 0 || copied < count)) {
        to.Append();
        for (int i = 0; i < to.FieldCount(); ++i) {
            fw::Field& target = to.Fields(i);
            if (const fw::Field* source = from.FindField(target.FieldName()))
                if (!target.ReadOnly) target.SetValue(source->Value());
        }
        to.Post();
        ++copied;
        from.Next();
    }
    return copied;
}

}  // namespace

int TQelMemoryData::LoadFromDataSet(fw::DataSet& source, int count, bool copy_structure) {
    if (&source == this) return 0;
    // Remembered so that a source opened just for this copy is closed again, on success and on
    // failure.
    const bool source_was_active = source.Active();
    DisableControls();
    source.DisableControls();
    int copied = 0;
    try {
        if (!source.Active()) source.Open();
        source.CheckBrowseMode();
        if (copy_structure) {
            // The set is closed before its field definitions are replaced, then opened below with
            // the new ones.
            Close();
            SetFieldDefs(source.FieldDefs());
        }
        // The keys are field indices, which a new structure may renumber. They are dropped even if
        // the structure stays, so no field counts as an index field until the next sort.
        index_fields_.clear();
        if (!Active()) Open();
        CheckBrowseMode();
        copied = copy_records(source, *this, count);
    } catch (...) {
        // Controls must be enabled again on both sides before the exception goes on, or the
        // displays would stay frozen.
        First();
        EnableControls();
        if (!source_was_active) source.Close();
        source.EnableControls();
        throw;
    }
    First();
    EnableControls();
    if (!source_was_active) source.Close();
    source.EnableControls();
    return copied;
}

// A destination opened here stays open, unlike the source in LoadFromDataSet. The destination ends
// on its first record, while this set stays where the copying stopped.
int TQelMemoryData::SaveToDataSet(fw::DataSet& destination, int count) {
    if (&destination == this) return 0;
    CheckBrowseMode();
    DisableControls();
    destination.DisableControls();
    int copied = 0;
    try {
        if (!destination.Active()) destination.Open();
        destination.CheckBrowseMode();
        copied = copy_records(*this, destination, count);
    } catch (...) {
        destination.First();
        EnableControls();
        destination.EnableControls();
        throw;
    }
    destination.First();
    EnableControls();
    destination.EnableControls();
    return copied;
}

}  // namespace comp
