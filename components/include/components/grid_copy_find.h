// The data grid's copy and find rules over a data set, kept apart from the grid window
// so that they are tested on both targets. Columns name their field; a column whose
// field the set lacks reads as an empty text (it never matches a search and copies as
// an empty value), so a grid with a stale column still copies and searches the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/dataset.h"

namespace comp {

struct GridColumnText {
    std::string title;
    std::string field_name;
};

// Upper case for searching without regard to case: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic letters of a UTF-8 text; other characters (and bytes that are
// not UTF-8) are kept as they are.
std::string search_upper(std::string_view text);

struct SearchOptions {
    std::string text;
    bool case_sensitive = false;
    bool entire_field = false;
};

// Whether a field's text matches: equal with entire_field, else containing the search
// text (an empty one is contained in none); without case_sensitive both are compared in
// upper case.
bool text_matches(std::string_view field_text, const SearchOptions& options);

// The clipboard text of rows: the column titles, then one line per record of the field
// texts, tab-separated, each line ended by a carriage return alone.
//  - no selection (null): every record from the first to the last, with the set's controls
//    disabled meanwhile; the set returns to the record it was on.
//  - otherwise: the selected records in the set's order (none: the titles alone); the
//    set ends on the first of them. Bookmarks of records that are gone are skipped.
// A closed set gives an empty text.
std::string grid_copy_text(fw::DataSet& data_set, const std::vector<GridColumnText>& columns,
                           const std::vector<fw::Bookmark>* selection);

// Searches from the current record (with next: from the one after it) to the last, each
// record's columns in order; the first match leaves the set on its record and returns
// the column's index. Without a match the set returns to where it was and the result
// is nullopt. Controls are disabled during the search. A closed set finds nothing; an
// empty search text finds only an empty field, and only with entire_field.
std::optional<size_t> find_in_data_set(fw::DataSet& data_set, const std::vector<std::string>& field_names,
                                       const SearchOptions& options, bool next);

// The not-found message of a search.
std::string search_not_found_text(std::string_view search_text);

}  // namespace comp
