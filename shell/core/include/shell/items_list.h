// The options dialog's logic (the Win32 form TFrmItemsList shows it): the option
// controls (Options), the data sources, and the item list of the MetaStock folder shown,
// with its grid of items and bar periods. From the sources and the folders' IMASTER
// files it builds the data module's TblOptions, the list that the download pass walks.
//
// One ItemsList lives for the whole run. Main thread only. Questions and messages go
// through fw::show_message; what the dialog asks of the rest of the program goes through
// ItemsListHost.
//
// For the download pass: take ItemsList::options.Snapshot() on the main thread; read
// TDm::TblOptions rows (Active && !IsExpired); SourceOfDirectory(row's Directory) says
// which source feeds the row; after moving a row's LoadDate, write the folder's list with
// SaveItemsFile.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "components/check_marks.h"
#include "fw/datetime.h"
#include "shell/data_modules.h"
#include "shell/settings.h"

namespace shell {

// What the dialog needs of the program; every call on the main thread. Defaults do
// nothing.
// The two edits of the sources page that a refused entry gives the focus to.
enum class SourceEdit { Directory, Source };

class ItemsListHost {
public:
    virtual ~ItemsListHost() = default;
    // The connection is logged in (enabling news then asks to close it first).
    virtual bool LoggedIn() { return false; }
    // A window of class "MetaStockMainWnd" exists.
    virtual bool MetaStockRunning() { return false; }
    // A row was added to the shown folder's list with this LoadDate, or the date command
    // set every row to it: the main window's earliest/latest load date follows.
    virtual void ItemRowAdded(fw::DateTime /*load_date*/) {}
    virtual void ItemDatesSet(fw::DateTime /*load_date*/) {}
    // The settings were written: register the active items' symbols with Ensign.
    virtual void SettingsSaved() {}
    // Apply: refill the main window's options grid, update its controls, apply the
    // disconnect option to the connection.
    virtual void Applied() {}
    // The disconnect option was loaded (LoadSettings' last step).
    virtual void ApplyDisconnectAction(int /*on_disconnect*/) {}
    // "Send data to clients" changed: the main window's button follows.
    virtual void SendToClientsChanged(bool /*checked*/) {}
    // A source edit to take the focus.
    virtual void Focus(SourceEdit /*edit*/) {}
    // The source edits, the items grid or a shown option changed: the form shows them.
    virtual void SourceEditsChanged() {}
    virtual void GridChanged() {}
    virtual void OptionShown(const OptionDef& /*def*/) {}
    // The folder commands of the items grid's menu. UpdateDescription rebuilds the folder's
    // item list from its securities and writes it; false when it did not (the user was told
    // why). CompactMetaStockData asks first.
    virtual bool UpdateDescription(const std::string& /*folder*/) { return false; }
    virtual void CompactMetaStockData(const std::string& /*folder*/) {}
    // The Omega page's "Update symbol database" (the Omega set-up, forced) and the Ensign
    // page's "Obtain values from Ensign" (Ensign's folder, hours and file size into the
    // option controls).
    virtual void UpdateSymbolDatabase() {}
    virtual void ObtainEnsignValues() {}
    // Returns once every item list the program saves in the background (the bar writer's,
    // after each block) is in its file: a list read or written next follows the last one
    // saved.
    virtual void WaitForItemLists() {}
};

// A source's offer, from HKEY_CURRENT_USER kDorvKey\<source>\Items, \Intervals and
// \IntervalsForItem.
struct SourceOffer {
    std::vector<std::string> ids, names, full_names;  // Items: ID, Name, FullName
    std::vector<std::string> intervals;               // Intervals: Val (minutes)
    std::vector<std::string> item_ids, item_intervals;  // IntervalsForItem: ItemID, Intervals
};
SourceOffer ReadSourceOffer(const std::string& source);
// Whether the offer lists a bar period of that many seconds for the item at a position
// of its item list: an item without an IntervalsForItem entry is offered every period.
bool PeriodOffered(const SourceOffer& offer, std::size_t item, std::int64_t seconds);

class ItemsList : private OptionsWatcher {
public:
    ItemsList(TDm& dm, ItemsListHost& host);
    ~ItemsList();
    ItemsList(const ItemsList&) = delete;
    ItemsList& operator=(const ItemsList&) = delete;

    // The option controls; their changes set FChanged (see OptionChanged).
    Options options;

