// TQelMemoryData: the in-memory data set that holds every table: records in display
// order, each with an id unique among the set's records (1 above the lowest 32-bit
// integer for the first, restarting when the set is emptied), an auto-increment counter
// that keeps counting across EmptyTable (reset only by Close), and sorting on fields
// with text fields optionally compared as numbers (SetSortMode).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw/dataset.h"

namespace comp {

class TQelMemoryData : public fw::DataSet {
public:
    // Destroys every record (the data set stays open with its fields); nothing when
    // closed. Ids restart, the auto-increment counter continues.
    void EmptyTable();

    // Sorts on ';'-separated field names (unknown names raise "Field '%s' not found",
    // blob fields "Type mismatch for field '%s', expecting: sortable actual: %s"); ties
    // keep creation order (reversed when descending); null sorts first. The same record
    // stays current. On a closed or empty set only the sort state is stored.
    void SortOnFields(std::string_view field_names, bool case_insensitive, bool descending);
    // Bit i (0..30) makes the i-th sort field compare as a number when it is a text field
    // (a text that is not a number counts as 0).
    void SetSortMode(std::uint32_t mask) { sort_mode_ = mask; }
    bool GetIsIndexField(const fw::Field& field) const;

    // The stored record at a position, read or written without the cursor (no events,
    // no refresh: the caller refreshes what it shows). A position outside the list
    // raises "List index out of bounds (%d)". Texts are display texts (user settings).
    std::string AbsoluteGetFieldValue(int position, const fw::Field& field) const;
    void AbsoluteSetFieldValue(int position, const fw::Field& field, const std::string* text);
    std::int32_t RecordId(int position) const;
    // Tells the data set's observers that stored records changed (after absolute writes).
    void Refresh() { Resync(); }
    int FindRecordID(std::int32_t id) const { return StoreFind(id); }  // -1 when absent

    // Copies records by field name from or to another data set; a count of 0 or less
    // copies all from the first record, a positive count starts at the current record.
    // With copy_structure the source's field definitions replace this set's.
    int LoadFromDataSet(fw::DataSet& source, int count, bool copy_structure);
    int SaveToDataSet(fw::DataSet& destination, int count);

protected:
    int StoreCount() const override { return static_cast<int>(records_.size()); }
    const fw::Row& StoreRow(int position) const override { return record(position).row; }
    std::int32_t StoreId(int position) const override { return record(position).id; }
    int StoreFind(std::int32_t id) const override;
    std::int32_t StoreLastId() const override { return last_id_; }
    void StoreWrite(int position, fw::Row&& row) override;
    int StoreInsert(int position, fw::Row&& row) override;
    void StoreDelete(int position) override;
    void StoreClear() override;
    void PrepareNewRow(fw::Row& row) override;
    fw::Row TakeRowRoom() override;

private:
    struct Record {
        std::int32_t id;
        fw::Row row;
    };
    const Record& record(int position) const;
    Record& record(int position);
    int compare(const Record& a, const Record& b) const;

    std::vector<Record> records_;
    // The rooms of the rows EmptyTable dropped, values gone: a table filled and emptied
    // block after block (the bars) takes its new rows from them.
    std::vector<fw::Row> spare_rows_;
    std::int32_t last_id_ = INT32_MIN;
    std::int64_t auto_increment_ = 1;
    std::vector<int> index_fields_;
    bool sort_case_insensitive_ = false, sort_descending_ = false;
    std::uint32_t sort_mode_ = 0;
};

}  // namespace comp
