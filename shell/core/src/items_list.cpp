/*
 * Holds the state behind an options dialog: data sources with their folders, the item list of the
 * shown folder, and a grid of periods by items. LoadItems joins a folder's list file with what the
 * registry says its source offers, and the grid's ticks are written back to the Active field of
 * the rows. TblOptionsDir is one working table that MergeActiveSources also refills, so the shown
 * folder has to be loaded after it, as ReloadOptions does. FChanged stands for unsaved settings,
 * FItemsChanged for unsaved list edits, and FItemsFolder for the folder the list belongs to.
 */
#include "shell/items_list.h"

#include <algorithm>
#include <filesystem>

#include "components/reg.h"
#include "components/wire_time.h"
#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "outputs/dates.h"
#include "outputs/metastock_folders.h"
#include "shell/items_file.h"
#include "shell/options_rows.h"
#include "shell/pass_wiring.h"

namespace shell {

namespace {

using namespace item_fields;
using fw::MessageAnswer;
using fw::MessageButtons;
using fw::MessageIcon;

const auto kUser = fw::RegistryRoot::CurrentUser;

void info(const std::string& text) { fw::show_message(text, MessageIcon::Information); }
void error(const std::string& text) { fw::show_message(text, MessageIcon::Error); }
MessageAnswer ask(const std::string& text) {
    return fw::show_message(text, MessageIcon::Question, MessageButtons::YesNoCancel);
}

// Keeps a data set's current record for a scope and goes back to it on every path out.
class KeptPosition {
public:
    explicit KeptPosition(fw::DataSet& d) : d_(d), mark_(d.GetBookmark()) {}
    ~KeptPosition() {
        try {
            // The record may be gone by the end of the scope, so the mark is checked first.
            // Exceptions stop here because one that leaves a destructor ends the program.
            if (d_.BookmarkValid(mark_)) d_.GotoBookmark(mark_);
        } catch (...) {
        }
    }
    KeptPosition(const KeptPosition&) = delete;
    KeptPosition& operator=(const KeptPosition&) = delete;

private:
    fw::DataSet& d_;
    fw::Bookmark mark_;
};

// Why the list's current row cannot be made active ("" when it can): it has no symbol, or
// shares one of its series' symbols with an earlier row, so both would write one security.
// The list's order is the item list file's: the folders refuse the same rows.
std::string SharedSymbolRefusal(fw::DataSet& list, bool bid_ask) {
    const fw::Bookmark current = list.GetBookmark();
    std::vector<outputs::FolderItem> items;
    fw::ControlsDisabledScope quiet(list);
    // Declared after quiet and so destroyed before it: the list is back on its row before the
    // controls are enabled again.
    KeptPosition kept(list);
    for (list.First(); !list.Eof(); list.Next()) {
        outputs::FolderItem item;
        item.Name = FieldText(list, Name);
        item.PeriodStr = FieldText(list, PeriodStr);
        item.Symbol = FieldText(list, Symbol);
        items.push_back(item);
        // Rows are collected up to and including the current one, which is judged against those
        // before it. With the third row current, items holds three entries and index 2 is passed;
        // later rows play no part.
        if (list.GetBookmark() == current) return outputs::ItemRefusal(items, items.size() - 1, bid_ask);
    }
    return "";
}

// Clears the module's FSourcesLinked for a scope (the source edits stay as they are).
class Unlinked {
public:
    // The old value is kept rather than assumed true, so a scope opened inside another leaves the
    // link off until the outer one ends.
    explicit Unlinked(TDm& dm) : dm_(dm), was_(dm.FSourcesLinked) { dm_.FSourcesLinked = false; }
    ~Unlinked() { dm_.FSourcesLinked = was_; }
    Unlinked(const Unlinked&) = delete;
    Unlinked& operator=(const Unlinked&) = delete;

private:
    TDm& dm_;
    bool was_;
};

// A period in minutes as the registry keeps it; "." or "," as the decimal separator.
bool minutes_of(const std::string& text, double& minutes) {
    fw::FormatSettings point;
    point.decimal_separator = '.';
    // The point is tried first, so "0.5" is settled there and a text it cannot read goes on to the
    // stored format. The value in minutes counts just when the result is true.
    return fw::TryStrToFloat(text, minutes, point) || fw::TryStrToFloat(text, minutes, fw::stored_format_settings());
}

}  // namespace

// Shows the current sources row in the source edits while the module's FSourcesLinked
// is set (the module's SrcSourcesDataChange).
class ItemsList::SourcesLink final : public fw::DataSetObserver {
public:
    explicit SourcesLink(ItemsList& owner) : owner_(owner) { owner_.dm_.TblSources.AddObserver(this); }
    ~SourcesLink() override { owner_.dm_.TblSources.RemoveObserver(this); }
    // Needed after work done under Unlinked, since row changes in that time were not shown.
    void ShowCurrent() { changed(owner_.dm_.TblSources); }
    void DataSetScrolled(fw::DataSet& d) override { changed(d); }
    void DataSetChanged(fw::DataSet& d) override { changed(d); }
    void RecordChanged(fw::DataSet& d, const fw::Field*) override { changed(d); }

private:
    void changed(fw::DataSet& d) {
        // A row still being edited or inserted is not shown, nor are the moves of a loop that has
        // the controls disabled.
        if (d.State() != fw::DataSetState::Browse || d.ControlsDisabled() || !owner_.dm_.FSourcesLinked) return;
        try {
            if (d.IsEmpty()) return;
            owner_.EdtSrcDirectory = FieldText(d, Directory);
            const std::string source = FieldText(d, Source);
            // Stays -1 when the row's source is not among SourceEntries; source_edits_valid then
            // refuses the edits until a source is picked.
            owner_.EdtSrcSource = -1;
            for (std::size_t i = 0; i < SourceEntries.size(); ++i)
                if (source == SourceEntries[i]) owner_.EdtSrcSource = static_cast<int>(i);
            owner_.host_->SourceEditsChanged();
        } catch (...) {
        }
    }
    ItemsList& owner_;
};

// The lists are parallel and joined by index: ids, names and full_names describe one item at the
// same place, and item_ids goes with item_intervals. An empty source gives an empty offer, which
// LoadItems turns into a grid with no items.
SourceOffer ReadSourceOffer(const std::string& source) {
    SourceOffer offer;
    if (source.empty()) return offer;
    const std::string base = std::string(kDorvKey) + "\\" + source + "\\";
    comp::LoadStringsFromRegistry(kUser, base + "Items", "ID", offer.ids);
    comp::LoadStringsFromRegistry(kUser, base + "Items", "Name", offer.names);
    comp::LoadStringsFromRegistry(kUser, base + "Items", "FullName", offer.full_names);
    comp::LoadStringsFromRegistry(kUser, base + "Intervals", "Val", offer.intervals);
    comp::LoadStringsFromRegistry(kUser, base + "IntervalsForItem", "ItemID", offer.item_ids);
    comp::LoadStringsFromRegistry(kUser, base + "IntervalsForItem", "Intervals", offer.item_intervals);
    return offer;
}

bool PeriodOffered(const SourceOffer& offer, std::size_t item, std::int64_t seconds) {
    // Without an ID, or without an entry for it further down, nothing restricts the item, so the
    // period counts as offered.
    if (item >= offer.ids.size()) return true;
    for (std::size_t j = 0; j < offer.item_ids.size(); ++j) {
        if (offer.item_ids[j] != offer.ids[item]) continue;
        // Commas are put round both the list and the number so that whole entries are compared.
        // For 300 seconds ",5," is sought: it is in ",5,60," but not in ",15,60,". An item whose
        // interval text is missing gives ",,", which offers nothing.
        const std::string list = "," + (j < offer.item_intervals.size() ? offer.item_intervals[j] : std::string()) + ",";
        return list.find("," + std::to_string(seconds / 60) + ",") != std::string::npos;
    }
    return true;
}

ItemsList::ItemsList(TDm& dm, ItemsListHost& host) : dm_(dm), host_(&host), link_(std::make_unique<SourcesLink>(*this)) {
    options.Watch(this);
}

// Defined here, where SourcesLink is a complete type, as the unique_ptr that deletes it requires.
ItemsList::~ItemsList() = default;

void ItemsList::OptionChanged(const OptionDef& def) {
    host_->OptionShown(def);
    // Returns before FChanged is set below; PathChanged sets it itself, and just when another
    // folder is really loaded.
    if (option::MSPath.Names(def)) {
        PathChanged();
        return;
    }
    // Values that arrive while the settings are loading are not the user's choice, so the message
    // is held back by loading_.
    if (option::EnableNews.Names(def) && !loading_ && options.Flag(option::EnableNews) && host_->LoggedIn())
        info("You must close you connection to enable news service.");
    if (option::Ms.Names(def)) host_->SendToClientsChanged(options.Flag(option::Ms));
    FChanged = true;
}

// --- settings -----------------------------------------------------------------------

void ItemsList::LoadSettings() {
    {
        Unlinked unlinked(dm_);
        LoadSources(dm_.TblSources);
    }
    // Has to come after the Unlinked scope has closed, because SourcesLink ignores calls while
    // FSourcesLinked is false.
    link_->ShowCurrent();
    loading_ = true;
    try {
        LoadOptions(options);
        // Without a stored folder the dialog shows the first active source's folder (the
        // first source's when none is active), so its items can be edited and the dialog
        // left; it is stored with the next save.
        if (options.Text(option::MSPath).empty()) {
            const std::string folder = DefaultSourceFolder();
            // Set before the option, so that PathChanged finds the same folder and returns at
            // once. In the other order it would load the items in the middle of loading the
            // settings and mark them as changed.
            FItemsFolder = folder;
            set_path(folder);
        }
    } catch (...) {
        // Reset on failure too, or later changes by the user would still be taken for loading.
        loading_ = false;
        throw;
    }
    loading_ = false;
    host_->ApplyDisconnectAction(static_cast<int>(options.Choice(option::OnDisconnect)));
}

void ItemsList::SaveSettings() {
    // Covers the options and the sources; the item list has its own file and flag, and is written
    // by SaveItemsFile.
    SaveOptions(options);
    {
        Unlinked unlinked(dm_);
        SaveSources(dm_.TblSources);
    }
    FChanged = false;
    host_->SettingsSaved();
}

void ItemsList::ReloadOptions() {
    LoadSettings();
    MergeActiveSources();
    LoadItems(options.Text(option::MSPath));
}

// --- item lists ---------------------------------------------------------------------

void ItemsList::read_folder_list(const std::string& folder, bool report) {
    host_->WaitForItemLists();
    switch (ReadItemsFile(folder, dm_.TblOptionsDir)) {
        case ItemsFileRead::Read: unreadable_.erase(folder); break;
        // A folder with no list file yet counts as having an empty list, which may be saved.
        case ItemsFileRead::Missing:
            unreadable_.erase(folder);
            dm_.TblOptionsDir.EmptyTable();
            break;
        case ItemsFileRead::Unreadable:
            // The table is emptied although the file has content, so the folder is remembered here
            // and SaveItemsFile refuses it. Without that, the next save would replace the user's
            // list with this empty one.
            unreadable_.insert(folder);
            dm_.TblOptionsDir.EmptyTable();
            // MergeActiveSources passes false while it goes through the folders; LoadItems passes
            // true for the one being shown.
            if (report)
                error("The item list '" + ItemsFilePath(folder) +
                      "' cannot be read. It is left as it is and is not written until it can be read.");
            break;
    }
}

void ItemsList::MergeActiveSources() {
    fw::DataSet& sources = dm_.TblSources;
    fw::DataSet& options_table = dm_.TblOptions;
    fw::DataSet& list = dm_.TblOptionsDir;
    dm_.TblOptions.EmptyTable();
    Unlinked unlinked(dm_);
    // Goes out of scope before unlinked does, so the return to the kept source row does not touch
    // the source edits.
    KeptPosition kept(sources);
    sources.First();
    while (!sources.Eof()) {
        if (sources.FieldByName(Active).AsBoolean()) {
            const std::string folder = FieldText(sources, Directory);
            dm_.TblOptionsDir.EmptyTable();
            read_folder_list(folder, false);
            dm_.TblOptionsDir.SortOnFields(dm_.FSortField, false, dm_.FSortOrder < 0);
            list.First();
            while (!list.Eof()) {
                options_table.Append();
                // Values are matched by field name, so the two tables may order their fields
                // differently, but TblOptions needs a field for each one in the list.
                for (int i = 0; i < list.FieldCount(); ++i)
                    options_table.FieldByName(list.Fields(i).FieldName()).SetValue(list.Fields(i).Value());
                // Rows of several folders end up in one table, and this field tells which list a
                // row came from. It is set after the copy so that a copied value cannot replace
                // it.
                options_table.FieldByName(Directory).SetAsString(folder);
                options_table.Post();
                list.Next();
            }
        }
        sources.Next();
    }
    options_table.First();
}

void ItemsList::LoadItems(const std::string& folder) {
    // Besides giving the source name, this makes the folder's row the current one in TblSources.
    const std::string source = SourceOfDirectory(folder);
    if (folder.empty()) return;
    FItemsFolder = folder;
    fw::DataSet& list = dm_.TblOptionsDir;
    read_folder_list(folder, true);

    const SourceOffer offer = ReadSourceOffer(source);
    FItemFullNames = offer.full_names;
    std::vector<std::int64_t> seconds;
    for (const std::string& val : offer.intervals) {
        double minutes = 0;
        // An interval that cannot be read still takes a place, as 0, so that the columns keep the
        // order and number of offer.intervals. "0.5" becomes 30 seconds.
        seconds.push_back(minutes_of(val, minutes) ? comp::RoundHalfAway(minutes * 60) : 0);
    }
    // Column 0 holds the item names and row 0 the period headings, hence one more of each: three
    // periods and two items make a grid of 4 columns by 3 rows.
    Grid.resize(static_cast<int>(seconds.size()) + 1, static_cast<int>(offer.names.size()) + 1);
    for (std::size_t r = 0; r < offer.names.size(); ++r) Grid.set_cell(0, static_cast<int>(r) + 1, offer.names[r]);
    for (std::size_t c = 0; c < seconds.size(); ++c)
        Grid.set_cell(static_cast<int>(c) + 1, 0, outputs::PeriodToText(static_cast<std::int32_t>(seconds[c])));

    {
        fw::ControlsDisabledScope quiet(list);
        KeptPosition kept(list);
        list.First();
        while (!list.Eof()) {
            list.Edit();
            // Every row starts as expired, and the loop below clears the mark for those still
            // offered. Rows whose item or period has left the offer are not visited there and so
            // stay expired.
            list.FieldByName(IsExpired).SetAsBoolean(true);
            list.Post();
            list.Next();
        }
        for (std::size_t r = 0; r < offer.names.size(); ++r) {
            const std::string name(fw::Trim(offer.names[r]));
            for (std::size_t c = 0; c < seconds.size(); ++c) {
                const std::string heading = Grid.cell(static_cast<int>(c) + 1, 0);
                const bool found = FindItemRow(name, heading);
                const bool offered = PeriodOffered(offer, r, seconds[c]);
                if (found) {
                    list.Edit();
                    // A row whose period is no longer offered is kept with its symbol and date and
                    // just marked, so nothing stored is lost.
                    list.FieldByName(IsExpired).SetAsBoolean(!offered);
                    list.Post();
                } else if (offered) {
                    // An offered pair without a row gets an inactive one, so that ItemCellChanged
                    // has a row to switch on later. Its symbol starts as the name, an underscore
                    // and the heading.
                    list.Append();
                    list.FieldByName(Name).SetAsString(name);
                    list.FieldByName(PeriodStr).SetAsString(heading);
                    list.FieldByName(Period).SetAsInteger(seconds[c]);
                    list.FieldByName(Active).SetAsBoolean(false);
                    list.FieldByName(LoadDate).SetAsDateTime(outputs::Epoch1970);
                    list.FieldByName(Symbol).SetAsString(name + "_" + heading);
                    list.FieldByName(IsNew).SetAsBoolean(true);
                    list.FieldByName(IsExpired).SetAsBoolean(false);
                    list.Post();
                    host_->ItemRowAdded(outputs::Epoch1970);
                }
                // When the period is offered, the current row is the one found or just appended,
                // so Active and Symbol can be read from it. When it is not, the search may have
                // ended past the last row, and the list is left alone.
                std::string cell;
                if (!offered) cell = comp::kNotAvailable;
                else if (list.FieldByName(Active).AsBoolean()) cell = FieldText(list, Symbol);
                Grid.set_cell(static_cast<int>(c) + 1, static_cast<int>(r) + 1, cell);
            }
        }
    }
    host_->GridChanged();
}

bool ItemsList::SaveItemsFile(const std::string& folder) {
    // The table was emptied when this folder's file could not be read, so writing it would destroy
    // the file's content.
    if (unreadable_.count(folder) != 0) {
        error("The item list '" + ItemsFilePath(folder) + "' could not be read, so it is not overwritten.");
        return false;
    }
    host_->WaitForItemLists();
    // Writes whatever TblOptionsDir holds, so the folder passed must be the one it was loaded
    // from. On failure FItemsChanged stays set and the edits still count as unsaved.
    if (!WriteItemsFile(folder, dm_.TblOptionsDir)) return false;
    FItemsChanged = false;
    return true;
}

// Works by moving the list: on true the row found is current and callers edit it directly; on
// false the list stands at its end. Callers that must keep their place hold a KeptPosition.
bool ItemsList::FindItemRow(const std::string& name, const std::string& period) {
    const std::string trimmed(fw::Trim(name));
    fw::DataSet& list = dm_.TblOptionsDir;
    list.First();
    while (!list.Eof()) {
        if (FieldText(list, Name) == trimmed && FieldText(list, PeriodStr) == period) return true;
        list.Next();
    }
    return false;
}

std::string ItemsList::SourceOfDirectory(const std::string& folder) {
    fw::DataSet& sources = dm_.TblSources;
    Unlinked unlinked(dm_);
    fw::ControlsDisabledScope quiet(sources);
    if (sources.IsEmpty()) return {};
    // The current row is tried first, which avoids moving the table. A match found further down
    // stays current; the old row is restored just when no row has the folder.
    if (FieldText(sources, Directory) == folder) return FieldText(sources, Source);
    const fw::Bookmark here = sources.GetBookmark();
    sources.First();
    while (!sources.Eof()) {
        if (FieldText(sources, Directory) == folder) return FieldText(sources, Source);
        sources.Next();
    }
    if (sources.BookmarkValid(here)) sources.GotoBookmark(here);
    return {};
}

std::string ItemsList::DefaultSourceFolder() const {
    const fw::DataSet& sources = dm_.TblSources;
    const int active = sources.FieldByName(Active).Index();
    const int directory = sources.FieldByName(Directory).Index();
    std::string first;
    for (int i = 0; i < sources.RecordCount(); ++i) {
        const fw::FieldValue d = sources.ValueAt(i, directory);
        const std::string* text = std::get_if<std::string>(&d);
        // Rows without a folder are passed over even when active, since an empty path could not be
        // shown.
        if (text == nullptr || text->empty()) continue;
        const fw::FieldValue a = sources.ValueAt(i, active);
        const bool* on = std::get_if<bool>(&a);
        if (on != nullptr && *on) return *text;
        // Kept as the fallback: with A inactive and B active the result is B, with neither active
        // it is A.
        if (first.empty()) first = *text;
    }
    return first;
}

bool ItemsList::SourceInUse(const std::string& source) {
    // Read by position, so the table's current row stays where it is.
    fw::DataSet& sources = dm_.TblSources;
    const int active = sources.FieldByName(Active).Index();
    const int name = sources.FieldByName(Source).Index();
    for (int i = 0; i < sources.RecordCount(); ++i) {
        const fw::FieldValue a = sources.ValueAt(i, active);
        const bool* on = std::get_if<bool>(&a);
        if (on == nullptr || !*on) continue;
        const fw::FieldValue v = sources.ValueAt(i, name);
        const std::string* text = std::get_if<std::string>(&v);
        // An empty source name asks whether there is an active source of any kind.
        if (source.empty() || (text != nullptr && *text == source)) return true;
    }
    return false;
}

// --- the dialog ---------------------------------------------------------------------

void ItemsList::Show() {
    ReloadOptions();
    FAskOnClose = true;
}

void ItemsList::apply_steps() {
    const std::string folder = options.Text(option::MSPath);
    if (!folder.empty()) {
        // The order matters: settings and list are written first because ReloadOptions reads both
        // back and refills the tables, which would drop edits not yet stored.
        SaveSettings();
        SaveItemsFile(folder);
        ReloadOptions();
    }
    host_->Applied();
}

void ItemsList::Apply() { apply_steps(); }

bool ItemsList::folder_chosen() {
    if (!options.Text(option::MSPath).empty()) return true;
    info("You must select path to MetaStock data files first.");
    return false;
}

bool ItemsList::OkClose() {
    // Nothing is saved without a folder, so OK without one is refused before it saves.
    if (!folder_chosen()) return false;
    apply_steps();
    return CloseQuery();
}

bool ItemsList::CloseQuery() {
    // Starts as No so that a close without a question, as from CancelClose, takes the discarding
    // path below and reloads the stored state if something changed.
    MessageAnswer answer = MessageAnswer::No;
    if (FChanged && FAskOnClose) answer = ask("Do you want to save changes before exit?");
    if (answer == MessageAnswer::Cancel) return false;
    // Only saving needs a folder: leaving without saving is always possible.
    if (answer == MessageAnswer::Yes) {
        if (!folder_chosen()) return false;
        apply_steps();
    }
    if (answer == MessageAnswer::No && FChanged) ReloadOptions();
    return true;
}

bool ItemsList::CancelClose() {
    // Cancelling is itself the answer, so CloseQuery must not ask; Show switches the question on
    // again.
    FAskOnClose = false;
    return CloseQuery();
}

// Goes through the option rather than calling LoadItems, so the change comes back by OptionChanged
// to PathChanged like one made by the user.
void ItemsList::set_path(const std::string& folder) { options.Set(option::MSPath, folder); }

void ItemsList::PathChanged() {
    const std::string folder = options.Text(option::MSPath);
    // The comparison also ends the nested call made when the user cancels below and the option is
    // set back to FItemsFolder.
    if (folder.empty() || folder == FItemsFolder) return;
    if (FItemsChanged) {
        const MessageAnswer a = ask("Items list changed. Do you want to save changes?");
        if (a == MessageAnswer::Cancel) {
            set_path(FItemsFolder);
            return;
        }
        // The option already names the new folder, while the table still holds the old one's list,
        // so the save goes to FItemsFolder.
        if (a == MessageAnswer::Yes) SaveItemsFile(FItemsFolder);
        // Cleared after No as well: LoadItems is about to replace the edited rows.
        FItemsChanged = false;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(folder), ec);
    LoadItems(folder);
    FChanged = true;
}

// --- sources page -------------------------------------------------------------------

bool ItemsList::source_edits_valid(bool adding) {
    fw::DataSet& sources = dm_.TblSources;
    if (EdtSrcDirectory.empty()) {
        host_->Focus(SourceEdit::Directory);
        error("Directory name cannot be empty");
        return false;
    }
    // The separator is added before the comparison below, so a folder typed with and without it
    // counts as the same one. ItemsFilePath relies on it too.
    if (EdtSrcDirectory.back() != kFolderSeparator) {
        EdtSrcDirectory += kFolderSeparator;
        host_->SourceEditsChanged();
    }
    const int current = sources.CurrentPosition();
    const int directory = sources.FieldByName(Directory).Index();
    for (int i = 0; i < sources.RecordCount(); ++i) {
        // When replacing, the row's own folder is no duplicate; otherwise changing just its source
        // would be refused.
        if (!adding && i == current) continue;
        const fw::FieldValue v = sources.ValueAt(i, directory);
        const std::string* text = std::get_if<std::string>(&v);
        if (text != nullptr && *text == EdtSrcDirectory) {
            error(adding ? "Can't add new record - directory already exist" : "Can't edit record - directory already exist");
            return false;
        }
    }
    // AddSource and ReplaceSource index SourceEntries with this value unchecked, so the range has
    // to be proved here.
    if (EdtSrcSource < 0 || EdtSrcSource >= static_cast<int>(SourceEntries.size())) {
        host_->Focus(SourceEdit::Source);
        error("Source cannot be empty");
        return false;
    }
    return true;
}

bool ItemsList::AddSource() {
    fw::DataSet& sources = dm_.TblSources;
    // The edits are the input here: if the link stayed on, a row change in the table could
    // overwrite them.
    Unlinked unlinked(dm_);
    try {
        if (!source_edits_valid(true)) return false;
        sources.Append();
        sources.FieldByName(Active).SetAsBoolean(true);
        sources.FieldByName(Directory).SetAsString(EdtSrcDirectory);
        sources.FieldByName(Source).SetAsString(SourceEntries[static_cast<std::size_t>(EdtSrcSource)]);
        sources.Post();
        FChanged = true;
        return true;
    } catch (...) {
        // A failure part way leaves the table in insert state; cancelling drops the half-filled
        // row.
        if (sources.State() != fw::DataSetState::Browse) sources.Cancel();
        error("Can't add new record");
        return false;
    }
}

bool ItemsList::ReplaceSource() {
    fw::DataSet& sources = dm_.TblSources;
    std::string new_folder;
    bool was_shown = false;
    {
        Unlinked unlinked(dm_);
        try {
            if (sources.IsEmpty()) throw fw::DataSetError("no current record");
            // Read before the edit, since afterwards the row holds the new folder and can no
            // longer be matched to the option.
            was_shown = FieldText(sources, Directory) == options.Text(option::MSPath);
            if (!source_edits_valid(false)) return false;
            sources.Edit();
            sources.FieldByName(Directory).SetAsString(EdtSrcDirectory);
            sources.FieldByName(Source).SetAsString(SourceEntries[static_cast<std::size_t>(EdtSrcSource)]);
            sources.Post();
            new_folder = EdtSrcDirectory;
        } catch (...) {
            if (sources.State() != fw::DataSetState::Browse) sources.Cancel();
            error("Can't edit record");
            return false;
        }
    }
    // Done once the row is posted, because loading the new folder looks its source up in
    // TblSources by that directory.
    if (was_shown) set_path(new_folder);
    FChanged = true;
    return true;
}

bool ItemsList::DeleteSource() {
    fw::DataSet& sources = dm_.TblSources;
    if (sources.RecordCount() <= 1) {
        error("Data source list cannot be empty");
        return false;
    }
    if (ask("A you sure you want to delete selected record?") != MessageAnswer::Yes) return false;
    try {
        // Must be read before Delete, which makes another row current.
        const bool was_shown = FieldText(sources, Directory) == options.Text(option::MSPath);
        sources.Delete();
        // A deleted source is a change of the settings, so closing asks to save it.
        FChanged = true;
        if (was_shown) {
            std::string next;
            try {
                // The row that is current after the deletion gives the next folder to show. If it
                // cannot be read, the path becomes empty and PathChanged loads nothing.
                next = FieldText(sources, Directory);
            } catch (...) {
            }
            set_path(next);
        }
        return true;
    } catch (...) {
        error("Can't delete current record");
        return false;
    }
}

// --- items page ---------------------------------------------------------------------

bool ItemsList::ItemCellChanged(int col, int row, const std::string& value, bool first_of_toggle) {
    fw::DataSet& list = dm_.TblOptionsDir;
    const bool on = !value.empty();
    // One toggle can cover several cells; first_of_toggle keeps this message to one for the whole
    // of it.
    if (on && first_of_toggle && host_->MetaStockRunning())
        info("It's strongly recommended to close MetaStock Professional, MetaStock File Server and Equis Data Server "
             "before adding new security.");
    // Leaves the item's row current, and the two checks and the edit below work on that row.
    if (FindItemRow(Grid.cell(0, row), Grid.cell(col, 0))) {
        if (on) {
            // Refusals concern switching on; an item can be switched off whatever its symbol.
            std::string refused = SymbolTooLongMessage(FieldText(list, Symbol), options.Flag(option::BidAskDownload));
            if (refused.empty()) refused = SharedSymbolRefusal(list, options.Flag(option::BidAskDownload));
            if (!refused.empty()) {
                // The cell is emptied so that the grid agrees with the row, whose Active field has
                // not been touched.
                Grid.set_cell(col, row, "");
                host_->GridChanged();
                error(refused);
                return false;
            }
        }
        list.Edit();
        list.FieldByName(Active).SetAsBoolean(on);
        list.Post();
    }
    Grid.set_cell(col, row, value);
    FItemsChanged = true;
    FChanged = true;
    return true;
}

std::string ItemsList::ItemHint(int col, int row) const {
    if (row < 1 || col < 1 || row >= Grid.row_count() || col >= Grid.col_count()) return {};
    const std::string heading = Grid.cell(col, 0);
    // Row 0 is the heading row, so grid row 3 belongs to full name 2. An item beyond the full
    // names gets its name and heading instead.
    const std::size_t item = static_cast<std::size_t>(row - 1);
    if (item < FItemFullNames.size()) return FItemFullNames[item] + ", " + outputs::PeriodCaption(heading);
    return std::string(fw::Trim(Grid.cell(0, row))) + "_" + heading;
}

std::string ItemsList::ItemFullName(const std::string& name) const {
    for (int row = 1; row < Grid.row_count(); ++row) {
        if (Grid.cell(0, row) != name) continue;
        const std::size_t item = static_cast<std::size_t>(row - 1);
        if (item < FItemFullNames.size() && !FItemFullNames[item].empty()) return FItemFullNames[item];
        break;
    }
    return name;
}

void ItemsList::SetDateForSelected(const std::function<std::optional<fw::DateTime>(fw::DateTime)>& ask_date) {
    // The question starts from today's date, as the ticked items may have different ones. No
    // answer means cancelled and changes nothing.
    const std::optional<fw::DateTime> chosen = ask_date(fw::Date());
    if (!chosen) return;
    // The selected items are the ticked cells of the grid; the rest keep their dates.
    fw::DataSet& list = dm_.TblOptionsDir;
    KeptPosition kept(list);
    bool changed = false;
    for (int row = 1; row < Grid.row_count(); ++row)
        for (int col = 1; col < Grid.col_count(); ++col) {
            const std::string& cell = Grid.cell(col, row);
            // A period that is not offered has text in its cell too, so it has to be told apart
            // from a tick.
            if (cell.empty() || cell == comp::kNotAvailable) continue;
            if (!FindItemRow(Grid.cell(0, row), Grid.cell(col, 0))) continue;
            try {
                list.Edit();
                list.FieldByName(LoadDate).SetAsDateTime(*chosen);
                list.Post();
                changed = true;
            } catch (...) {
                // A row that cannot be edited is passed over.
                if (list.State() != fw::DataSetState::Browse) list.Cancel();
            }
        }
    if (!changed) return;
    host_->ItemDatesSet(*chosen);
    FChanged = true;
    FItemsChanged = true;
}

void ItemsList::SetDateForHighlighted(int col, int row,
                                      const std::function<std::optional<fw::DateTime>(fw::DateTime)>& ask_date) {
    fw::DataSet& list = dm_.TblOptionsDir;
    if (!FindItemRow(Grid.cell(0, row), Grid.cell(col, 0))) {
        info("Can't find item description/ Try to select this item first.");
        return;
    }
    // The row is found before the question and edited after it, so ask_date must not move the
    // list. The question starts from the row's own date.
    const std::optional<fw::DateTime> chosen = ask_date(list.FieldByName(LoadDate).AsDateTime());
    if (!chosen) return;
    list.Edit();
    list.FieldByName(LoadDate).SetAsDateTime(*chosen);
    list.Post();
    FChanged = true;
    FItemsChanged = true;
}

void ItemsList::UpdateDescription() {
    const std::string folder = options.Text(option::MSPath);
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(std::filesystem::u8path(folder), ec);
    // On false the shown list and both flags stay as they were.
    if (!host_->UpdateDescription(folder)) return;
    // The list shown is the one just written.
    LoadItems(folder);
    FItemsChanged = false;
    FChanged = true;
}

void ItemsList::CompactMetaStockData() {
    const std::string folder = options.Text(option::MSPath);
    // The compaction keeps the securities of the items the folder's saved list has active:
    // a tick not saved yet would see its security deleted.
    if (FItemsChanged) {
        std::string changed;
        // May add nothing: a cell ticked and cleared again sets FItemsChanged but leaves the row
        // equal to the saved one. The message then goes without its brackets.
        for (const std::string& item : UnsavedItems()) changed += (changed.empty() ? "" : ", ") + item;
        info("Can't compact MetaStock data in " + folder + ": the items list has changes that are not saved" +
             (changed.empty() ? "" : " (" + changed + ")") + ". Save or cancel them first.");
        return;
    }
    host_->CompactMetaStockData(folder);
}

std::vector<std::string> ItemsList::UnsavedItems() {
    // Compared with the file of FItemsFolder, the folder the table was loaded from.
    std::vector<outputs::FolderItem> saved = ReadFolderItems(FItemsFolder);
    std::vector<std::string> changed;
    fw::DataSet& list = dm_.TblOptionsDir;
    fw::ControlsDisabledScope quiet(list);
    KeptPosition kept(list);
    for (list.First(); !list.Eof(); list.Next()) {
        const std::string name = FieldText(list, Name), period = FieldText(list, PeriodStr);
        const bool active = list.FieldByName(Active).AsBoolean();
        const auto found = std::find_if(saved.begin(), saved.end(), [&](const outputs::FolderItem& i) {
            return i.Name == name && i.PeriodStr == period;
        });
        // A row not in the file counts just when it is active, since LoadItems itself adds
        // inactive rows for new offers. A row in the file counts when its Active or Symbol
        // differs; a changed load date is not reported.
        if (found == saved.end() ? active : found->Active != active || found->Symbol != FieldText(list, Symbol))
            changed.push_back(name + " " + period);
    }
    return changed;
}

}  // namespace shell
