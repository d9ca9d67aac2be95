// The data-set layer: fields, states, events, bookmarks, filtering and observers (the
// data links of grids and data-aware controls), over a record store that a subclass
// provides (comp::TQelMemoryData keeps its records in memory).
//
// Protocol (one thread at a time; the data set takes no locks):
//  - define fields with AddFieldDef()/SetFieldDefs() while closed, then Open();
//  - navigate with First/Last/Next/Prior/MoveBy/SetRecNo; Bof()/Eof() as usual;
//  - change with Append/Insert/Edit, field setters, then Post or Cancel; Delete;
//  - a Bookmark names a record by its store id; going to a deleted one moves nowhere.
// Field values: null (std::monostate), text, 64-bit integer, double (also dates: the
// DateTime number), boolean. An empty text reads as null.
// Errors are DataSetError with the framework's texts ("Dataset not in edit or insert
// mode", "Field '%s' cannot be modified", "Field '%s' not found", ...).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fw/text_forms.h"

namespace fw {

class DataSetError : public std::runtime_error {
public:
    explicit DataSetError(const std::string& message) : std::runtime_error(message) {}
};

enum class FieldType {
    ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftDate, ftTime, ftDateTime,
    ftLargeint, ftAutoInc, ftBlob, ftMemo, ftGraphic
};
const char* FieldTypeName(FieldType type);
bool IsDateTimeType(FieldType type);  // Date, Time, DateTime
bool IsBlobType(FieldType type);      // Blob, Memo, Graphic

enum class DataSetState { Inactive, Browse, Edit, Insert };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::ftString;
    int size = 0;  // characters of a String field (0: unlimited)
};

using FieldValue = std::variant<std::monostate, std::string, std::int64_t, double, bool>;
using Row = std::vector<FieldValue>;
using Bookmark = std::optional<std::int32_t>;

class DataSet;

// The text form of a value of a field of the given type (see Field::Text).
std::string FieldValueText(FieldType type, const FieldValue& value, const FormatSettings& settings);
// Whether a field holding the value reads as null: no value, or an empty text.
inline bool IsNullValue(const FieldValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return true;
    if (const auto* s = std::get_if<std::string>(&value)) return s->empty();
    return false;
}
// A value as Field::AsFloat reads it: a text in the settings' form (ConvertError when it
// is not a number), null and "" as 0.
double FieldValueAsFloat(const FieldValue& value, const FormatSettings& settings);

struct LocateOptions {
    bool case_insensitive = false;
    bool partial_key = false;
};

class Field {
public:
    Field(DataSet& owner, int index, FieldDef def) : owner_(&owner), index_(index), def_(std::move(def)) {}

    const std::string& FieldName() const { return def_.name; }
    FieldType DataType() const { return def_.type; }
    int Size() const { return def_.size; }
    int Index() const { return index_; }
    DataSet& Owner() const { return *owner_; }
    bool ReadOnly = false;

    FieldValue Value() const;
    // A value handed over is taken as it is (a text is moved into the record, not copied).
    void SetValue(FieldValue&& value);
    void SetValue(const FieldValue& value) { SetValue(FieldValue(value)); }
    bool IsNull() const;
    void Clear() { SetValue(std::monostate{}); }

    // Conversions of the current value; a null gives "", 0, 0.0 or false.
    std::string AsString() const { return Text(*shared_user_format_settings()); }
    std::int64_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    DateTime AsDateTime() const { return AsFloat(); }
    void SetAsString(std::string_view text) { SetText(text, *shared_user_format_settings()); }
    void SetAsInteger(std::int64_t v);
    void SetAsFloat(double v);
    void SetAsBoolean(bool v) { SetValue(v); }
    void SetAsDateTime(DateTime v) { SetAsFloat(v); }

    // The field's text form: texts as stored; integers in decimal; floats by FloatToStr;
    // booleans "True"/"False"; dates by DateToStr, times by TimeToStr, date-times by
    // DateTimeToStr; a null is "". Setting: "" makes the field null (a text field
    // empty); booleans take any leading part of "true" or "false" in any case; a text
    // that does not convert raises ConvertError and leaves the field as it was.
    std::string Text(const FormatSettings& settings) const;
    void SetText(std::string_view text, const FormatSettings& settings);

private:
    DataSet* owner_;
    int index_;
    FieldDef def_;
};

// What a grid or a data-aware control hears of a data set.
class DataSetObserver {
public:
    virtual ~DataSetObserver() = default;
    virtual void ActiveChanged(DataSet&) {}
    virtual void DataSetChanged(DataSet&) {}  // records added, removed, reordered, reloaded
    virtual void DataSetScrolled(DataSet&) {}  // the current record moved
    virtual void RecordChanged(DataSet&, const Field*) {}  // a field of the current record changed
    virtual void StateChanged(DataSet&) {}
    // Before a record in edit or insert state is posted (Post, and CheckBrowseMode
    // before it decides between posting and cancelling): write any value the observer
    // holds that is not in the fields yet. Raising abandons the post.
    virtual void UpdateRecord(DataSet&) {}
};

