// TZYRTableDef: one server table mirrored in an in-memory data set. The server's
// structure (the ZYR_GETOPTIONS answer) becomes the data set's fields, its records and
// record changes are applied by id, its keys are kept as texts, and the user's edits are
// never written locally: PostData sends them to the server and cancels them, and the
// server's own record packet then changes the data set.
//
// Every numeric column is held as display text in a string field; only "_Id_" (the
// record id, field 0), booleans, dates, date-times, blobs and graphics are typed fields.
//
// Received bytes are read only within the length the caller gives: a value, record or
// description that does not end inside it raises TablePacketError (a handling failure of
// the packet) after whatever was complete has been applied; nothing is read past it.
//
// One thread at a time (the connection's dispatch thread, normally the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "components/memory_data.h"
#include "components/table_grid.h"
#include "fw/datetime.h"
#include "fw/text_forms.h"

struct ZYRPacket;

namespace comp {

class TZYRTableDef;

// A packet body that is short or inconsistent (a count larger than the records present,
// a value running past the end). The dispatcher turns it into a handling failure.
class TablePacketError : public std::runtime_error {
public:
    explicit TablePacketError(const std::string& message) : std::runtime_error(message) {}
};

// What a table definition needs of its connection (TZYRSck implements it; tests fake it).
class TableConnection {
public:
    virtual ~TableConnection() = default;
    // The connection's State: 0 disconnected ... 3 logged in.
    virtual int ConnectionState() const = 0;
    // PacketSeq for a new request, which then advances.
    virtual std::int16_t TakePacketSeq() = 0;
    // Sends the packet (taken over in every case; null, from a builder that could not
    // build it, sends nothing) and reports the result through ProcessError.
    virtual void SendAndReport(ZYRPacket* packet) = 0;
    // The application's log, with the connection as sender.
    virtual void WriteToLog(const std::string& line) = 0;
    virtual bool CheckDuplicates() const { return false; }
    virtual bool AutoRequestItems() const { return false; }
    // The application's AppRegEntry (the registry key of the login values is this + "\Login").
    virtual std::string AppRegEntry() const { return {}; }
    // The connection's table list (the definition registers and withdraws itself).
    virtual void AddTable(TZYRTableDef&) {}
    virtual void DeleteTable(TZYRTableDef&) {}
    // The application's server messages table, created when missing (null: none), and
    // the notice that one record was appended to it.
    virtual fw::DataSet* MessagesData() { return nullptr; }
    virtual void NewMessageReceived() {}
    // The handle of the connection's socket record; none without a record.
    virtual std::optional<std::intptr_t> SocketHandle() const { return std::nullopt; }
};

// One column of the structure; entry 0 (the record id) is empty.
struct ZYRFieldDef {
    std::uint32_t TypeWord = 0;  // wire type byte in bits 0..7, flag byte in bits 16..23
    std::string Caption;
    bool Visible = true;
    std::uint8_t Alignment = 0;  // 0 left, 1 right, 2 centre
    bool ReadOnly = false;
    std::string DefaultText;  // the text that stands for an empty value
    std::int32_t Decimals = 0;
    std::int32_t ColumnIndex = -1;  // no grid
    std::vector<std::string> Labels;   // enumeration columns: labels in the server's order
    std::vector<std::uint16_t> Codes;  // the wire code of each label (at most 255)
};

// One key of the table.
struct ZYRKeyDef {
    std::string Name;
    std::string Caption;
    std::uint32_t TypeWord = 0;
    std::int32_t ID = 0;
    std::optional<std::vector<std::string>> Labels;  // enumeration keys only
    std::optional<std::vector<std::string>> Codes;   // decimal texts, same index as Labels
    std::string Value;  // the current value as text (an enumeration's code in decimal)
};

// The number of enumeration entries a column keeps.
inline constexpr int kMaxEnumerationEntries = 255;
// PostData handles a data set of at most this many fields (the id and 126 columns).
inline constexpr int kMaxPostedFields = 127;
// The wire form of one posted value is at most this long; a blob at most 65535 bytes.
inline constexpr int kMaxPostedValueBytes = 64000;
inline constexpr int kMaxPostedBlobBytes = 65535;
// Fitting a grid column to the texts of its records makes it at most this wide.
inline constexpr int kMaxFittedColumnWidth = 200;

class TZYRTableDef {
public:
    TZYRTableDef();
    // Withdraws from the connection's table list (whatever Dynamic says), then cleans up.
    ~TZYRTableDef();
    TZYRTableDef(const TZYRTableDef&) = delete;
    TZYRTableDef& operator=(const TZYRTableDef&) = delete;

