// The item list file IMASTER of a MetaStock folder: a text file of CR LF lines, an
// empty header line, then per row of the list nine "Field;value" lines (Name, Period,
// Active, Symbol, LoadDate, Reserved, PeriodStr, IsNew, IsExpired) and an empty line.
// LoadDate is the day number with ',' as decimal separator whatever the locale
// ("25569,5" is 1970-01-01 12:00); flags are "True"/"False". The converter reads the
// same file.
//
// Writing goes to a temporary file beside it that then replaces the old one, so a crash
// or a full disk never leaves a folder without its list. A file that exists but cannot be
// read is told apart from a missing one, so that it is never taken as an empty list and
// overwritten.
#pragma once

#include <string>
#include <string_view>

#include "fw/dataset.h"

namespace shell {

inline constexpr const char* kItemsFileName = "IMASTER";

enum class ItemsFileRead {
    Read,        // the table holds the file's rows
    Missing,     // no file: the table is left as it was
    Unreadable,  // a file (or something else) of that name that cannot be read: table left as it was
};

// folder: the folder text, ending with its separator.
std::string ItemsFilePath(const std::string& folder);
ItemsFileRead ReadItemsFile(const std::string& folder, fw::DataSet& table);
// False when the file could not be written; the old file is then left as it was.
bool WriteItemsFile(const std::string& folder, fw::DataSet& table);
// The same with the file's whole text already made, in the same way (temporary file, then
// the old one replaced). The temporary is the file's name with temporary_suffix: writers
// that may run at the same time use different ones.
bool WriteItemsText(const std::string& folder, const std::string& text, std::string_view temporary_suffix = ".tmp");

// MetaStock folders keep symbols of at most 14 characters; the bid and ask series add
// "-ASK" and "-BID". Empty when the symbol fits, else the message that refuses it.
inline constexpr int kMaxFolderSymbol = 14;
inline constexpr int kBidAskSuffixLength = 4;
std::string SymbolTooLongMessage(const std::string& symbol, bool bid_ask);

}  // namespace shell
