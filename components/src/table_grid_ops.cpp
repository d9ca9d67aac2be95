// TZYRTableDef: the grid's date editors and sort order.
#include <algorithm>
#include <cctype>

#include "components/table_def.h"
#include "fw/text_forms.h"
#include "zyr/value.h"
#include "fw/ascii_case.h"

namespace comp {
namespace {


// Empty pieces are kept, so the result holds at least one name: "" gives one empty name and "a;"
// gives "a" and an empty one.
std::vector<std::string> split_names(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        // Without another ";" the end is clamped to the list's size, and start then moves past it
        // and stops the loop. For "a;b", start goes 0, 2, 4.
        const size_t end = std::min(list.find(';', start), list.size());
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// "Price(2)" -> "Price": the text after the last "(", up to the next ")", is a number.
std::string without_sort_mark(const std::string& caption) {
    const size_t open = caption.rfind('(');
    if (open == std::string::npos) return caption;
    const size_t close = caption.find(')', open + 1);
    // A missing ")" is tolerated, so "Price(2" is cut like "Price(2)".
    const std::string inside = caption.substr(open + 1, (close == std::string::npos ? caption.size() : close) - open - 1);
    // A sign is skipped only when something follows it, so "(-)" fails the digit test below and
    // the caption stays whole, as it does for "()".
    size_t digits = inside.size() > 1 && (inside[0] == '-' || inside[0] == '+') ? 1 : 0;
    if (digits == inside.size()) return caption;
    for (size_t i = digits; i < inside.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(inside[i]))) return caption;
    return caption.substr(0, open);
}

// Compared as numbers: every column kind but none, booleans, texts and blobs.
bool numeric(const ZYRFieldDef* def) {
    if (def == nullptr) return false;
    // The mask drops the 0x80 enumeration bit, so an enumeration is judged by its base type.
    const int base = static_cast<int>(def->TypeWord & 0x7F);
    return base != ZYRTYPE_NONE && base != ZYRTYPE_BOOL && base != ZYRTYPE_STRING && base != ZYRTYPE_WSTRING &&
           base != ZYRTYPE_BINARY;
}

}  // namespace

void TZYRTableDef::destroy_date_editors() {
    if (!editors_tag_ || grid_ == nullptr) return;
    // The tag is copied out and the member cleared before the grid is called, so a second call
    // finds nothing to do.
    const std::intptr_t tag = *editors_tag_;
    editors_tag_.reset();
    grid_->DestroyDateEditors(tag);
}

void TZYRTableDef::ModifyGrid() {
    if (data_set_ == nullptr || grid_ == nullptr || NotCreateControls || !grid_->CanHoldEditors()) return;
    // A structure described again replaces the editors of the one before.
    destroy_date_editors();
    // Tag 0 stands for no socket or no handle. It is still a usable tag, which is why editors_tag_
    // is an optional and not tested against zero.
    const std::intptr_t tag = socket_ != nullptr ? socket_->SocketHandle().value_or(0) : 0;
    const std::string short_date = fw::user_format_settings().short_date_format;
    bool made = false;
    for (const TableGridColumn& column : grid_->Columns()) {
        if (column.ReadOnly) continue;
        const fw::Field* field = data_set_->FindField(column.FieldName);
        if (field == nullptr) continue;
        const fw::FieldType type = field->DataType();
        if (type != fw::FieldType::ftDateTime && type != fw::FieldType::ftDate) continue;
        TableDateEditorSpec spec;
        spec.FieldName = column.FieldName;
        spec.DateOnly = type == fw::FieldType::ftDate;
        if (spec.DateOnly) spec.DisplayFormat = short_date;
        spec.Tag = tag;
        // The callback holds a bare this pointer, so these editors must be gone from the grid
        // before this object is destroyed.
        grid_->CreateDateEditor(spec, [this](char& key) { DateEditKeyPress(nullptr, key); });
        made = true;
    }
    if (made) editors_tag_ = tag;
    if (data_grid()) grid_->RefreshControls();
}

void TZYRTableDef::DateEditKeyPress(void*, char& key) {
    if (key == '\r' && grid_ != nullptr) grid_->HideDataControl();
}

void TZYRTableDef::set_sort_marks(const std::vector<std::string>& names, int bold_column) {
    // Works on a local list and hands the whole set back at the end. grid_ is not tested here, so
    // callers must do it.
    std::vector<TableGridColumn> columns = grid_->Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        TableGridColumn& column = columns[i];
        // A bold_column of -1 matches no column, which leaves bold type to the names alone.
        column.TitleBold = static_cast<int>(i) == bold_column;
        column.Caption = without_sort_mark(column.Caption);
        for (size_t j = 0; j < names.size(); ++j) {
            if (!fw::EqualsIgnoringAsciiCase(column.FieldName, names[j])) continue;
            column.TitleBold = true;
            // The mark is the 1-based place in the sort list: "Date;Price" gives "Date(1)" and
            // "Price(2)". A single sort column is only made bold.
            if (names.size() > 1) column.Caption += "(" + std::to_string(j + 1) + ")";
        }
    }
    grid_->SetColumns(std::move(columns));
}

