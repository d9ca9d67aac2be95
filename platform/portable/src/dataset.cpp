/*
 * Implements a table cursor with typed fields, on top of Store functions that hold the rows.
 * Navigation moves position_ over the rows the filter accepts, while bof_ and eof_ record that a
 * move ran into an end. Edit, Insert and Append work on buffer_, and Post hands it to the store;
 * until then the store is unchanged. Most operations that move the cursor first call
 * CheckBrowseMode, which posts or cancels a pending edit. Event handlers fire around each step,
 * and observers are told of changes unless controls are disabled.
 */
#include "fw/dataset.h"

#include "fw/utf16.h"
#include "fw/ascii_case.h"

#include <algorithm>
#include <cmath>

namespace fw {
namespace {

constexpr auto equal_nocase = EqualsIgnoringAsciiCase;

// Splits a field list at semicolons, trims each name and drops empty ones: "a; b;;c" gives a, b
// and c.
std::vector<std::string> split_names(std::string_view names) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string_view::npos) end = names.size();
        const std::string_view name = Trim(names.substr(start, end - start));
        if (!name.empty()) out.emplace_back(name);
        // After the last name this becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return out;
}

bool is_integer_type(FieldType t) {
    return t == FieldType::ftSmallint || t == FieldType::ftInteger || t == FieldType::ftWord || t == FieldType::ftLargeint ||
           t == FieldType::ftAutoInc;
}

}  // namespace

const char* FieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::ftString: return "String";
        case FieldType::ftSmallint: return "Smallint";
        case FieldType::ftInteger: return "Integer";
        case FieldType::ftWord: return "Word";
        case FieldType::ftBoolean: return "Boolean";
        case FieldType::ftFloat: return "Float";
        case FieldType::ftCurrency: return "Currency";
        case FieldType::ftDate: return "Date";
        case FieldType::ftTime: return "Time";
        case FieldType::ftDateTime: return "DateTime";
        case FieldType::ftLargeint: return "Largeint";
        case FieldType::ftAutoInc: return "AutoInc";
        case FieldType::ftBlob: return "Blob";
        case FieldType::ftMemo: return "Memo";
        case FieldType::ftGraphic: return "Graphic";
    }
    return "Unknown";
}

bool IsDateTimeType(FieldType t) { return t == FieldType::ftDate || t == FieldType::ftTime || t == FieldType::ftDateTime; }
bool IsBlobType(FieldType t) { return t == FieldType::ftBlob || t == FieldType::ftMemo || t == FieldType::ftGraphic; }

// --- Field ---------------------------------------------------------------------------

FieldValue Field::Value() const { return owner_->GetFieldValue(index_); }

void Field::SetValue(FieldValue&& value) {
    if (ReadOnly) throw DataSetError("Field '" + def_.name + "' cannot be modified");
    owner_->SetFieldValue(index_, std::move(value));
}

bool Field::IsNull() const { return IsNullValue(owner_->FieldValueRef(index_)); }

// Floats are rounded with halves going away from zero, so 2.5 reads as 3 and -2.5 as -3. Null and
// empty text read as 0; other text is parsed.
std::int64_t Field::AsInteger() const {
    const FieldValue& v = owner_->FieldValueRef(index_);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(std::llround(*d));
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&v)) return s->empty() ? 0 : StrToInt64(*s);
    return 0;
}

double FieldValueAsFloat(const FieldValue& v, const FormatSettings& settings) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&v)) return s->empty() ? 0 : StrToFloat(*s, settings);
    return 0;
}

double Field::AsFloat() const { return FieldValueAsFloat(owner_->FieldValueRef(index_), *shared_user_format_settings()); }

bool Field::AsBoolean() const {
    const FieldValue& v = owner_->FieldValueRef(index_);
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    if (const auto* d = std::get_if<double>(&v)) return *d != 0;
    return false;
}

