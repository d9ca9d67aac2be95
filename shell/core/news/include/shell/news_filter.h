// News groups' filters: the text form a group keeps (in its node and in the registry),
// the filter dialog's contents it is built from and filled back into, and the record
// filter that applies it to one archived row.
//
// The text is tokens separated by ';' (runs of ';' count as one), each an operator
// character and its operand: "+*" every row in, "-*" every row out, "+KEY" rows with that
// main key in, "-KEY" those rows out (keys without regard to letter case), ">N" and "<N"
// only rows stamped at or after / at or before the date-time N (a day number), "~TEXT"
// only rows whose title contains TEXT (without regard to case). The state starts out and
// the tokens act in order; any other first character does nothing.
//
// Day numbers are written with '.' whatever the locale says, and read with '.' or the
// locale's decimal separator, so texts that an earlier version stored under the locale
// still read. Texts are held whole, however long.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fw/datetime.h"
#include "fw/text_forms.h"

namespace shell::news {

// The filter dialog's contents.
struct FilterDialogValues {
    enum KeyOp { AllExcept = 0, KeysList = 1 };
    int key_op = AllExcept;
    std::vector<std::string> keys;
    // A blank date box adds no bound.
    bool from_blank = false, to_blank = false;
    fw::DateTime from = 0, to = 0;
    std::string in_title;
};

// The dialog's drop-down entries, in index order.
inline constexpr const char* kKeyOpTexts[] = {"All except", "Keys list:"};

// The dialog as its reset leaves it: "All except", no keys, 1 January and 31 December
// (both 00:00) of the year of today, no title text.
FilterDialogValues ResetFilterDialog(fw::DateTime today);

// "+*" or "-*", then ";-KEY" or ";+KEY" per key, ";>FROM", ";<TO", ";~TITLE".
std::string BuildGroupFilter(const FilterDialogValues& values);
// The reset dialog, then the text's tokens; an operand that is no number stops the
// filling (what was filled stays).
FilterDialogValues FillFilterDialog(std::string_view filter, fw::DateTime today, const fw::FormatSettings& locale);
// A new group's name: the key operation's text, a blank and the keys joined by ','.
std::string MakeGroupName(const FilterDialogValues& values);
// "Empty keys list is not allowed." when OK must be refused, else "".
std::string CheckFilterDialog(const FilterDialogValues& values);

// Whether an archived row passes the filter; date is the row's time stamp, or none when
// its text cannot be read. An error (a date bound that is no number, a row without a
// readable date under a date bound) lets the row through.
bool AcceptRow(std::string_view filter, std::string_view main_key, std::string_view head,
               const fw::DateTime* date, const fw::FormatSettings& locale);

}  // namespace shell::news
