#include "shell/pass_wiring.h"

#include "components/memory_data.h"
#include "components/reg.h"
#include "shell/data_modules.h"
#include "shell/items_file.h"

namespace shell {

PassOptions PassOptionsFrom(const OptionsSnapshot& o) {
    PassOptions p;
    p.Period = o.Period;
    p.BidAskDownload = o.BidAskDownload;
    p.KeepConnection = o.KeepConnection;
    p.SyncronizeTime = o.SyncronizeTime;
    p.Scroll = o.Scroll;
    p.EnableOmegaExport = o.EnableOmegaExport;
    p.Ms = o.Ms;
    p.TradingSol = o.TradingSol;
    p.WindowState = o.WindowState;
    return p;
}

outputs::FolderOptions FolderOptionsFrom(const OptionsSnapshot& o) {
    outputs::FolderOptions f;
    f.BidAskDownload = o.BidAskDownload;
    f.SkipLockedSecurities = o.SkipSecurities;
    f.WindowState = o.WindowState;
    f.MidnightAdj = o.MidnightAdj;
    f.NotifyMetaStock = o.Ms;
    f.Ensign = o.Ensign;
    f.TradingSolutions = o.TradingSol;
    return f;
}

namespace {

void open_list(comp::TQelMemoryData& table) {
    table.SetFieldDefs(ItemListFields(false));
    table.Open();
}

}  // namespace

std::vector<outputs::FolderItem> ReadFolderItems(const std::string& folder) {
    using namespace item_fields;
    comp::TQelMemoryData table;
    open_list(table);
    std::vector<outputs::FolderItem> items;
    if (ReadItemsFile(folder, table) != ItemsFileRead::Read) return items;
    for (table.First(); !table.Eof(); table.Next()) {
        outputs::FolderItem item;
        item.Name = table.FieldByName(Name).AsString();
        item.PeriodStr = table.FieldByName(PeriodStr).AsString();
        item.Active = table.FieldByName(Active).AsBoolean();
        item.Symbol = table.FieldByName(Symbol).AsString();
        item.LoadDate = table.FieldByName(LoadDate).AsDateTime();
        item.Reserved = table.FieldByName(Reserved).AsString();
        item.Period = std::int32_t(table.FieldByName(Period).AsInteger());
        item.IsNew = table.FieldByName(IsNew).AsBoolean();
        item.IsExpired = table.FieldByName(IsExpired).AsBoolean();
        items.push_back(item);
    }
    return items;
}

bool WriteFolderItems(const std::string& folder, const std::vector<outputs::FolderItem>& items) {
    using namespace item_fields;
    comp::TQelMemoryData table;
    open_list(table);
    for (const outputs::FolderItem& item : items) {
        table.Append();
        table.FieldByName(Name).SetValue(item.Name);
        table.FieldByName(PeriodStr).SetValue(item.PeriodStr);
        table.FieldByName(Active).SetAsBoolean(item.Active);
        table.FieldByName(Symbol).SetValue(item.Symbol);
        table.FieldByName(LoadDate).SetAsDateTime(item.LoadDate);
        table.FieldByName(Reserved).SetValue(item.Reserved);
        table.FieldByName(Period).SetAsInteger(item.Period);
        table.FieldByName(IsNew).SetAsBoolean(item.IsNew);
        table.FieldByName(IsExpired).SetAsBoolean(item.IsExpired);
        table.Post();
    }
    return WriteItemsFile(folder, table);
}

void StoreServerList(fw::DataSet& table, ServerTable kind, bool first_load) {
    const char* sub_key = nullptr;
    switch (kind) {
        case ServerTable::Items: sub_key = "Items"; break;
        case ServerTable::Intervals: sub_key = "Intervals"; break;
        case ServerTable::IntervalsForItem: sub_key = "IntervalsForItem"; break;
        default: return;
    }
    if (kind == ServerTable::Items) {
        if (const fw::Field* enabled = table.FindField("Enabled")) {
            try {
                for (table.First(); !table.Eof();) {
                    if (!enabled->AsBoolean()) table.Delete();
                    else table.Next();
                }
            } catch (const std::exception&) {
                // A record that cannot be deleted stays; the list is stored as it is.
            }
        }
    }
    if (!first_load || table.RecordCount() == 0) return;
    comp::SaveTableToRegistry(fw::RegistryRoot::CurrentUser,
                              std::string(kDorvKey) + "\\" + kServerSourceName + "\\" + sub_key, table);
}

double ItemTickSize(fw::DataSet& items, const std::string& name) {
    const fw::Field* name_field = items.FindField("Name");
    const fw::Field* tick_field = items.FindField("TickSize");
    if (!name_field || !tick_field || !items.Active()) return 0;
    const fw::Bookmark here = items.GetBookmark();
    double tick = 0;
    for (items.First(); !items.Eof(); items.Next())
        if (name_field->AsString() == name) {
            tick = tick_field->AsFloat();
            break;
        }
    if (here && items.BookmarkValid(here)) items.GotoBookmark(here);
    return tick;
}

}  // namespace shell