// Picks the form that the field's type stores: text for string and blob fields, a whole number, a
// boolean, or a double for the rest, dates included.
void Field::SetAsInteger(std::int64_t v) {
    if (def_.type == FieldType::ftString || IsBlobType(def_.type)) SetValue(IntToStr(v));
    else if (is_integer_type(def_.type)) SetValue(v);
    else if (def_.type == FieldType::ftBoolean) SetValue(v != 0);
    else SetValue(static_cast<double>(v));
}

void Field::SetAsFloat(double v) {
    if (def_.type == FieldType::ftString || IsBlobType(def_.type))
        SetValue(FloatToStr(v, *shared_user_format_settings()));
    else if (is_integer_type(def_.type)) SetValue(static_cast<std::int64_t>(std::llround(v)));
    else if (def_.type == FieldType::ftBoolean) SetValue(v != 0);
    else SetValue(v);
}

std::string FieldValueText(FieldType type, const FieldValue& v, const FormatSettings& settings) {
    if (IsNullValue(v)) return {};
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    if (const auto* i = std::get_if<std::int64_t>(&v)) return IntToStr(*i);
    // The other kinds have been handled above, so a double is what remains; the field type decides
    // whether it prints as a date, a time or a number.
    const double d = std::get<double>(v);
    switch (type) {
        case FieldType::ftDate: return DateToStr(d, settings);
        case FieldType::ftTime: return TimeToStr(d, settings);
        case FieldType::ftDateTime: return DateTimeToStr(d, settings);
        default: return FloatToStr(d, settings);
    }
}

std::string Field::Text(const FormatSettings& settings) const {
    return FieldValueText(def_.type, owner_->FieldValueRef(index_), settings);
}

// Parses text according to the field's type. Text fields take it as it is, whereas for the others
// empty text means null.
void Field::SetText(std::string_view text, const FormatSettings& settings) {
    if (def_.type == FieldType::ftString || IsBlobType(def_.type)) {
        // A text field's size counts characters; the cut never splits one.
        const bool cut = def_.type == FieldType::ftString && def_.size > 0;
        SetValue(std::string(cut ? Utf8Prefix(text, static_cast<size_t>(def_.size)) : text));
        return;
    }
    if (text.empty()) {
        SetValue(std::monostate{});
        return;
    }
    switch (def_.type) {
        case FieldType::ftBoolean: {
            const std::string_view t = Trim(text);
            // Accepts any non-empty beginning of the word in either case, so "t" and "TRU" both
            // mean true. Text of blanks alone trims to nothing, matches neither word and raises
            // the conversion error.
            auto prefix_of = [&](std::string_view word) {
                if (t.empty() || t.size() > word.size()) return false;
                for (size_t i = 0; i < t.size(); ++i)
                    if (AsciiLower(t[i]) != word[i]) return false;
                return true;
            };
            if (prefix_of("true")) SetValue(true);
            else if (prefix_of("false")) SetValue(false);
            else throw ConvertError("'" + std::string(text) + "' is not a valid boolean value");
            return;
        }
        case FieldType::ftSmallint:
        case FieldType::ftInteger:
        case FieldType::ftWord:
        case FieldType::ftAutoInc:
        case FieldType::ftLargeint: {
            const std::int64_t v = StrToInt64(text);
            // The value is held in 64 bits whatever the type, so the narrower ranges have to be
            // enforced here: 40000 is refused for a Smallint but fits a Word.
            const bool fits = def_.type == FieldType::ftLargeint ||
                              (def_.type == FieldType::ftSmallint && v >= -32768 && v <= 32767) ||
                              (def_.type == FieldType::ftWord && v >= 0 && v <= 65535) ||
                              ((def_.type == FieldType::ftInteger || def_.type == FieldType::ftAutoInc) && v >= INT32_MIN &&
                               v <= INT32_MAX);
            if (!fits) throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
            SetValue(v);
            return;
        }
        case FieldType::ftDate: SetValue(StrToDate(text, settings)); return;
        case FieldType::ftTime: SetValue(StrToTime(text, settings)); return;
        case FieldType::ftDateTime: SetValue(StrToDateTime(text, settings)); return;
        default: SetValue(StrToFloat(text, settings)); return;
    }
}

