// The main program's two data modules.
//
// TDm holds the shell's own tables, every one open (with its fields) and empty from
// construction on:
//  - TblOptions: the items to download, one row per item and bar period of every active
//    source's MetaStock folder (the merged item lists, rebuilt by ItemsList::ReloadOptions).
//    The download pass walks it: a row takes part when Active is set and IsExpired is
//    clear; Directory is the folder its bars go to, LoadDate where the next block starts.
//  - TblOptionsDir: the item list of one folder (its IMASTER file), same fields without
//    Directory.
//  - TblSources: the data sources (Active, Directory ending with the folder separator,
//    Source "Kavro" or "quyLink").
//  - the alarm, min-max, second-source and item work tables.
// Item names are kept whole in every table (no field of a table that holds an item name
// cuts it), so two instruments that share a prefix stay two rows.
//
// TrDm binds the server's tables through table definitions to its data sets; their
// fields come from the server's structures after login (TblData and TblFullData have
// fixed fields).
//
// Main thread only, except that the fast history download walks TblOptions from its
// worker; nothing here locks.
#pragma once

#include <string>
#include <vector>

#include "components/memory_data.h"
#include "components/table_def.h"
#include "fw/dataset.h"

namespace comp {
class TZYRSck;
}

namespace shell {

// Field names of the item lists, in file order.
namespace item_fields {
inline constexpr const char* Name = "Name";
inline constexpr const char* Period = "Period";
inline constexpr const char* Active = "Active";
inline constexpr const char* Symbol = "Symbol";
inline constexpr const char* LoadDate = "LoadDate";
inline constexpr const char* Reserved = "Reserved";
inline constexpr const char* PeriodStr = "PeriodStr";
inline constexpr const char* IsNew = "IsNew";
inline constexpr const char* IsExpired = "IsExpired";
inline constexpr const char* Directory = "Directory";
inline constexpr const char* Source = "Source";  // the sources table: Active, Directory, Source
}  // namespace item_fields

// Widths of text fields. Item names get the width of the server's text fields, so no
// table cuts one.
inline constexpr int kItemNameSize = 255;
inline constexpr int kSymbolSize = 20;
inline constexpr int kDirectorySize = 255;
inline constexpr int kSourceSize = 20;

// The two source names.
inline constexpr const char* kServerSource = "Kavro";
inline constexpr const char* kSecondSource = "quyLink";

// The fields of an item list; with_directory adds Directory (TblOptions).
std::vector<fw::FieldDef> ItemListFields(bool with_directory);
std::vector<fw::FieldDef> SourceFields();
// The fields of TblData and TblFullData: _Id_, StaTS, Opn, High, Low, Cls, Vol.
std::vector<fw::FieldDef> BarFields();

class TDm {
public:
    TDm();
    TDm(const TDm&) = delete;
    TDm& operator=(const TDm&) = delete;

    comp::TQelMemoryData TblOptions;
    comp::TQelMemoryData TblAlarms;
    comp::TQelMemoryData TblAlarmsCheck;
    comp::TQelMemoryData TblMinMax;
    comp::TQelMemoryData TblItems;
    comp::TQelMemoryData TblTempDataSave;
    comp::TQelMemoryData TblAllTempData;
    comp::TQelMemoryData TblSources;
    comp::TQelMemoryData TblOptionsDir;
    comp::TQelMemoryData TblItemsTmp;
    comp::TQelMemoryData TblIntervalsTmp;
    comp::TQelMemoryData TblTempDataSend;

    // The column of the main window's options grid that TblOptions is shown sorted by,
    // and its direction (1 ascending, -1 descending).
    std::string FSortField = "Name";
    int FSortOrder = 1;
    // While true, a move in TblSources is shown in the options dialog's source edits
    // (the dialog clears it while it rewrites the table).
    bool FSourcesLinked = true;
    // The filter of the news group in use (the news window and the news archive).
    std::string NewsGroupFilter;
};

class TrDm {
public:
    // Binds every definition to the connection (sck may be null: unbound, for tests of
    // the tables alone).
    explicit TrDm(comp::TZYRSck* sck);
    TrDm(const TrDm&) = delete;
    TrDm& operator=(const TrDm&) = delete;

    // Data sets first: the definitions hold them and go first.
    comp::TQelMemoryData TblData, TblParameters, TblItems, TblIntervals, TblQuotes, TblTime, TblNews, TblFullData,
        TblIfa, TblSnap;
    comp::TZYRTableDef DefData, DefParameters, DefItems, DefIntervals, DefQuotes, DefTime, DefNews, DefFullData,
        DefIfa, DefSnap;

    // Every definition, in the module's order.
    std::vector<comp::TZYRTableDef*> Definitions();
};

}  // namespace shell