    // --- published
    bool Dynamic = false;
    bool AlwaysModify = false;
    bool HideGrid = false;
    bool IgnoreReadOnly = false;
    bool IgnoreLoadCheck = false;
    bool NotCreateControls = false;
    bool Indexed = false;
    bool DynamicDataSet = false;
    bool KeepPosition = false;
    bool DisableFastModify = false;
    bool NotRequestItems = false;
    bool DescendingSort = false;
    int TableID = -1;
    std::string TableClass;
    std::string TableName;
    std::vector<std::string> InvisibleFields;  // compared without regard to case
    int StringSize = 255;

    TableConnection* ZYRSocket() const { return socket_; }
    // Stores the connection and appends this definition to its table list.
    void RegisterInSocket(TableConnection* connection);
    void SetInvisibleFields(const std::vector<std::string>& names) { InvisibleFields = names; }

    TQelMemoryData* DataSet() const { return data_set_; }
    // A data set of the program's (not owned); DynamicDataSet cleared.
    void SetDataSet(TQelMemoryData* data_set);
    // A data set the connection made for this definition; freed by Cleanup.
    void SetOwnedDataSet(std::unique_ptr<TQelMemoryData> data_set);

    // The grid that shows the data set, if any (not owned).
    TableGrid* Grid() const { return grid_; }
    void SetGrid(TableGrid* grid);
    // A grid made for this definition with its data set; freed with it by Cleanup.
    void SetOwnedGrid(std::unique_ptr<TableGrid> grid);

    // --- other members
    std::string TableCaption;
    std::string ParamsText;
    std::string ChangeMask;
    std::string ChangedFields;
    bool Announced = false;
    bool HasVisibleColumns = false;
    bool DataLoaded = false;
    int SavedLeftCol = -1;
    fw::DateTime LastFreeTime = 0;
    std::vector<ZYRKeyDef> KeyDefs;
    int IndexCapacity = 100;
    int IndexCount = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> Index;  // (record id, record number)
    std::int32_t RefreshID = -1;
    // The local clock CanModify measures with (tests set their own).
    std::function<fw::DateTime()> Clock = [] { return fw::Now(); };

    // --- structure
    bool HasFieldDefs() const { return field_defs_.has_value(); }
    const std::vector<ZYRFieldDef>& FieldDefs() const;
    // The definition of data-set field index; null for 0, outside the list or none.
    const ZYRFieldDef* GetFieldDef(int index) const;
    // data: the structure (size bytes) sent in byte_order. The data set's field count,
    // or 0 when no structure was built (logged).
    int CreateStructure(const std::uint8_t* data, int size, int byte_order);
    // Forgets the structure, the keys and the index; closes (or frees) the data set.
    void Cleanup();