// --- DataSet: structure -----------------------------------------------------------

DataSet::~DataSet() = default;

// Recreates every Field, so pointers and references obtained earlier are no longer valid. Each
// field's index equals its position in defs_, which is also its column in a row.
void DataSet::rebuild_fields() {
    fields_.clear();
    for (size_t i = 0; i < defs_.size(); ++i)
        fields_.push_back(std::make_unique<Field>(*this, static_cast<int>(i), defs_[i]));
}

void DataSet::AddFieldDef(FieldDef def) {
    // Rows are laid out by the definitions, so these may change only while no rows are open.
    if (Active()) throw DataSetError("Cannot perform this operation on an open dataset");
    defs_.push_back(std::move(def));
    rebuild_fields();
}

void DataSet::SetFieldDefs(std::vector<FieldDef> defs) {
    if (Active()) throw DataSetError("Cannot perform this operation on an open dataset");
    defs_ = std::move(defs);
    rebuild_fields();
}

void DataSet::ClearFieldDefs() { SetFieldDefs({}); }

Field& DataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount()) throw DataSetError("List index out of bounds (" + std::to_string(index) + ")");
    return *fields_[static_cast<size_t>(index)];
}

// Compares without regard to ASCII case and returns the first match, or null if there is none.
// FieldByName throws instead.
Field* DataSet::FindField(std::string_view name) const {
    for (const auto& f : fields_)
        if (equal_nocase(f->FieldName(), name)) return f.get();
    return nullptr;
}

Field& DataSet::FieldByName(std::string_view name) const {
    Field* f = FindField(name);
    if (f == nullptr) throw DataSetError("Field '" + std::string(name) + "' not found");
    return *f;
}

// --- open state -------------------------------------------------------------------

void DataSet::set_state(DataSetState state) {
    if (state_ == state) return;
    // Set before observers are called, so that they read the new state.
    state_ = state;
    if (!ControlsDisabled())
        for (DataSetObserver* o : observers_) o->StateChanged(*this);
}

void DataSet::check_active() const {
    if (!Active()) throw DataSetError("Cannot perform this operation on a closed dataset");
}

void DataSet::Open() {
    if (Active()) return;
    fire(BeforeOpen);
    // No record is current until First() below finds one. The state must already be Browse by
    // then, because First() refuses a closed data set.
    position_ = -1;
    set_state(DataSetState::Browse);
    if (!ControlsDisabled())
        for (DataSetObserver* o : observers_) o->ActiveChanged(*this);
    First();
    fire(AfterOpen);
}

void DataSet::Close() {
    if (!Active()) return;
    fire(BeforeClose);
    // A pending edit is discarded here, without being posted and without the cancel events.
    buffer_.clear();
    modified_ = false;
    StoreClear();
    position_ = -1;
    bof_ = eof_ = true;
    set_state(DataSetState::Inactive);
    if (!ControlsDisabled())
        for (DataSetObserver* o : observers_) o->ActiveChanged(*this);
    fire(AfterClose);
}

// --- filter -------------------------------------------------------------------------

bool DataSet::Accepts(int position) {
    if (position < 0 || position >= StoreCount()) return false;
    if (!filtered_ || !OnFilterRecord) return true;
    // Saved and restored rather than reset, so that a handler which itself causes another filter
    // test gets its own row back afterwards.
    const bool saved = filtering_;
    const int saved_position = filter_position_;
    filtering_ = true;
    // CurrentRow() reads this position while filtering_ is set, so the handler sees the row under
    // test through the ordinary fields although the cursor has not moved.
    filter_position_ = position;
    bool accept = true;
    try {
        OnFilterRecord(*this, accept);
    } catch (...) {
        // A failing filter counts as accepting, as the handler left the flag.
    }
    filtering_ = saved;
    filter_position_ = saved_position;
    return accept;
}

