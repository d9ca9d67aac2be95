// What joins the download pass and the folder management to the rest of the shell core:
// their option snapshots from the options' snapshot, and the folders' item lists in their
// IMASTER files.
#pragma once

#include <string>
#include <vector>

#include "outputs/metastock_folders.h"
#include "shell/download_pass.h"
#include "shell/settings.h"

namespace shell {

PassOptions PassOptionsFrom(const OptionsSnapshot& options);
outputs::FolderOptions FolderOptionsFrom(const OptionsSnapshot& options);

// A folder's item list read from its IMASTER file (empty when there is none or it cannot be
// read) and written back (false when it was not written; the old file then stays). Each
// call works on a table of its own, so any thread may call them.
std::vector<outputs::FolderItem> ReadFolderItems(const std::string& folder);
bool WriteFolderItems(const std::string& folder, const std::vector<outputs::FolderItem>& items);

// One of the server's lists arrived (Items, StdIntervals or IntervalsForItem): the items
// table loses its disabled items (Enabled false); right after a login (first_load) a list
// with records is stored under HKEY_CURRENT_USER kDorvKey\Kavro\Items, \Intervals or
// \IntervalsForItem, where the options read the server source's offer. Other tables: nothing.
void StoreServerList(fw::DataSet& table, ServerTable kind, bool first_load);
// The TickSize the server's items table gives the item named name; 0 when it gives none.
// The table's cursor stays where it was.
double ItemTickSize(fw::DataSet& items, const std::string& name);

}  // namespace shell
