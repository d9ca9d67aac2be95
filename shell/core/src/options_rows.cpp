/*
 * Reads and updates rows of the items table without losing the user's place in it. The field
 * helpers treat a missing field like a null one, and the list functions build on them or on
 * each_row, which restores the cursor after its walk. MoveListedLoadDate is the one function that
 * changes a row.
 */
#include "shell/options_rows.h"

#include <algorithm>

#include "shell/data_modules.h"

namespace shell {

namespace {

// Visits every row from the first, then puts the cursor back where it was.
template <typename Visit>
void each_row(fw::DataSet& table, Visit visit) {
    if (!table.Active()) return;
    const int kept = table.RecNo();
    // Bound controls do not follow the walk. The scope ends after the cursor is back, so they
    // resume on the original row.
    fw::ControlsDisabledScope quiet(table);
    for (table.First(); !table.Eof(); table.Next()) visit();
    // The place is kept as a row number, so a visit must not add, delete or reorder rows.
    if (kept > 0) table.SetRecNo(kept);
}

}  // namespace

std::string FieldText(const fw::DataSet& table, const char* field) {
    const fw::Field* f = table.FindField(field);
    return f && !f->IsNull() ? f->AsString() : std::string();
}

bool FieldFlag(const fw::DataSet& table, const char* field) {
    const fw::Field* f = table.FindField(field);
    return f && !f->IsNull() && f->AsBoolean();
}

std::vector<std::string> ActiveItemNames(fw::DataSet& options) {
    std::vector<std::string> names;
    each_row(options, [&] {
        if (FieldFlag(options, item_fields::Active) && !FieldFlag(options, item_fields::IsExpired))
            names.push_back(FieldText(options, item_fields::Name));
    });
    return names;
}

// The result is 0 when no row has a load date, or when the field is missing.
fw::DateTime LatestLoadDate(fw::DataSet& options) {
    fw::DateTime latest = 0;
    const fw::Field* load_date = options.FindField(item_fields::LoadDate);
    if (!load_date) return latest;
    each_row(options, [&] {
        if (!load_date->IsNull()) latest = std::max(latest, load_date->AsDateTime());
    });
    return latest;
}

// "C:\Data\" and "c:\data" are the same folder. Separators inside the path are compared as they
// stand, so "C:/Data" and "C:\Data" differ.
bool SameFolder(std::string a, std::string b) {
    const auto plain = [](std::string& s) {
        while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    };
    plain(a);
    plain(b);
    return a == b;
}

bool MoveListedLoadDate(fw::DataSet& list, const std::string& list_folder, const outputs::ItemRow& row,
                        fw::DateTime load_date) {
    if (!SameFolder(list_folder, row.Directory) || !list.Active()) return false;
    const fw::Field* name = list.FindField(item_fields::Name);
    const fw::Field* period = list.FindField(item_fields::Period);
    // Checked before the walk, so that a list without these fields is left untouched and its
    // cursor unmoved.
    if (!name || !period || !list.FindField(item_fields::LoadDate)) return false;
    const fw::Bookmark here = list.GetBookmark();
    bool moved = false;
    for (list.First(); !list.Eof(); list.Next()) {
        // Name and period together pick the row, since one name can be listed with several
        // periods.
        if (name->AsString() != row.Name || period->AsInteger() != row.Period) continue;
        list.Edit();
        list.FieldByName(item_fields::LoadDate).SetAsDateTime(load_date);
        list.Post();
        moved = true;
        break;
    }
    if (here && list.BookmarkValid(here)) list.GotoBookmark(here);
    return moved;
}

}  // namespace shell