    bool FChanged = false;
    bool FItemsChanged = false;
    bool FAskOnClose = false;
    std::string FItemsFolder;
    std::vector<std::string> FItemFullNames;
    // The items grid: row 0 the period texts, column 0 the item names; "-" not offered,
    // "" offered and not downloaded, otherwise downloaded.
    comp::CheckCells Grid;
    // The source edits below the sources grid: the folder text and the index of the
    // chosen entry of SourceEntries (-1 none).
    std::string EdtSrcDirectory;
    int EdtSrcSource = -1;
    static constexpr std::array<const char*, 2> SourceEntries{kServerSource, kSecondSource};

    // --- operations other parts call
    void ReloadOptions();
    void LoadSettings();
    void SaveSettings();
    void MergeActiveSources();
    void LoadItems(const std::string& folder);
    // False when the file was not written (the old one stays; a folder whose list could
    // not be read is never overwritten).
    bool SaveItemsFile(const std::string& folder);
    std::string SourceOfDirectory(const std::string& folder);
    bool SourceInUse(const std::string& source);
    // The folder the dialog shows when none is stored: the first active source's, else the
    // first source's ("" without sources).
    std::string DefaultSourceFolder() const;
    bool FindItemRow(const std::string& name, const std::string& period);

    // --- the dialog
    void Show();
    // Apply and OK: returns after steps 1 to 3 (OK then closes the form).
    void Apply();
    // OK: refused (with a message) while no folder is chosen, else Apply and the close
    // query; true lets the form close.
    bool OkClose();
    // The close query (the close box, Esc and Cancel); true lets the form close (it is then
    // hidden). Saving needs a folder; closing without saving never does.
    bool CloseQuery();
    // The Cancel button: no save question, then the close query (which then always closes).
    bool CancelClose();

    // --- sources page
    bool AddSource();
    bool ReplaceSource();
    bool DeleteSource();
    // The sources grid's check column changed.
    void SourceCheckChanged() { FChanged = true; }

    // --- items page
    // A cell toggle of the items grid (the grid has already set the cell's text).
    // False when the toggle was refused: the cell is back to empty.
    bool ItemCellChanged(int col, int row, const std::string& value, bool first_of_toggle);
    std::string ItemHint(int col, int row) const;
    // The full name the shown folder's source gives the item of that name (looked up in
    // the items grid's first column); the name itself when it has none.
    std::string ItemFullName(const std::string& name) const;
    // ask: the date dialog (TFrmInpDate) preset to today; on OK the rows of the grid's
    // ticked cells get the chosen date. nullopt when cancelled: nothing changes.
    void SetDateForSelected(const std::function<std::optional<fw::DateTime>(fw::DateTime preset)>& ask);
    // ask: the date dialog preset to the row's LoadDate; nullopt when cancelled.
    void SetDateForHighlighted(int col, int row,
                               const std::function<std::optional<fw::DateTime>(fw::DateTime preset)>& ask);
    // "Update description": the folder of the folder box (made when missing) gets its item
    // list rebuilt from its securities, and the grid shows it; FChanged follows only a
    // rebuild that was done.
    void UpdateDescription();
    // "Compact MetaStock data": the folder's securities that no active row of its saved item
    // list uses are removed.
    // Refused with a box naming them while the list holds changes not saved.
    void CompactMetaStockData();
    // "Name Period" of the rows whose tick or symbol differs from the folder's saved list.
    std::vector<std::string> UnsavedItems();

    // The news page's boxes are enabled while news are enabled.
    bool NewsControlsEnabled() const { return options.Flag(option::EnableNews); }

    TDm& Data() const noexcept { return dm_; }
    // The form that shows the dialog puts itself between the dialog and the program.
    ItemsListHost& Host() const noexcept { return *host_; }
    void SetHost(ItemsListHost& host) noexcept { host_ = &host; }

private:
    class SourcesLink;
    void OptionChanged(const OptionDef& def) override;
    void PathLoading(const std::string& ms_path) override { FItemsFolder = ms_path; }
    void PathChanged();
    void apply_steps();
    bool source_edits_valid(bool adding);
    void set_path(const std::string& folder);
    void read_folder_list(const std::string& folder, bool report);
    bool folder_chosen();

    TDm& dm_;
    ItemsListHost* host_;
    std::unique_ptr<SourcesLink> link_;
    // Folders whose IMASTER exists but could not be read: never overwritten.
    std::set<std::string> unreadable_;
    bool loading_ = false;
};

}  // namespace shell