    // --- records; size is the bytes available at data (a partial record's length)
    int AddRecord(std::int32_t id, const std::uint8_t* data, int size, bool modify, bool partial, bool keep_position,
                  int byte_order);
    int FastModifyRecord(std::int32_t id, const std::uint8_t* data, int size, bool partial, int byte_order);
    bool AddRecords(int count, const std::uint8_t* data, int size, int byte_order);
    // A group of records about to be added (the connection marks it while its
    // BeforeAddItemGroup runs; data holds the records as AddRecords takes them).
    struct ArrivingGroup {
        int count = 0;
        const std::uint8_t* data = nullptr;
        int size = 0;
        int byte_order = 0;
    };
    void SetArrivingGroup(std::optional<ArrivingGroup> group) { arriving_ = group; }
    // The value the named date-time field of the arriving group's last record will hold,
    // read from the packet before any record is decoded; nullopt when no group is
    // arriving, it has no records or no such field, a value does not end inside the
    // packet, or the field would take its value by way of the texts.
    std::optional<fw::DateTime> ArrivingLastTime(const std::string& field_name);
    void DeleteRecord(std::int32_t from_id, std::int32_t to_id, bool keep_position);
    bool FindRecordByID(std::int32_t id);
    int FastFindRecordByID(std::int32_t id, bool index_only);
    void Reindex();
    int AddIndex(std::int32_t id, std::int32_t record_number);
    void FIndexSort();
    // False while the records may not change: the data set is being edited, its grid has
    // an editor open, or its owner holds the changes (HoldChanges). A packet for the table
    // then waits for a later dispatch pass.
    bool CanModify();
    // Set by an owner that walks the records and must not see them change under it (a
    // dialog's message loop inside that walk may run a dispatch pass).
    bool HoldChanges = false;
    static void AppendRecordFrom(fw::DataSet& destination, fw::DataSet& source);
    // Moves the cursor so that the grid shows the current record rows further down
    // (rows > 0) or up; the result of the last move.
    int ScrollGrid(int rows);

    // --- keys; data is the description or value (size bytes available)
    bool AddKey(int key_id, std::uint8_t type_byte, const std::uint8_t* data, int size, int byte_order);
    bool ModifyKey(int key_id, const std::uint8_t* data, int size, int byte_order);
    bool PutKey(int key_id, const std::string& text);
    ZYRKeyDef* GetKeyDef(int key_id);
    ZYRKeyDef* KeyByName(const std::string& name);

    // --- posting
    std::string PostData(int mode);
    void DeleteCurrentRecord(bool confirm);
    void Refresh();
    void AnalyseParams();

    // --- the grid's editors and sort order
    // Gives the grid's editable date and date-time columns a date editor.
    void ModifyGrid();
    // Sorts by one field and makes the title of grid column column_index bold.
    void SortGrid(int column_index, const fw::Field& field);
    // Sorts by ';'-separated field names (n is not used); the titles are bold and, for
    // more than one name, end with the name's place in the list: "Price(2)".
    void SortGrid(int n, const std::string& field_list);
    // Back to the server's id order, titles plain and unmarked.
    void MakeUnsorted();
    // The date editors' key handler: Enter hides the grid's editor.
    void DateEditKeyPress(void* sender, char& key);

private:
    struct DecodedField;
    // into: the null field the value goes to, which may then get its value straight,
    // without the display text (a date-time); null: the display text always.
    DecodedField decode_field(int field, const std::uint8_t* data, int available, int byte_order,
                              const fw::Field* into = nullptr);
    void set_field(fw::Field& field, DecodedField&& value);
    // A string or plain integer for the null text field it goes to, copied from the packet
    // into the field without a text of its own. The bytes it took (empty: whether its text
    // is ""), 0 when the value takes decode_field's way.
    int set_plain_text(fw::Field& field, const std::uint8_t* data, int available, int byte_order, bool& empty);
    std::int32_t current_id() const;
    std::int32_t id_at(int position) const;
    void log(const std::string& line) const;
    bool data_grid() const { return grid_ != nullptr && grid_->IsDataGrid(); }
    void destroy_date_editors();
    void keep_screen_row(int shown_row);
    void fit_columns(const std::vector<TableGridColumn>& columns, const std::string& field_name,
                     const std::string& text);
    void set_sort_marks(const std::vector<std::string>& names, int bold_column);

    TableConnection* socket_ = nullptr;
    // The settings last asked whether times may skip their texts, and the answer.
    std::shared_ptr<const fw::FormatSettings> time_settings_;
    bool times_skip_texts_ = false;
    TQelMemoryData* data_set_ = nullptr;
    std::unique_ptr<TQelMemoryData> owned_data_set_;
    TableGrid* grid_ = nullptr;
    std::unique_ptr<TableGrid> owned_grid_;  // after the data set: freed first
    std::optional<std::intptr_t> editors_tag_;  // the date editors ModifyGrid made
    std::optional<std::vector<ZYRFieldDef>> field_defs_;
    std::optional<ArrivingGroup> arriving_;
};

}  // namespace comp
