// In-place sort of a whole data set by one field, as the converter orders its tables.
// Record numbers count from 1. The comparison: mode 1 numeric (date-time fields through
// the suite's date-time parser, other fields as floating-point numbers, a text that does
// not convert counting as 0), any other mode the texts lower-cased, byte by byte; equal
// records are ordered by their first field, as a number and then as lower-cased text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fw/dataset.h"

namespace vantor {

enum : int { kSortNumeric = 1, kSortText = 0 };
enum : int { kSortAscending = 1, kSortDescending = -1 };

using RecordTexts = std::vector<std::string>;

// The whole data set, its controls disabled meanwhile (unless they already were).
void SortDataSet(fw::DataSet& data, std::string_view field, int mode, int direction);
void QuickSortDataSet(fw::DataSet& data, std::string_view field, int mode, int first, int last, int direction);
// The record against the pivot texts: -1, 0 or 1.
int CompareRecordsByField(fw::DataSet& data, const RecordTexts& pivot, std::string_view field, int mode, int record);
void SwapRecords(fw::DataSet& data, int a, int b);
RecordTexts ReadRecordTexts(fw::DataSet& data, int record);
void WriteRecordTexts(fw::DataSet& data, int record, const RecordTexts& texts);

// Comparison of two texts of a field as above, without the tie on the first field.
int CompareFieldTexts(std::string_view a, std::string_view b, int mode, bool date_time);

}  // namespace vantor