void TZYRTableDef::SortGrid(int column_index, const fw::Field& field) {
    try {
        if (data_set_ != nullptr && data_set_->Active() && data_set_->RecordCount() > 1) {
            TQelMemoryData& ds = *data_set_;
            const fw::Field* own = ds.FindField(field.FieldName());
            // The field passed in serves only for its name; the index comes from this data set's
            // own field. If there is none, -1 leads to a null definition and sort mode 0.
            const int index = own != nullptr ? own->Index() : -1;
            // Sorting moves records, so the current id is noted first and FindRecordByID returns
            // to it afterwards.
            const std::int32_t id = current_id();
            fw::ControlsDisabledScope controls(ds);
            ds.SetSortMode(numeric(index >= 0 ? GetFieldDef(index) : nullptr) ? 1 : 0);
            // Appending _Id_ gives rows with equal values a definite order.
            ds.SortOnFields(field.FieldName() + ";_Id_", true, DescendingSort);
            Reindex();
            if (data_grid()) grid_->Refinish(true);
            FindRecordByID(id);
        }
        if (grid_ != nullptr) set_sort_marks({}, column_index);
    } catch (const std::exception&) {
    }
}

void TZYRTableDef::SortGrid(int, const std::string& field_list) {
    try {
        if (data_set_ == nullptr) return;
        TQelMemoryData& ds = *data_set_;
        const std::vector<std::string> names = split_names(field_list);
        // Every name must be a column of the structure, or nothing changes.
        std::uint32_t mask = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            const fw::Field* field = ds.FindField(names[i]);
            const ZYRFieldDef* def = field != nullptr ? GetFieldDef(field->Index()) : nullptr;
            if (def == nullptr) return;
            // Bit i says that the i-th name compares as a number: numeric names at places 0 and 2
            // give mask 5. Names from place 31 on get no bit.
            if (numeric(def) && i < 31) mask |= 1u << i;
        }
        if (ds.Active() && ds.RecordCount() > 1) {
            const std::int32_t id = current_id();
            fw::ControlsDisabledScope controls(ds);
            ds.SetSortMode(mask);
            ds.SortOnFields(field_list + ";_Id_", true, DescendingSort);
            Reindex();
            if (data_grid()) grid_->Refinish(true);
            FindRecordByID(id);
        }
        if (grid_ != nullptr) set_sort_marks(names, -1);
    } catch (const std::exception&) {
    }
}

void TZYRTableDef::MakeUnsorted() {
    try {
        if (grid_ != nullptr) set_sort_marks({}, -1);
        if (data_set_ != nullptr && data_set_->Active() && !data_set_->IsEmpty()) {
            TQelMemoryData& ds = *data_set_;
            const std::int32_t id = current_id();
            fw::ControlsDisabledScope controls(ds);
            // Bit 0 makes _Id_ compare as a number, so 9 comes before 10. The sort below passes
            // false where SortGrid passes DescendingSort, so that setting has no effect here.
            ds.SetSortMode(1);
            ds.SortOnFields("_Id_", true, false);
            FindRecordByID(id);
        }
    } catch (const std::exception&) {
    }
}

}  // namespace comp
