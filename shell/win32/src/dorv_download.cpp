#include "shell/win32/dorv_download.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "fw/main_thread.h"
#include "fw/message_box.h"
#include "fw/win32/app.h"
#include "shell/options_rows.h"
#include "shell/pass_wiring.h"
#include "shell/win32/main_thread_wait.h"

namespace shell::win32 {

DorvDownload::DorvDownload(TDorvWnd& main_window, comp::TZYRSck& sck, shell::TDm& dm, shell::TrDm& rdm,
                           DorvSettings& settings, DownloadNeighbours neighbours, shell::DorvStatus& status)
    : main_window_(main_window),
      sck_(sck),
      dm_(dm),
      rdm_(rdm),
      settings_(settings),
      items_(settings.Items()),
      neighbours_(neighbours),
      status_(status),
      items_writer_(settings.ItemsWriter()),
      folders_(*this),
      writer_(folders_),
      connection_(sck, rdm.DefData, rdm.DefFullData),
      deadline_(main_window),
      pass_(dm.TblOptions, *this, deadline_, connection_, writer_, *this, neighbours.quotes, status) {
    previous_link_ = outputs::set_metastock_link(&metastock_link_);
    folders_.SetEnsignExport(neighbours.ensign_files);
    folders_.SetTradingSolutionsExport(neighbours.trading_solutions);
    login_form_ = std::make_unique<TFrmILogin>();
    settings_.Follow(*this);
    settings_.UseFolders(*this);

    // The connection's events, after whatever was bound to them before.
    const auto chain = [](comp::TZYRNoticeEvent& event, comp::TZYRNoticeEvent mine) {
        event = [before = event, mine](comp::TZYRApplication* a, comp::TZYRSck* s, comp::TZYRTableDef* t, int id,
                                      bool ok) {
            if (before) before(a, s, t, id, ok);
            mine(a, s, t, id, ok);
        };
    };
    chain(sck_.AfterLogin, [this](auto*, auto*, auto*, int, bool) { pass_.AfterLogin(); });
    for (comp::TZYRNoticeEvent* event : {&sck_.AfterLogout, &sck_.AfterOffline, &sck_.AfterTerminate})
        chain(*event, [this](auto*, auto*, auto*, int, bool) { pass_.AfterLogout(); });
    // A veto bound before goes first; a group it refuses is not announced to the pass.
    sck_.BeforeAddItemGroup = [before = sck_.BeforeAddItemGroup, this](comp::TZYRApplication* a, comp::TZYRSck* s,
                                                                        comp::TZYRTableDef* t, int id) {
        if (before && !before(a, s, t, id)) return false;
        pass_.BeforeAddItemGroup(kind_of(t));
        return true;
    };
    chain(sck_.AfterAddItemGroup, [this](auto*, auto*, comp::TZYRTableDef* table, int, bool applied) {
        pass_.AfterAddItemGroup(kind_of(table), applied);
    });
    chain(sck_.AfterAddKey, [this](auto*, auto*, comp::TZYRTableDef* table, int, bool) {
        pass_.AfterAddKey(kind_of(table));
    });
    sck_.OnPacketError = [before = sck_.OnPacketError, this](comp::TZYRApplication* a, comp::TZYRSck* s,
                                                              comp::TZYRTableDef* t, int id) {
        if (before) before(a, s, t, id);
        pass_.OnPacketError();
    };
}

DorvDownload::~DorvDownload() {
    // No event of the connection reaches the pass once it is gone.
    sck_.AfterLogin = nullptr;
    sck_.AfterLogout = sck_.AfterOffline = sck_.AfterTerminate = nullptr;
    sck_.BeforeAddItemGroup = nullptr;
    sck_.AfterAddItemGroup = nullptr;
    sck_.AfterAddKey = nullptr;
    sck_.OnPacketError = nullptr;
    // A list that could not be saved is not logged this late.
    items_writer_.Flush();
    folders_.ClearFolder();
    outputs::set_metastock_link(previous_link_);
}

void DorvDownload::SwitchesApplied(const shell::CommandLineSwitches& switches) {
    pass_.SetBlockSize(switches.BlockSize);
    pass_.SetCloseAfterPass(switches.CloseAfterPass);
    folders_.SetOutputFile(switches.OutFileName);
    // The g switch: a first pass ten seconds after the first show, armed once the show has
    // loaded the settings, the sources and the item lists (OptionsChanged).
    first_pass_pending_ = switches.ArmFirstPass;
}

void DorvDownload::OptionsChanged(const shell::OptionsSnapshot&) {
    if (std::exchange(first_pass_pending_, false)) pass_.ArmFirstPassTimer();
}

shell::ServerTable DorvDownload::kind_of(const comp::TZYRTableDef* table) const {
    if (table == &rdm_.DefData) return shell::ServerTable::Data;
    if (table == &rdm_.DefFullData) return shell::ServerTable::FullData;
    if (table == &rdm_.DefItems) return shell::ServerTable::Items;
    if (table == &rdm_.DefIntervals) return shell::ServerTable::Intervals;
    if (table == &rdm_.DefIfa) return shell::ServerTable::IntervalsForItem;
    return shell::ServerTable::Other;
}

bool DorvDownload::take_for_command() {
    shell::FolderRoads& roads = status_.Folders();
    if (roads.Take(shell::FolderRoad::OptionsCommand)) return true;
    if (!roads.Closed()) fw::ShowError(roads.Refusal(shell::FolderRoad::OptionsCommand));
    return false;
}

bool DorvDownload::UpdateDescription(const std::string& folder) {
    if (!take_for_command()) return false;
    const shell::HeldRoad held(&status_.Folders(), shell::FolderRoad::OptionsCommand);
    const bool rebuilt = folders_.UpgradeMetaStock6Folder(folder, true);
    // The options dialog reads the list back from the folder.
    if (!items_writer_.Flush()) WriteToLog("Can't save the item list of " + folder);
    return rebuilt;
}

void DorvDownload::CompactFolder(const std::string& folder) {
    if (!take_for_command()) return;
    const shell::HeldRoad held(&status_.Folders(), shell::FolderRoad::OptionsCommand);
    SetHourglass(true);
    folders_.DeleteUnusedMetaStockData(folder);
    SetHourglass(false);
}

// ---- PassHost ------------------------------------------------------------------------

shell::PassOptions DorvDownload::ReadPassOptions() { return shell::PassOptionsFrom(items_.options.Snapshot()); }

// The folders call their host from the thread that writes, once they have released their
// lock: the fast download's worker hands its window work to the main thread and goes on.
bool DorvDownload::handed_over(std::function<void()> work) {
    fw::MainThreadQueue& queue = fw::main_thread_queue();
    if (queue.is_main_thread()) return false;
    queue.post(std::move(work));
    return true;
}

void DorvDownload::WriteToLog(const std::string& line) {
    if (handed_over([this, line] { WriteToLog(line); })) return;
    main_window_.WriteToLog(line, true);
}

std::string DorvDownload::SourceOfDirectory(const std::string& directory) { return items_.SourceOfDirectory(directory); }

void DorvDownload::BringToFront() {
    if (handed_over([this] { BringToFront(); })) return;
    main_window_.BringAppToFront();
}

void DorvDownload::UpdateControls() { main_window_.UpdateControls(); }

void DorvDownload::FillOptionsGrid() { main_window_.FillOptionsGrid(); }

void DorvDownload::RepaintGrid() { main_window_.SetCurrentItem(status_.CurrentItem()); }

void DorvDownload::ScrollToCurrentItem() {
    fw::DataSet& options = dm_.TblOptions;
    if (options.Eof()) return;
    main_window_.ScrollToCurrentItem(options.FieldByName(shell::item_fields::Name).AsString(),
                                     options.FieldByName(shell::item_fields::PeriodStr).AsString());
}

void DorvDownload::SetHourglass(bool shown) {
    status_.SetBusy(shown);
    SetCursor(LoadCursorW(nullptr, shown ? IDC_WAIT : IDC_ARROW));
}

void DorvDownload::WaitWhileBusy() {
    // Tested first: with nothing to wait for, no message (a second click queued behind
    // this one) is served here.
    if (!status_.Busy()) return;
    // What ends the busy step comes to this thread as a message: it is served meanwhile.
    WaitServingMessages(5100, [this] { return !status_.Busy(); });
}

void DorvDownload::CloseMainWindow() {
    // Through the close query, once the connection's event that ended the pass has returned;
    // a pass that ends while the question is still open does not ask it a second time.
    fw::main_thread_queue().post([this] {
        if (closing_) return;
        closing_ = true;
        main_window_.ItmCloseClick();
        closing_ = false;
    });
}

bool DorvDownload::ConverterRunning() { return FindWindowW(L"TVantorWnd", nullptr) != nullptr; }

void DorvDownload::ServerListArrived(shell::ServerTable table, bool first_load) {
    comp::TQelMemoryData* data = table == shell::ServerTable::Items       ? &rdm_.TblItems
                                 : table == shell::ServerTable::Intervals ? &rdm_.TblIntervals
                                                                          : &rdm_.TblIfa;
    shell::StoreServerList(*data, table, first_load);
    // The server source's items follow the server's lists.
    settings_.ReloadOptions();
    main_window_.FillOptionsGrid();
}

bool DorvDownload::RunLoginDialog() {
    if (login_form_->RunLoginDialog(main_window_.hwnd()) != fw::win32::ModalResult::Ok) return false;
    login_form_->Values.ApplyTo(sck_, items_.options.Flag(option::EnableNews));
    return true;
}

// ---- ScheduleTimer ---------------------------------------------------------------------

void DorvDownload::Arm(std::int64_t interval_ms) {
    main_window_.ArmScheduleTimer(int(std::clamp<std::int64_t>(interval_ms, 1, 0x7FFFFFFF)));
}

void DorvDownload::Disarm() { main_window_.DisarmScheduleTimer(); }

void DorvDownload::DeadlineTimer::Arm(std::int64_t interval_ms) {
    main_window_.ArmDeadlineTimer(int(std::clamp<std::int64_t>(interval_ms, 1, 0x7FFFFFFF)));
}

bool DorvDownload::Enabled() const { return main_window_.ScheduleArmed(); }

std::int64_t DorvDownload::Interval() const { return main_window_.ScheduleInterval(); }

// ---- FolderHost ------------------------------------------------------------------------

// The fast download's worker writes through the folders too.
outputs::FolderOptions DorvDownload::ReadFolderOptions() { return shell::FolderOptionsFrom(items_.options.Current()); }

std::vector<outputs::FolderItem> DorvDownload::LoadItems(const std::string& folder) { return shell::ReadFolderItems(folder); }

bool DorvDownload::SaveItems(const std::string& folder, const std::vector<outputs::FolderItem>& items) {
    return items_writer_.Write(folder, items);
}

bool DorvDownload::FlushItems() { return items_writer_.Flush(); }

double DorvDownload::ItemTickSize(const std::string& name) { return shell::ItemTickSize(rdm_.TblItems, name); }

// A worker's box would have no owner and hold the worker, which the close waits for: it is
// shown from the main thread's loop, and its question answered Cancel once the worker is
// being stopped.
void DorvDownload::ShowBox(bool error, const std::string& text) {
    const auto show = [error, text] {
        if (error) fw::ShowError(text);
        else fw::ShowInfo(text);
    };
    if (handed_over(show)) return;
    show();
}

bool DorvDownload::AskRetryLocked(const std::string& symbol) {
    if (fw::main_thread_queue().is_main_thread()) return outputs::MetaStockFolders::AskRetryLocked(symbol);
    return worker_questions_.AskRetryLocked(symbol);
}

void DorvDownload::LoadDateMoved(const outputs::ItemRow& row, outputs::DateTime load_date) {
    if (handed_over([this, row, load_date] { LoadDateMoved(row, load_date); })) return;
    main_window_.FillOptionsGrid();
    shell::MoveListedLoadDate(dm_.TblOptionsDir, items_.FItemsFolder, row, load_date);
}

}  // namespace shell::win32