void DataSet::SetFiltered(bool filtered) {
    if (!Active()) {
        filtered_ = filtered;
        return;
    }
    // Done before the comparison, so a pending edit is settled even if the flag turns out to be
    // unchanged.
    CheckBrowseMode();
    if (filtered_ == filtered) return;
    filtered_ = filtered;
    First();
    NotifyDataSetChanged();
}

// --- navigation -----------------------------------------------------------------

int DataSet::first_accepted_from(int position, int step) {
    // Walks in the direction of step and returns the first accepted row, or -1. With rows 0 and 1
    // of five rejected, a start at 0 with step 1 gives 2.
    for (int p = position; p >= 0 && p < StoreCount(); p += step)
        if (Accepts(p)) return p;
    return -1;
}

void DataSet::notify_scrolled() {
    if (!ControlsDisabled())
        for (DataSetObserver* o : observers_) o->DataSetScrolled(*this);
}

void DataSet::First() {
    check_active();
    CheckBrowseMode();
    fire(BeforeScroll);
    const int p = first_accepted_from(0, 1);
    position_ = p;
    bof_ = true;
    // With no accepted row, position_ is -1 and both flags are set, which is how an empty view is
    // recognised.
    eof_ = p < 0;
    notify_scrolled();
    fire(AfterScroll);
}

void DataSet::Last() {
    check_active();
    CheckBrowseMode();
    fire(BeforeScroll);
    const int p = first_accepted_from(StoreCount() - 1, -1);
    // With no accepted row the cursor rests just past the end, not at -1 as after First().
    position_ = p < 0 ? StoreCount() : p;
    eof_ = true;
    bof_ = p < 0;
    notify_scrolled();
    fire(AfterScroll);
}

void DataSet::Next() {
    check_active();
    CheckBrowseMode();
    if (eof_) return;
    fire(BeforeScroll);
    const int p = first_accepted_from(position_ + 1, 1);
    if (p < 0) {
        // The cursor stays on the last accepted record and only the flag changes. A loop that runs
        // until eof_ therefore handles that record once.
        eof_ = true;
    } else {
        position_ = p;
        bof_ = false;
    }
    notify_scrolled();
    fire(AfterScroll);
}

void DataSet::Prior() {
    check_active();
    CheckBrowseMode();
    if (bof_) return;
    fire(BeforeScroll);
    const int p = position_ - 1 < 0 ? -1 : first_accepted_from(position_ - 1, -1);
    if (p < 0) {
        bof_ = true;
    } else {
        position_ = p;
        eof_ = false;
    }
    notify_scrolled();
    fire(AfterScroll);
}

// Returns the signed number of records really moved. From the first of three, MoveBy(5) returns 2:
// the third Next() only sets eof_, leaves the position alone and ends the loop.
int DataSet::MoveBy(int distance) {
    int moved = 0;
    while (distance > 0 && !eof_) {
        const int before = position_;
        Next();
        if (position_ == before) break;
        --distance;
        ++moved;
    }
    while (distance < 0 && !bof_) {
        const int before = position_;
        Prior();
        if (position_ == before) break;
        ++distance;
        --moved;
    }
    return moved;
}

int DataSet::RecordCount() const { return Active() ? StoreCount() : 0; }

// Counts from 1 over all stored rows, whether or not the filter accepts them. Positions outside
// the store are clamped, so while a row is being appended to three others the result is 3.
int DataSet::RecNo() const {
    if (!Active() || StoreCount() == 0) return 0;
    if (position_ < 0) return 1;
    if (position_ >= StoreCount()) return StoreCount();
    return position_ + 1;
}