class DataSet {
public:
    using Event = std::function<void(DataSet&)>;
    DataSet() = default;
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    // --- structure (while closed)
    void AddFieldDef(FieldDef def);
    void SetFieldDefs(std::vector<FieldDef> defs);
    void ClearFieldDefs();
    const std::vector<FieldDef>& FieldDefs() const { return defs_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    Field& Fields(int index) const;
    Field* FindField(std::string_view name) const;  // case-insensitive; null when absent
    Field& FieldByName(std::string_view name) const;  // raises "Field '%s' not found"

    // --- open state
    void Open();
    void Close();
    bool Active() const { return state_ != DataSetState::Inactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    DataSetState State() const { return state_; }

    // --- navigation
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;  // every stored record; the filter is not taken into account
    int RecNo() const;        // 1-based position in the store; 0 when there is none
    void SetRecNo(int recno);  // 1..RecordCount; others ignored

    // --- editing
    void Append();
    void Insert();
    void Edit();
    // Asks the observers to write their pending values first (UpdateRecord); one that
    // raises abandons the post, and the record stays in its state.
    void Post();
    void Cancel();
    void Delete();
    // Posts a modified edit or insert (the observers' pending values counting as
    // changes), cancels an unmodified one; a refused post raises and the set stays.
    void CheckBrowseMode();
    bool Modified() const { return modified_; }
    // Ends browsing changes as CheckBrowseMode does and tells the observers to show the
    // records afresh.
    void Refresh();

    // --- reading records without moving the cursor (grids paint every visible row)
    // The position of the current record (-1 before the first, RecordCount() after the
    // last; an appended record in insert state sits at RecordCount()).
    int CurrentPosition() const { return position_; }
    // A field's value of the stored record at a 0-based position; the current record in
    // edit state gives the record being edited (a record being inserted is not stored
    // yet: read it through the fields). Out of range: null.
    FieldValue ValueAt(int position, int field_index) const;
    // The values of the current record as its fields read them (the record being edited
    // or inserted, else the stored one under the cursor, the filter's during a filter
    // test); null when there is none. A field past the row's end reads as null. Valid
    // until the data set changes.
    const Row* CurrentRow() const;
    // The bookmark of the stored record at a position (nullopt out of range) and the
    // position of a bookmarked record (-1 when it is gone).
    Bookmark BookmarkAt(int position) const;
    int BookmarkPosition(const Bookmark& bookmark) const;

    // --- bookmarks
    Bookmark GetBookmark() const;
    bool BookmarkValid(const Bookmark& bookmark) const;
    void GotoBookmark(const Bookmark& bookmark);

    // --- filter: only OnFilterRecord filters
    std::function<void(DataSet&, bool& accept)> OnFilterRecord;
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool filtered);

    // --- locating: ';'-separated field names and one value each
    bool Locate(std::string_view key_fields, const std::vector<FieldValue>& values, LocateOptions options = {});

    // --- observers (not owned; remove before destroying them)
    void AddObserver(DataSetObserver* observer);
    void RemoveObserver(DataSetObserver* observer);
    void DisableControls() { ++controls_disabled_; }
    void EnableControls();
    bool ControlsDisabled() const { return controls_disabled_ > 0; }

    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit, AfterEdit,
        BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll,
        OnNewRecord;

    // --- for fields
    FieldValue GetFieldValue(int index) const;
    // The same value without a copy: valid until the record or the set changes.
    const FieldValue& FieldValueRef(int index) const;
    void SetFieldValue(int index, FieldValue&& value);
    void SetFieldValue(int index, const FieldValue& value) { SetFieldValue(index, FieldValue(value)); }
    // SetFieldValue(index, std::string(text)), copying the text into the field's own room.
    void SetFieldText(int index, std::string_view text);

protected:
    // The record store a subclass provides. Positions are 0-based in display order;
    // ids are unique and stable for the store's life.
    virtual int StoreCount() const = 0;
    virtual const Row& StoreRow(int position) const = 0;
    virtual std::int32_t StoreId(int position) const = 0;
    virtual int StoreFind(std::int32_t id) const = 0;  // -1 when absent
    virtual std::int32_t StoreLastId() const = 0;
    // The row is handed over: the store keeps it (or what it needs of it).
    virtual void StoreWrite(int position, Row&& row) = 0;
    virtual int StoreInsert(int position, Row&& row) = 0;  // returns the new position
    virtual void StoreDelete(int position) = 0;
    virtual void StoreClear() = 0;
    // Fills fields of a new record (auto-increment values) before it is stored.
    virtual void PrepareNewRow(Row&) {}
    // Room for a new record's values: a store may hand back the room of a row it dropped,
    // holding no values any more. None by default.
    virtual Row TakeRowRoom() { return {}; }

    // Helpers for subclasses that reorder or empty their store.
    void SetCurrentPosition(int position);
    void Resync();  // after the store changed under the cursor: clamp and tell observers
    void NotifyDataSetChanged();
    bool Accepts(int position);

private:
    void fire(const Event& event) { if (event) event(*this); }
    void set_state(DataSetState state);
    void check_active() const;
    // Refuses a field's change outside edit or insert mode, or of a field out of range.
    void check_editable(int index) const;
    // A field of the record being edited took a value: the record is modified, and the
    // observers hear of it.
    void field_changed(int index);
    void notify_scrolled();
    void update_record();
    int first_accepted_from(int position, int step);
    // Makes the buffer a new record's: every value null.
    void start_new_row();
    void rebuild_fields();

    std::vector<FieldDef> defs_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<DataSetObserver*> observers_;
    DataSetState state_ = DataSetState::Inactive;
    int position_ = -1;
    bool bof_ = true, eof_ = true;
    bool filtered_ = false, modified_ = false;
    int controls_disabled_ = 0;
    Row buffer_;  // the record being edited or inserted
    bool filtering_ = false;
    int filter_position_ = -1;
};

// Disables a data set's controls for a scope and enables them again on every path out.
class ControlsDisabledScope {
public:
    explicit ControlsDisabledScope(DataSet& set) : set_(set) { set_.DisableControls(); }
    ~ControlsDisabledScope() { set_.EnableControls(); }
    ControlsDisabledScope(const ControlsDisabledScope&) = delete;
    ControlsDisabledScope& operator=(const ControlsDisabledScope&) = delete;

private:
    DataSet& set_;
};

}  // namespace fw
