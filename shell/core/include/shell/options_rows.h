// Reading the rows of the shell's item tables (TDm::TblOptions, TblOptionsDir and the
// folders' lists): a field of the current row by name, with one rule for a field the table
// does not have, and what the program asks of the options rows. Field names are
// shell::item_fields.
//
// Main thread only (the tables are the main thread's).
#pragma once

#include <string>
#include <vector>

#include "fw/dataset.h"
#include "outputs/metastock_folders.h"

namespace shell {

// The current row's field as text, or as a flag: a field the table does not have reads ""
// and false, a null field "" and false.
std::string FieldText(const fw::DataSet& table, const char* field);
bool FieldFlag(const fw::DataSet& table, const char* field);

// The names of the active rows that have not expired, in table order. The cursor stays.
std::vector<std::string> ActiveItemNames(fw::DataSet& options);
// The latest LoadDate of the rows; 0 when none has one. The cursor stays.
fw::DateTime LatestLoadDate(fw::DataSet& options);

// The same folder, whether or not its text ends with a separator, in any case.
bool SameFolder(std::string a, std::string b);
// The pass moved row's load date: when list is the list of list_folder and that is row's
// folder, its row of the same name and period takes the date too (the options dialog keeps
// that list and would write the old date back). False when no row took it. The cursor stays.
bool MoveListedLoadDate(fw::DataSet& list, const std::string& list_folder, const outputs::ItemRow& row,
                        fw::DateTime load_date);

}  // namespace shell