void DataSet::SetRecNo(int recno) {
    check_active();
    // A number out of range is ignored before a pending edit is touched and before any event
    // fires.
    if (recno < 1 || recno > StoreCount()) return;
    CheckBrowseMode();
    fire(BeforeScroll);
    position_ = recno - 1;
    bof_ = eof_ = false;
    notify_scrolled();
    fire(AfterScroll);
}

// Sets the cursor directly: no events, no notification and no settling of a pending edit.
void DataSet::SetCurrentPosition(int position) {
    position_ = position;
    bof_ = eof_ = position < 0 || position >= StoreCount();
}

void DataSet::Resync() {
    // The store may have shrunk under the cursor, so it is pulled back to the last row.
    if (position_ >= StoreCount()) position_ = StoreCount() - 1;
    if (StoreCount() == 0) {
        position_ = -1;
        bof_ = eof_ = true;
    }
    NotifyDataSetChanged();
}

void DataSet::NotifyDataSetChanged() {
    if (!ControlsDisabled())
        for (DataSetObserver* o : observers_) o->DataSetChanged(*this);
}

// --- field values --------------------------------------------------------------

FieldValue DataSet::GetFieldValue(int index) const { return FieldValueRef(index); }

const Row* DataSet::CurrentRow() const {
    // While editing, all field reads come from the buffer, so they see values not yet posted.
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return &buffer_;
    const int p = filtering_ ? filter_position_ : position_;
    if (!Active() || p < 0 || p >= StoreCount()) return nullptr;
    return &StoreRow(p);
}

const FieldValue& DataSet::FieldValueRef(int index) const {
    // Gives callers a valid reference to a null value when there is no current row or the row is
    // shorter than the definitions.
    static const FieldValue none;
    if (index < 0 || index >= FieldCount()) throw DataSetError("List index out of bounds (" + std::to_string(index) + ")");
    const size_t i = static_cast<size_t>(index);
    const Row* row = CurrentRow();
    return row != nullptr && i < row->size() ? (*row)[i] : none;
}

void DataSet::check_editable(int index) const {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        throw DataSetError("Dataset not in edit or insert mode");
    if (index < 0 || index >= FieldCount()) throw DataSetError("List index out of bounds (" + std::to_string(index) + ")");
}

void DataSet::field_changed(int index) {
    modified_ = true;
    if (!ControlsDisabled())
        for (DataSetObserver* o : observers_) o->RecordChanged(*this, fields_[static_cast<size_t>(index)].get());
}

// Writes one value into the edit buffer after converting it to the form of the field's type. Null
// is accepted for every type. Other kinds of value are refused for text fields, while numbers and
// booleans are converted among themselves.
void DataSet::SetFieldValue(int index, FieldValue&& value) {
    check_editable(index);
    // Values are kept in the field type's own form, so stores and sorts can rely on it.
    const FieldType type = defs_[static_cast<size_t>(index)].type;
    const bool text_type = type == FieldType::ftString || IsBlobType(type);
    if (const auto* s = std::get_if<std::string>(&value); s != nullptr && !text_type) {
        if (s->empty()) {
            value = std::monostate{};
        } else {
            // A text for a typed field goes through the field's text form.
            Field& f = *fields_[static_cast<size_t>(index)];
            f.SetText(*s, *shared_user_format_settings());
            // SetText has parsed the text and come back here with a typed value, so that inner
            // call has already stored it and told the observers.
            return;
        }
    }
    if (!std::holds_alternative<std::monostate>(value)) {
        if (text_type && !std::holds_alternative<std::string>(value)) {
            throw DataSetError("Field '" + defs_[static_cast<size_t>(index)].name + "' is of a different type");
        } else if (type == FieldType::ftBoolean) {
            if (const auto* i = std::get_if<std::int64_t>(&value)) value = *i != 0;
            else if (const auto* d = std::get_if<double>(&value)) value = *d != 0;
        } else if (is_integer_type(type)) {
            // Rounds with halves away from zero, as AsInteger() does.
            if (const auto* d = std::get_if<double>(&value)) value = static_cast<std::int64_t>(std::llround(*d));
            else if (const auto* b = std::get_if<bool>(&value)) value = static_cast<std::int64_t>(*b);
        } else if (!text_type) {
            // Reached by float, currency and date types, which are all kept as doubles.
            if (const auto* i = std::get_if<std::int64_t>(&value)) value = static_cast<double>(*i);
            else if (const auto* b = std::get_if<bool>(&value)) value = *b ? 1.0 : 0.0;
        }
    }
    buffer_[static_cast<size_t>(index)] = std::move(value);
    field_changed(index);
}

