/*
 * Sets up the in-memory tables of the program and ties one group of them to the server connection.
 * TDm opens its tables while it is constructed, so they can take rows at once. TrDm links each
 * table definition to its data set and registers it when there is a connection. The column lists
 * come from shared functions, so tables that use the same one keep the same layout.
 */
#include "shell/data_modules.h"

#include "components/zyr_sck.h"

namespace shell {

using fw::FieldDef;
using fw::FieldType;

namespace {

FieldDef text(const char* name, int size) { return {name, FieldType::ftString, size}; }
FieldDef of(const char* name, FieldType type) { return {name, type, 0}; }

// The fields have to be set before Open, since they decide which columns the opened table has.
void open_with(comp::TQelMemoryData& table, std::vector<FieldDef> fields) {
    table.SetFieldDefs(std::move(fields));
    table.Open();
}

// Used for both TblItems and TblItemsTmp, so a change of columns reaches both. The tick size is
// text here, not a number.
std::vector<FieldDef> item_table_fields() {
    return {of("_Id_", FieldType::ftInteger), text("ID", 10), text("Name", kItemNameSize), text("FullName", 50),
            text("TickSize", 15)};
}

// Shared by the save, send and all-data tables. Prices are floats and each row has its symbol,
// while BarFields has text prices and no symbol.
std::vector<FieldDef> temp_bar_fields() {
    return {of("_Id_", FieldType::ftInteger), text("Symbol", kSymbolSize), of("StaTS", FieldType::ftDateTime),
            of("Opn", FieldType::ftFloat),    of("High", FieldType::ftFloat),  of("Low", FieldType::ftFloat),
            of("Cls", FieldType::ftFloat),    of("Vol", FieldType::ftFloat)};
}

std::vector<FieldDef> alarm_fields(bool with_counter) {
    std::vector<FieldDef> f{text("Item", kItemNameSize), text("Quote", 5), of("Value", FieldType::ftFloat),
                            of("Enabled", FieldType::ftBoolean), text("Sound", 250)};
    // The counter goes last, so the columns before it match in both alarm tables.
    if (with_counter) f.push_back(of("Counter", FieldType::ftInteger));
    return f;
}

}  // namespace

// The columns of an options row. TblOptions has the directory in each row; TblOptionsDir is built
// without it. Putting it at the end keeps the other columns in the same positions.
std::vector<FieldDef> ItemListFields(bool with_directory) {
    using namespace item_fields;
    std::vector<FieldDef> f{text(Name, kItemNameSize),      of(Period, FieldType::ftLargeint),
                            of(Active, FieldType::ftBoolean), text(Symbol, kSymbolSize),
                            of(LoadDate, FieldType::ftDateTime), text(Reserved, 50),
                            text(PeriodStr, 10),            of(IsNew, FieldType::ftBoolean),
                            of(IsExpired, FieldType::ftBoolean)};
    if (with_directory) f.push_back(text(Directory, kDirectorySize));
    return f;
}

std::vector<FieldDef> SourceFields() {
    return {of(item_fields::Active, FieldType::ftBoolean), text(item_fields::Directory, kDirectorySize),
            text(item_fields::Source, kSourceSize)};
}

// Prices and volume are strings of limited width, so code that moves bars from here into the temp
// tables has to convert them to floats.
std::vector<FieldDef> BarFields() {
    return {of("_Id_", FieldType::ftInteger), of("StaTS", FieldType::ftDateTime), text("Opn", 20), text("High", 20),
            text("Low", 20), text("Cls", 20), text("Vol", 10)};
}

TDm::TDm() {
    open_with(TblOptions, ItemListFields(true));
    open_with(TblAlarms, alarm_fields(false));
    open_with(TblAlarmsCheck, alarm_fields(true));
    open_with(TblMinMax, {text("Item", kItemNameSize), of("Min", FieldType::ftInteger), of("Max", FieldType::ftInteger),
                          of("Digits", FieldType::ftInteger), of("Volume", FieldType::ftInteger),
                          of("Time", FieldType::ftDateTime)});
    open_with(TblItems, item_table_fields());
    open_with(TblTempDataSave, temp_bar_fields());
    open_with(TblAllTempData, temp_bar_fields());
    open_with(TblSources, SourceFields());
    open_with(TblOptionsDir, ItemListFields(false));
    open_with(TblItemsTmp, item_table_fields());
    open_with(TblIntervalsTmp, {of("_Id_", FieldType::ftInteger), text("Val", 10)});
    open_with(TblTempDataSend, temp_bar_fields());
}

// Works without a socket as well: the definitions are then fully set up but not registered
// anywhere.
TrDm::TrDm(comp::TZYRSck* sck) {
    // Only the two bar tables get their columns here, and both get the same ones. Nothing is
    // opened in this constructor, unlike in TDm.
    TblData.SetFieldDefs(BarFields());
    TblFullData.SetFieldDefs(BarFields());
    // Holds references to members of this object and is needed only during construction.
    struct Binding {
        comp::TZYRTableDef& def;
        const char* table;
        comp::TQelMemoryData& data;
        bool ignore_load_check;
    };
    // One row for each definition: its server table, the data set it fills and whether the load
    // check is ignored, which is so for News and Snap alone.
    const Binding bindings[] = {
        {DefData, "ItemsBars", TblData, false},          {DefParameters, "ClientOptions", TblParameters, false},
        {DefItems, "Items", TblItems, false},            {DefIntervals, "StdIntervals", TblIntervals, false},
        {DefQuotes, "UserQuotes", TblQuotes, false},     {DefTime, "Time", TblTime, false},
        {DefNews, "News", TblNews, true},                {DefFullData, "FullItemsBars", TblFullData, false},
        {DefIfa, "IntervalsForItem", TblIfa, false},     {DefSnap, "Snap", TblSnap, true},
    };
    // Stays null when there is no socket or when the socket offers no table connection;
    // registration is skipped in both cases.
    comp::TableConnection* connection = sck != nullptr ? comp::AsTableConnection(*sck) : nullptr;
    for (const Binding& b : bindings) {
        b.def.TableName = b.table;
        b.def.NotCreateControls = true;
        b.def.IgnoreLoadCheck = b.ignore_load_check;
        b.def.TableID = -1;
        b.def.StringSize = 255;
        b.def.SetDataSet(&b.data);
        // Comes last, so the connection receives a definition that already has its name and data
        // set.
        if (connection != nullptr) b.def.RegisterInSocket(connection);
    }
}

// Same order as the bindings in the constructor, so a new definition has to be added in both
// places. The pointers lead into this object and are valid only as long as it lives.
std::vector<comp::TZYRTableDef*> TrDm::Definitions() {
    return {&DefData, &DefParameters, &DefItems,    &DefIntervals, &DefQuotes,
            &DefTime, &DefNews,       &DefFullData, &DefIfa,       &DefSnap};
}

}  // namespace shell