void DataSet::SetFieldText(int index, std::string_view text) {
    check_editable(index);
    const FieldType type = defs_[static_cast<size_t>(index)].type;
    if (type != FieldType::ftString && !IsBlobType(type)) {
        // Typed fields need parsing and take the general path; only text fields are written in
        // place below.
        SetFieldValue(index, std::string(text));
        return;
    }
    FieldValue& slot = buffer_[static_cast<size_t>(index)];
    // Made empty in place and then filled: emplacing the text itself would build it twice.
    auto* held = std::get_if<std::string>(&slot);
    if (held == nullptr) held = &slot.emplace<std::string>();
    // Clearing keeps the string's memory, so repeated writes to the same slot need not allocate.
    held->clear();
    held->append(text);  // cheaper than assign for the short texts of most fields
    field_changed(index);
}

// --- editing ---------------------------------------------------------------------

void DataSet::start_new_row() {
    // Records are appended by the thousand (blocks of bars): each takes the room the buffer
    // kept or one the store gives back, not a fresh one.
    if (buffer_.capacity() < defs_.size()) buffer_ = TakeRowRoom();
    // Clearing first makes every value null; resizing alone would keep what the previous record
    // left in the buffer.
    buffer_.clear();
    buffer_.resize(defs_.size());
}

void DataSet::Append() {
    check_active();
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    start_new_row();
    // One past the last row marks where Post() will insert.
    position_ = StoreCount();
    // Reset before OnNewRecord fires. Defaults that a handler sets there count as a change, so
    // CheckBrowseMode() will post such a row, whereas an untouched one is cancelled.
    modified_ = false;
    bof_ = false;
    eof_ = true;
    set_state(DataSetState::Insert);
    fire(OnNewRecord);
    fire(AfterInsert);
    fire(AfterScroll);
}

void DataSet::Insert() {
    check_active();
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    start_new_row();
    // The new row will take the current row's place and push that one down. Past the end it acts
    // like an append.
    if (position_ >= StoreCount()) position_ = StoreCount();
    modified_ = false;
    bof_ = eof_ = false;
    set_state(DataSetState::Insert);
    fire(OnNewRecord);
    fire(AfterInsert);
    fire(AfterScroll);
}

void DataSet::Edit() {
    check_active();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
    // With no record to edit, a new one is started instead, so the state afterwards is Insert.
    if (position_ < 0 || position_ >= StoreCount()) {
        Append();
        return;
    }
    fire(BeforeEdit);
    // A copy, so that Cancel() only has to drop it.
    buffer_ = StoreRow(position_);
    // Stored rows may be shorter than the definitions; writes index the buffer directly and need a
    // slot for every field.
    buffer_.resize(defs_.size());
    modified_ = false;
    set_state(DataSetState::Edit);
    fire(AfterEdit);
}

void DataSet::update_record() {
    if (ControlsDisabled()) return;
    // An observer may detach another from inside its write: walk a copy.
    const std::vector<DataSetObserver*> observers = observers_;
    for (DataSetObserver* o : observers)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) o->UpdateRecord(*this);
}

// Observers write their pending input first, then the buffer goes to the store, and only then does
// the state return to Browse. Does nothing if no edit is under way.
void DataSet::Post() {
    check_active();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    update_record();
    // Checked again because an observer's write may itself have posted or cancelled the record.
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    fire(BeforePost);
    if (state_ == DataSetState::Edit) {
        StoreWrite(position_, std::move(buffer_));
    } else {
        PrepareNewRow(buffer_);
        const int at = position_ < 0 ? 0 : position_;
        // The store returns where the row ended up, and the cursor follows it there. The requested
        // place is kept between 0 and the row count.
        position_ = StoreInsert(at < StoreCount() ? at : StoreCount(), std::move(buffer_));
    }
    buffer_.clear();
    modified_ = false;
    bof_ = eof_ = false;
    // Must come before the notification: in an editing state observers would read the emptied
    // buffer instead of the stored row.
    set_state(DataSetState::Browse);
    NotifyDataSetChanged();
    fire(AfterPost);
}

void DataSet::Cancel() {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    fire(BeforeCancel);
    // Remembered now, because the state is Browse by the time it is needed.
    const bool was_insert = state_ == DataSetState::Insert;
    buffer_.clear();
    modified_ = false;
    set_state(DataSetState::Browse);
    if (was_insert) {
        // Append() left the cursor past the end, so it returns to the last row. In an empty store
        // that gives -1 and both flags are set.
        if (position_ >= StoreCount()) position_ = StoreCount() - 1;
        bof_ = eof_ = StoreCount() == 0;
    }
    NotifyDataSetChanged();
    fire(AfterCancel);
}

void DataSet::Delete() {
    check_active();
    // A new row is not in the store yet, so deleting it means dropping the buffer.
    if (state_ == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (position_ < 0 || position_ >= StoreCount()) throw DataSetError("Cannot perform this operation on an empty dataset");
    CheckBrowseMode();
    fire(BeforeDelete);
    StoreDelete(position_);
    // The following row has moved into the deleted one's place and becomes current. After deleting
    // the last of three rows, position 2 no longer exists and the cursor goes to 1.
    if (position_ >= StoreCount()) position_ = StoreCount() - 1;
    if (filtered_)
        while (position_ >= 0 && !Accepts(position_)) --position_;
    bof_ = eof_ = StoreCount() == 0 || position_ < 0;
    NotifyDataSetChanged();
    fire(AfterDelete);
}

void DataSet::Refresh() {
    check_active();
    CheckBrowseMode();
    Resync();
}

FieldValue DataSet::ValueAt(int position, int field_index) const {
    if (!Active() || field_index < 0 || field_index >= FieldCount()) return {};
    const size_t i = static_cast<size_t>(field_index);
    // Only an edited row overlays a stored one. A row being inserted has no place in the store
    // yet, so there every position still means the stored row.
    if (state_ == DataSetState::Edit && position == position_) return i < buffer_.size() ? buffer_[i] : FieldValue{};
    if (position < 0 || position >= StoreCount()) return {};
    const Row& row = StoreRow(position);
    return i < row.size() ? row[i] : FieldValue{};
}

Bookmark DataSet::BookmarkAt(int position) const {
    if (!Active() || position < 0 || position >= StoreCount()) return std::nullopt;
    return StoreId(position);
}

// Returns the row's present position, or -1 for an empty bookmark or a closed data set. Bookmarks
// hold the store's row id rather than a position.
int DataSet::BookmarkPosition(const Bookmark& bookmark) const {
    if (!Active() || !bookmark) return -1;
    return StoreFind(*bookmark);
}

void DataSet::CheckBrowseMode() {
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        // Controls may hold input that has not reached the buffer. It has to be written first,
        // since that write can set modified_ and so decide between posting and cancelling.
        update_record();
        if (modified_) Post();
        else Cancel();
    }
}

// --- bookmarks ----------------------------------------------------------------------

Bookmark DataSet::GetBookmark() const {
    if (!Active() || position_ < 0 || position_ >= StoreCount()) return std::nullopt;
    return StoreId(position_);
}

// Tests only the range of the id and does not search for the row; GotoBookmark() does the search.
bool DataSet::BookmarkValid(const Bookmark& b) const {
    return Active() && b.has_value() && *b != INT32_MIN && *b <= StoreLastId();
}

void DataSet::GotoBookmark(const Bookmark& b) {
    check_active();
    if (!b) return;
    CheckBrowseMode();
    // Searched only after the pending edit is settled, because posting or cancelling can shift
    // positions.
    const int p = StoreFind(*b);
    // If the row is gone or filtered out, the cursor stays where it is and no scroll events fire.
    if (p < 0 || !Accepts(p)) return;
    fire(BeforeScroll);
    position_ = p;
    bof_ = eof_ = false;
    notify_scrolled();
    fire(AfterScroll);
}

// --- locating -------------------------------------------------------------------------

bool DataSet::Locate(std::string_view key_fields, const std::vector<FieldValue>& values, LocateOptions options) {
    check_active();
    CheckBrowseMode();
    std::vector<int> indexes;
    // An unknown field name throws here, before any row is examined.
    for (const std::string& name : split_names(key_fields)) indexes.push_back(FieldByName(name).Index());
    if (indexes.size() != values.size()) throw DataSetError("Locate needs one value per key field");
    // Held for the whole search, so that the reference taken from it stays valid.
    const auto shared_settings = shared_user_format_settings();
    const FormatSettings& settings = *shared_settings;
    auto matches = [&](int p) {
        const Row& row = StoreRow(p);
        for (size_t k = 0; k < indexes.size(); ++k) {
            const FieldValue& have = row[static_cast<size_t>(indexes[k])];
            const FieldValue& want = values[k];
            if (IsNullValue(want) || IsNullValue(have)) {
                // Null matches only null, not an empty text or zero.
                if (IsNullValue(want) != IsNullValue(have)) return false;
                continue;
            }
            // Texts compare as texts, with the options; other values by their text form.
            auto text_of = [&](const FieldValue& v) {
                if (const auto* s = std::get_if<std::string>(&v)) return *s;
                if (const auto* b = std::get_if<bool>(&v)) return std::string(*b ? "True" : "False");
                if (const auto* i = std::get_if<std::int64_t>(&v)) return IntToStr(*i);
                return FloatToStr(std::get<double>(v), settings);
            };
            // Comparing text forms lets kinds mix: a stored integer 5 matches the text "5".
            std::string a = text_of(have), b = text_of(want);
            if (options.case_insensitive) {
                std::transform(a.begin(), a.end(), a.begin(), AsciiLower);
                std::transform(b.begin(), b.end(), b.begin(), AsciiLower);
            }
            // A partial match applies only if the stored value is text: "Lon" finds "London", but
            // 1 does not find the number 12.
            if (options.partial_key && std::holds_alternative<std::string>(have) ? a.compare(0, b.size(), b) != 0 : a != b)
                return false;
        }
        return true;
    };
    // The current record first, then from the first one forward.
    if (position_ >= 0 && position_ < StoreCount() && Accepts(position_) && matches(position_)) return true;
    // Getting here means the current record did not match. If it did, the search has already
    // succeeded without moving or firing scroll events.
    for (int p = 0; p < StoreCount(); ++p) {
        if (Accepts(p) && matches(p)) {
            fire(BeforeScroll);
            position_ = p;
            bof_ = eof_ = false;
            notify_scrolled();
            fire(AfterScroll);
            return true;
        }
    }
    return false;
}

// --- observers ---------------------------------------------------------------------

void DataSet::AddObserver(DataSetObserver* observer) {
    // Null and repeated registrations are ignored, so an observer is called once per event and a
    // single removal is enough.
    if (observer != nullptr && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void DataSet::RemoveObserver(DataSetObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void DataSet::EnableControls() {
    // Disabling nests by count, and only the call that brings it to zero notifies. That one
    // message stands in for all the changes held back meanwhile; surplus calls do nothing.
    if (controls_disabled_ > 0 && --controls_disabled_ == 0) NotifyDataSetChanged();
}

}  // namespace fw
