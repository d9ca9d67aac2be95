// MetaStock folder management: the open folder, new folders and securities, preparing an
// item, the item-list rebuild and the compaction.
#include "outputs/metastock_folders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>

#include "fw/code_page.h"
#include "fw/lock_rule.h"
#include "fw/message_box.h"
#include "fw/registry.h"
#include "ms_file.h"
#include "outputs/dates.h"

namespace outputs {

namespace {

constexpr const char* kAppName = "ZYR Dorv";
constexpr const char* kUpgradeAppName = "ZYR Dorv 3.5";

// As much of the text, whole characters, as a field of the files holds in the system's
// code page (limit bytes).
void copy_field(char* field, std::size_t size, const std::string& text, int limit) {
    const std::string cut = fw::CutForCodePage(fw::SystemCodePage(), text, std::size_t(limit));
    std::memset(field, 0, size);
    std::memcpy(field, cut.data(), std::min(cut.size(), size - 1));
}

// The name as the files hold it when the code page lacks some of its characters, else
// nothing.
std::optional<std::string> replaced_in_files(const char* text, int limit) {
    bool lossy = false;
    const std::string stored = fw::FitToCodePage(fw::SystemCodePage(), text, std::size_t(limit), &lossy);
    if (!lossy) return std::nullopt;
    return fw::SystemCodePage().ToUtf8(stored);
}

std::string text_of(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

bool key_exists(fw::RegistryRoot root, std::string_view path) { return fw::registry().Open(root, path, false) != nullptr; }

DateTime date_time_of(const MSCalendarTime& tm) { return Epoch1970 + double(ms_tm_to_time(tm)) / 86400.0; }

// MSSmart\c<n>.mws, MetaStock's per-security smart-chart file.
std::string smart_file_path(const std::string& folder, int file_number) {
    std::string smart;
    ms_path(smart, folder, "MSSmart");
    std::string file;
    return ms_path(file, smart, "c" + std::to_string(file_number) + ".mws");
}

bool copy_without_overwrite(const std::string& from, const std::string& to) {
    if (msfile::exists(to)) return false;
    MSHandle source = msfile::open(from, MS_OPEN_EXISTING, {msfile::Access::Read, msfile::Share::ReadWrite, false});
    std::vector<uint8_t> bytes;
    const bool read = msfile::read_all(source, bytes);
    msfile::close(source);
    if (!read) return false;
    MSHandle target = msfile::open(to, MS_CREATE_ALWAYS, {msfile::Access::Write, msfile::Share::None, false});
    const bool written = target != MS_INVALID_HANDLE && msfile::write_at(target, 0, bytes.data(), bytes.size()) &&
                         msfile::flush(target);
    msfile::close(target);
    if (!written) msfile::remove(to);
    return written;
}

}  // namespace

// ---- Bar times and names ----

DateTime AddIntradayPeriod(int32_t seconds, DateTime t) {
    return seconds > 0 && seconds < 86400 ? t + double(seconds) / 86400.0 : t;
}

DateTime SubtractIntradayPeriod(int32_t seconds, DateTime t) {
    return seconds > 0 && seconds < 86400 ? t - double(seconds) / 86400.0 : t;
}

DateTime MidnightAdjusted(DateTime t, int32_t period, int adj_minutes) {
    if (fw::TimeOf(t) < 1.0 / 86400.0 && period < 86400 && int64_t(std::abs(adj_minutes)) * 120 < period)
        return t + double(adj_minutes) / 1440.0;
    return t;
}

int32_t BarMinuteTime(DateTime t) {
    double seconds = std::round((t - Epoch1970) * 86400.0);
    seconds = std::clamp(seconds, double(INT32_MIN), double(INT32_MAX));
    const int64_t whole = int64_t(seconds);
    return int32_t(whole / 60 * 60);
}

double RoundToTick(double price, double tick) {
    // Rounded in double: a price of many ticks (a large price, a small tick) must not be
    // held to 32 bits on the way.
    return std::round(price / tick) * tick;
}

std::string SeriesSymbol(std::string_view text, std::string_view series) {
    if (series != "ASK" && series != "BID") return std::string(text);
    const std::size_t p = text.find('_');
    if (p == std::string_view::npos) return std::string(text) + "-" + std::string(series);
    return std::string(text.substr(0, p)) + "-" + std::string(series) + std::string(text.substr(p));
}

int MetaStockVersion() {
    for (const char* key : {"\\SOFTWARE\\Equis\\Common\\10.0", "\\SOFTWARE\\Equis\\Common\\9.0",
                            "\\SOFTWARE\\Equis\\Common\\8.0"})
        if (key_exists(fw::RegistryRoot::CurrentUser, key)) return 800;
    return 651;
}

std::string RegisteredOwner() {
    auto key = fw::registry().Open(fw::RegistryRoot::LocalMachine, "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", false);
    if (!key) return "";
    return key->ReadString("RegisteredOwner").value_or("");
}

// ---- The object ----

void FolderHost::ShowBox(bool error, const std::string& text) {
    if (error) ShowError(text);
    else ShowInfo(text);
}

bool FolderHost::AskRetryLocked(const std::string& symbol) { return MetaStockFolders::AskRetryLocked(symbol); }

MetaStockFolders::MetaStockFolders(FolderHost& host) : host_(host), out_settings_(fw::user_format_settings()) {}

// The host may be half gone here: the folder is closed without it (a host that saves lists
// in the background writes the last one when it goes).
MetaStockFolders::~MetaStockFolders() {
    if (dir_) ms_close_directory(dir_);
}

void MetaStockFolders::deliver(std::vector<Notice>& notices) {
    for (Notice& n : notices) {
        switch (n.kind) {
            case Notice::Kind::Log: host_.WriteToLog(n.text); break;
            case Notice::Kind::BringToFront: host_.BringToFront(); break;
            case Notice::Kind::Info: host_.ShowBox(false, n.text); break;
            case Notice::Kind::Error: host_.ShowBox(true, n.text); break;
            case Notice::Kind::LoadDateMoved: host_.LoadDateMoved(n.row, n.date); break;
            case Notice::Kind::RefreshMetaStock: ms_send_refresh_notice(n.refresh); break;
        }
    }
}

void MetaStockFolders::log(std::string line) { notices_.push_back({Notice::Kind::Log, std::move(line)}); }
void MetaStockFolders::show_info(std::string text) { notices_.push_back({Notice::Kind::Info, std::move(text)}); }
void MetaStockFolders::show_error(std::string text) { notices_.push_back({Notice::Kind::Error, std::move(text)}); }

bool MetaStockFolders::AskRetryLocked(const std::string& symbol) {
    fw::BoxWithdrawal kept;
    return AskRetryLocked(symbol, kept);
}

bool MetaStockFolders::AskRetryLocked(const std::string& symbol, fw::BoxWithdrawal& withdrawal) {
    return fw::message_presenter().show_withdrawable("Error", "Item " + symbol + " is locked.", fw::MessageIcon::Error,
                                                     fw::MessageButtons::RetryCancel,
                                                     withdrawal) == fw::MessageAnswer::Retry;
}

void MetaStockFolders::SetOutputFile(std::string path, fw::FormatSettings settings) {
    fw::RuleLock<std::mutex> lock(mutex_);
    out_file_ = std::move(path);
    out_settings_ = std::move(settings);
}

void MetaStockFolders::SetEnsignExport(BarExport* ensign) {
    fw::RuleLock<std::mutex> lock(mutex_);
    ensign_ = ensign;
}

void MetaStockFolders::SetTradingSolutionsExport(BarExport* trading_solutions) {
    fw::RuleLock<std::mutex> lock(mutex_);
    trading_solutions_ = trading_solutions;
}

bool MetaStockFolders::FolderOpen() const {
    fw::RuleLock<std::mutex> lock(mutex_);
    return dir_ != nullptr;
}

std::string MetaStockFolders::FolderPath() const {
    fw::RuleLock<std::mutex> lock(mutex_);
    return dir_path_;
}

DateTime MetaStockFolders::LastLoadDate() const {
    fw::RuleLock<std::mutex> lock(mutex_);
    return last_load_date_;
}

std::vector<FolderItem> MetaStockFolders::Items() const {
    fw::RuleLock<std::mutex> lock(mutex_);
    return items_;
}

std::string MetaStockFolders::DataFileName(int file_number) const {
    fw::RuleLock<std::mutex> lock(mutex_);
    std::string path;
    return ms_data_file_path(path, dir_path_, file_number);
}

void MetaStockFolders::bring_to_front_on_message() {
    if (options_.WindowState == 1 || options_.WindowState == 2) notices_.push_back({Notice::Kind::BringToFront});
}

std::vector<std::string> MetaStockFolders::series_of_item() const {
    if (options_.BidAskDownload) return {"", "ASK", "BID"};
    return {""};
}

std::string ItemRefusal(const std::vector<FolderItem>& items, std::size_t index, bool bid_ask,
                        const fw::CodePage& page) {
    const FolderItem& item = items[index];
    const std::string what = "Item " + item.Name + " " + item.PeriodStr + " refused: ";
    if (std::string_view(fw::Trim(item.Symbol)).empty()) return what + "it has no symbol.";
    const std::vector<std::string_view> series =
        bid_ask ? std::vector<std::string_view>{"", "ASK", "BID"} : std::vector<std::string_view>{""};
    // The masters hold 14 bytes of a symbol in the code page: a longer one would be cut into
    // another item's, and the library refuses it.
    for (std::string_view mine : series)
        if (const std::string symbol = SeriesSymbol(item.Symbol, mine);
            page.FromUtf8(symbol).size() > std::size_t(MS_MAX_SYMBOL))
            return what + "its symbol " + symbol + " is longer than the " + std::to_string(MS_MAX_SYMBOL) +
                   " characters a MetaStock folder holds.";
    for (std::size_t k = 0; k < index; ++k) {
        const FolderItem& earlier = items[k];
        for (std::string_view mine : series)
            for (std::string_view theirs : series)
                if (SeriesSymbol(item.Symbol, mine) == SeriesSymbol(earlier.Symbol, theirs))
                    return what + "its symbol " + SeriesSymbol(item.Symbol, mine) + " is that of item " + earlier.Name +
                           " " + earlier.PeriodStr + " in the same folder.";
    }
    return "";
}

void MetaStockFolders::fill_security(MSSecurity& s, const FolderItem& item, std::string_view series) const {
    s = MSSecurity{};
    // A row without a period text is taken as daily rather than refused.
    const std::string period = item.PeriodStr.empty() ? "D" : item.PeriodStr;
    s.in_use = 1;
    s.period = PeriodLetter(period);
    s.field_mask = s.period == 'I' ? MS_MASK_INTRADAY : MS_MASK_DAILY;
    s.field_count = 7;
    s.bar_count = 0;
    s.interval = PeriodInterval(period);
    // One byte more than the masters hold: a symbol too long stays so, and is refused.
    copy_field(s.symbol, sizeof s.symbol, SeriesSymbol(item.Symbol, series), MS_MAX_SYMBOL + 1);
    copy_field(s.description, sizeof s.description, item.PeriodStr + "_" + SeriesSymbol(item.Name, series),
               MS_MAX_DESCRIPTION);
}

bool MetaStockFolders::build_security_list(std::vector<MSSecurity>& list) const {
    list.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const FolderItem& item = items_[i];
        if (!item.Active || !ItemRefusal(items_, i, options_.BidAskDownload).empty()) continue;
        for (const std::string& series : series_of_item()) {
            MSSecurity s;
            fill_security(s, item, series);
            list.push_back(s);
        }
    }
    return !list.empty();
}

bool MetaStockFolders::add_missing_securities(MSDirectory* dir) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const FolderItem& item = items_[i];
        if (!item.Active || !ItemRefusal(items_, i, options_.BidAskDownload).empty()) continue;
        for (const std::string& series : series_of_item()) {
            const std::string symbol = SeriesSymbol(item.Symbol, series);
            if (ms_find_security(dir, symbol)) continue;
            if (dir->securities.size() >= std::size_t(MS_MAX_FILE_NUMBER) || dir->in_use_count >= MS_MAX_FILE_NUMBER ||
                dir->highest_file_number >= MS_MAX_FILE_NUMBER) {
                show_info("Can't add new security (" + item.Symbol + "). Maximum reached.");
                return false;
            }
            MSSecurity s;
            fill_security(s, item, series);
            if (!ms_add_security(dir, &s)) {
                show_error("Can't add item " + symbol + ". Access denied.");
                return false;
            }
            log("New security file for " + symbol + " created");
            // Said once, when the security is made: its masters keep what they were given.
            for (const auto& [text, limit] : {std::pair{s.symbol, MS_MAX_SYMBOL}, std::pair{s.description, MS_MAX_DESCRIPTION}})
                if (const auto stored = replaced_in_files(text, limit))
                    log("'" + std::string(text) + "' has characters the system's code page lacks: MetaStock's files hold it as '" +
                                     *stored + "'");
        }
    }
    return true;
}

MSDirectory* MetaStockFolders::open_folder(const std::string& path, bool add_missing) {
    // A list still being saved is read as saved.
    if (!host_.FlushItems()) log("Can't save the item list of " + path);
    items_ = host_.LoadItems(path);
    items_folder_ = path;
    current_item_ = -1;
    std::string master;
    if (!ms_file_exists(ms_path(master, path, "MASTER."))) {
        std::vector<MSSecurity> list;
        if (!build_security_list(list)) return nullptr;
        if (!ms_create_directory(path, MetaStockVersion(), int(list.size()), list.data()))
            log("Can't create data files in " + path + ": " + ms_last_error());
    }
    MSDirectory* dir = ms_open_directory(path, MetaStockVersion(), kAppName, RegisteredOwner());
    if (!dir) {
        bring_to_front_on_message();
        log("Can't open data files.");
        log(ms_last_error());
        dir_path_.clear();
        return nullptr;
    }
    if (add_missing && !add_missing_securities(dir)) {
        close_directory(dir);
        dir_path_.clear();
        return nullptr;
    }
    dir_path_ = path;
    return dir;
}

bool MetaStockFolders::close_directory(MSDirectory* dir) {
    const std::string path = dir->path;
    if (ms_close_directory(dir)) return true;
    // The securities stay in the folder's lock files; the next close writes them.
    log("Can't leave MetaStock folder " + path + " as it should: " + ms_last_error() + ".");
    return false;
}

bool MetaStockFolders::close_folder() {
    // Whoever finds the folder closed finds its list in its file.
    if (!host_.FlushItems()) log("Can't save the item list of " + items_folder_);
    bool left = true;
    if (dir_) left = close_directory(dir_);
    dir_ = nullptr;
    return left;
}

bool MetaStockFolders::OpenMetaStockFolder(const std::string& path, bool add_missing) {
    return locked([&] {
        close_folder();
        dir_ = open_folder(path, add_missing);
        return dir_ != nullptr;
    });
}

void MetaStockFolders::CloseMetaStockFolder() {
    locked([&] { close_folder(); });
}

void MetaStockFolders::ClearFolder() {
    locked([&] {
        close_folder();
        dir_path_.clear();
        ++clears_;
    });
}

std::uint64_t MetaStockFolders::clears() const {
    fw::RuleLock<std::mutex> lock(mutex_);
    return clears_;
}

MetaStockFolders::LockVerdict MetaStockFolders::lock_allows(MSDirectory* dir, MSSecurity* security,
                                                            const std::string& symbol) {
    if (!ms_security_locked(dir, security)) return LockVerdict::Allowed;
    switch (options_.SkipLockedSecurities) {
        case 0: return LockVerdict::Ask;
        case 1:
            bring_to_front_on_message();
            log("Item " + symbol + " is locked. Skipped.");
            return LockVerdict::Refused;
        default:
            bring_to_front_on_message();
            log("Item " + symbol + " is locked. Ignored.");
            return LockVerdict::Allowed;
    }
}

bool MetaStockFolders::is_current_item(const ItemRow& row) const {
    if (current_item_ < 0 || std::size_t(current_item_) >= items_.size()) return false;
    const FolderItem& item = items_[std::size_t(current_item_)];
    return item.Symbol == row.Symbol && item.Name == row.Name && item.Period == row.Period;
}

bool MetaStockFolders::hold_row(const ItemRow& row) {
    if (dir_ && dir_path_ == row.Directory && items_folder_ == row.Directory && is_current_item(row)) return true;
    if (dir_ && dir_path_ != row.Directory) {
        close_folder();
        dir_path_.clear();
    }
    if (dir_ && items_folder_ != row.Directory) {
        // The list of another folder was loaded meanwhile (the item-list rebuild).
        if (!host_.FlushItems()) log("Can't save the item list of " + row.Directory);
        items_ = host_.LoadItems(row.Directory);
        items_folder_ = row.Directory;
        current_item_ = -1;
    }
    if (!dir_) {
        try {
            dir_ = open_folder(row.Directory, true);
        } catch (const std::exception&) {
            dir_ = nullptr;
        }
    }
    if (!dir_) {
        bring_to_front_on_message();
        log("Can't open data files in " + row.Directory);
        return false;
    }
    // The row's own item: its symbol, name and period, so that a row never takes another
    // row's security.
    const auto found = std::find_if(items_.begin(), items_.end(), [&](const FolderItem& item) {
        return item.Symbol == row.Symbol && item.Name == row.Name && item.Period == row.Period;
    });
    if (found == items_.end()) {
        current_item_ = -1;
        bring_to_front_on_message();
        log("Can't find symbol " + row.Symbol + " in folder " + row.Directory);
        return false;
    }
    if (const std::string refused = ItemRefusal(items_, std::size_t(found - items_.begin()), options_.BidAskDownload);
        !refused.empty()) {
        current_item_ = -1;
        bring_to_front_on_message();
        log(refused);
        return false;
    }
    current_item_ = int(found - items_.begin());
    return true;
}

bool MetaStockFolders::PrepareItemFile(const ItemRow& row, bool cut) {
    for (;;) {
        const Preparation prepared = TryPrepareItemFile(row, cut);
        for (const FolderBox& box : prepared.boxes) host_.ShowBox(box.error, box.text);
        if (prepared.ready) return true;
        if (prepared.locked.empty()) return false;
        // The work the question was for ended while it was up (its folder was closed and
        // forgotten): Retry does not open the folder again for it.
        const std::uint64_t cleared = clears();
        if (!host_.AskRetryLocked(prepared.locked) || clears() != cleared) return false;
    }
}

Preparation MetaStockFolders::TryPrepareItemFile(const ItemRow& row, bool cut) {
    Preparation prepared;
    prepared.ready = locked([&] {
        const bool ready = prepare_item_file(row, cut, prepared.locked);
        // The boxes go to the caller; the log lines and the rest are delivered as ever.
        const auto box = [](const Notice& n) { return n.kind == Notice::Kind::Info || n.kind == Notice::Kind::Error; };
        for (const Notice& n : notices_)
            if (box(n)) prepared.boxes.push_back({n.kind == Notice::Kind::Error, n.text});
        std::erase_if(notices_, box);
        return ready;
    });
    if (prepared.ready) prepared.locked.clear();
    return prepared;
}

bool MetaStockFolders::prepare_item_file(const ItemRow& row, bool cut, std::string& asked_for) {
    if (!hold_row(row)) return false;
    MSSecurity* security = ms_find_security(dir_, row.Symbol);
    if (!security) return false;
    switch (lock_allows(dir_, security, row.Symbol)) {
        case LockVerdict::Allowed: break;
        case LockVerdict::Ask: asked_for = row.Symbol; return false;
        case LockVerdict::Refused: return false;
    }
    if (cut) {
        const DateTime cut_at = MidnightAdjusted(row.LoadDate, row.Period, options_.MidnightAdj);
        const int32_t time = int32_t(std::clamp(std::round((cut_at - Epoch1970) * 86400.0), double(INT32_MIN),
                                                double(INT32_MAX)));
        // Every series of the item, so that a repeated download never doubles ASK or BID bars.
        for (const std::string& series : series_of_item())
            if (MSSecurity* s = ms_find_security(dir_, SeriesSymbol(row.Symbol, series))) ms_cut_bars(dir_, s, time);
    }
    return true;
}

bool MetaStockFolders::UpgradeMetaStock6Folder(const std::string& path, bool force) {
    return locked([&] { return upgrade_folder(path, force); });
}

bool MetaStockFolders::upgrade_folder(const std::string& path, bool force) {
    std::string imaster;
    ms_path(imaster, path, "IMASTER");
    const bool has_imaster = ms_file_exists(imaster);
    if (has_imaster && !force) return false;
    std::string master;
    if (!ms_file_exists(ms_path(master, path, "MASTER."))) {
        show_error("Can't update description: " + path + " holds no MetaStock data.");
        return false;
    }
    MSDirectory* dir = ms_open_directory(path, MetaStockVersion(), kUpgradeAppName, RegisteredOwner());
    if (!dir) {
        show_error("Can't open data files in " + path + ". " + ms_last_error());
        return false;
    }
    const int n = std::min<int>(dir->in_use_count, int(dir->securities.size()));
    // Checked before anything is deleted: a folder this program cannot describe keeps its
    // item list.
    for (int i = 0; i < n; ++i) {
        const MSSecurity& s = dir->securities[std::size_t(i)];
        if (s.period == 'D' && s.description[0] != 'D') {
            show_error("Can't upgrade MetaStock 6.0 data.");
            close_directory(dir);
            return false;
        }
    }
    if (has_imaster) msfile::remove(imaster);
    items_.clear();
    items_folder_ = path;
    current_item_ = -1;
    last_load_date_ = 0;
    for (int i = 0; i < n; ++i) {
        try {
            const MSSecurity& s = dir->securities[std::size_t(i)];
            const std::string description = text_of(s.description, sizeof s.description);
            const std::size_t p = description.find('_');
            if (p == std::string::npos || description.find('-') != std::string::npos) continue;
            FolderItem item;
            item.PeriodStr = description.substr(0, p);
            item.Name = description.substr(p + 1);
            item.Active = true;
            item.Symbol = text_of(s.symbol, sizeof s.symbol);
            item.LoadDate = date_time_of(s.last_time);
            if (!ParsePeriod(item.PeriodStr, item.Period)) show_error(InvalidPeriodText(item.PeriodStr));
            items_.push_back(item);
            last_load_date_ = std::max(last_load_date_, item.LoadDate);
        } catch (const std::exception&) {
            // One security that cannot be described leaves the others.
        }
    }
    close_directory(dir);
    if (!host_.SaveItems(path, items_)) log("Can't save the item list of " + path);
    if (!host_.FlushItems()) log("Can't save the item list of " + path);
    items_ = host_.LoadItems(path);
    return true;
}

void MetaStockFolders::DeleteUnusedMetaStockData(const std::string& folder) {
    if (fw::message_presenter().show("Confirm",
                                     "Are you sure you want to delete unused MetaStock data in " + folder + " folder ?",
                                     fw::MessageIcon::Question, fw::MessageButtons::YesNo) != fw::MessageAnswer::Yes)
        return;
    // Planned, then carried out: the plan's boxes come in between, with the lock released
    // and the folder held open, and the second part goes on only when nobody has moved the
    // open folder meanwhile.
    std::optional<CompactionPlan> plan = locked([&] { return plan_compaction(folder); });
    if (plan) locked([&] { apply_compaction(folder, *plan); });
}

std::optional<MetaStockFolders::CompactionPlan> MetaStockFolders::plan_compaction(const std::string& folder) {
    close_folder();
    dir_path_.clear();
    dir_ = open_folder(folder, false);
    if (!dir_) return std::nullopt;
    // Only the last user rewrites the masters: with another program in the folder the
    // renumbered files would not match its masters.
    if (dir_->user_count > 1) {
        show_info("Can't compact MetaStock data in " + folder + " while another program uses it.");
        close_folder();
        dir_path_.clear();
        return std::nullopt;
    }
    auto stays = [&](const MSSecurity& s) {
        const std::string symbol = text_of(s.symbol, sizeof s.symbol);
        return std::any_of(items_.begin(), items_.end(), [&](const FolderItem& item) {
            if (!item.Active) return false;
            if (item.Symbol == symbol) return true;
            return options_.BidAskDownload &&
                   (SeriesSymbol(item.Symbol, "ASK") == symbol || SeriesSymbol(item.Symbol, "BID") == symbol);
        });
    };
    auto data_file = [&](int number) {
        std::string path;
        return ms_data_file_path(path, folder, number);
    };
    // The plan first, with nothing touched: a security that stays becomes number k + 1 when
    // that is below its number and its file is free (missing, or the file of a security
    // this compaction drops or moves away before).
    CompactionPlan plan;
    plan.runs = runs_;
    std::vector<MSSecurity>& kept = plan.kept;
    std::vector<CompactionPlan::Move>& moves = plan.moves;
    std::set<int>& freed = plan.freed;
    std::vector<int>& dropped = plan.dropped;
    for (MSSecurity& s : dir_->securities) {
        msfile::close(s.data_handle);
        if (s.in_use && !stays(s)) {
            dropped.push_back(s.file_number);
            freed.insert(s.file_number);
        }
    }
    for (const MSSecurity& listed : dir_->securities) {
        if (!listed.in_use || !stays(listed)) continue;
        MSSecurity s = listed;
        const int target = int(kept.size()) + 1;
        if (target < s.file_number) {
            if (freed.count(target) || !msfile::exists(data_file(target))) {
                moves.push_back({s.file_number, target});
                freed.insert(s.file_number);
                s.file_number = target;
            } else {
                // The file of the number is not this compaction's: the bars stay where they are.
                show_info("Error copying file \xE2\x84\x96" + std::to_string(s.file_number));
            }
        }
        s.position = target;
        kept.push_back(s);
    }
    return plan;
}

void MetaStockFolders::apply_compaction(const std::string& folder, CompactionPlan& plan) {
    // Any other call in between (from the box's loop, or another thread) may have used or
    // closed the folder the plan was made on.
    if (!dir_ || runs_ != plan.runs + 1 || dir_path_ != folder) {
        show_info("Can't compact MetaStock data in " + folder + ": the folder was used meanwhile. Nothing was changed.");
        close_folder();
        dir_path_.clear();
        return;
    }
    const std::vector<MSSecurity>& kept = plan.kept;
    const std::vector<CompactionPlan::Move>& moves = plan.moves;
    const std::set<int>& freed = plan.freed;
    const std::vector<int>& dropped = plan.dropped;
    auto data_file = [&](int number) {
        std::string path;
        return ms_data_file_path(path, folder, number);
    };
    // The moved bars go to files of their own beside the old ones, and only once the new
    // list is in the security file do the old files go: a compaction that cannot finish
    // leaves the folder as it found it.
    auto staged = [&](const CompactionPlan::Move& m) { return data_file(m.to) + ".tmp"; };
    auto remove_staged = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) msfile::remove(staged(moves[i]));
    };
    auto give_up = [&](const std::string& why) {
        show_info("Can't compact MetaStock data in " + folder + ": " + why + ". Nothing was changed.");
        log("Can't compact MetaStock data in " + folder + ": " + why + ".");
        close_folder();
        dir_path_.clear();
    };
    for (std::size_t i = 0; i < moves.size(); ++i) {
        msfile::remove(staged(moves[i]));  // left by a compaction that did not end
        if (!copy_without_overwrite(data_file(moves[i].from), staged(moves[i]))) {
            remove_staged(i + 1);
            give_up("error copying file \xE2\x84\x96" + std::to_string(moves[i].from));
            return;
        }
    }
    const std::vector<MSSecurity> before = dir_->securities;
    const int in_use_before = dir_->in_use_count, highest_before = dir_->highest_file_number;
    dir_->securities = kept;
    dir_->in_use_count = int(kept.size());
    int highest = 0;
    for (const MSSecurity& s : kept) highest = std::max(highest, s.file_number);
    dir_->highest_file_number = highest;
    // The closing user rebuilds the masters from the security file.
    if (!ms_write_security_file(dir_)) {
        dir_->securities = before;
        dir_->in_use_count = in_use_before;
        dir_->highest_file_number = highest_before;
        ms_write_security_file(dir_);
        remove_staged(moves.size());
        give_up("its security file ~MSFL.SEC could not be written");
        return;
    }
    // A staged file that cannot take its number leaves its security at the old one, whose
    // file is still there: the list is written again with it. That old number is then no
    // one's to take: a later move onto it stays where it is too, and so on down the list.
    std::set<int> held;  // numbers whose files still hold the bars of a security that stayed
    std::vector<int> failed;  // the moves whose file could not take its number, by old number
    std::string stayed;  // the securities left at their old numbers, for the log
    for (const CompactionPlan::Move& m : moves) {
        const bool taken = held.count(m.to) != 0;
        if (!taken && msfile::rename_over(staged(m), data_file(m.to))) {
            msfile::remove(smart_file_path(folder, m.from));
            continue;
        }
        if (!taken) failed.push_back(m.from);
        held.insert(m.from);
        msfile::remove(staged(m));
        // Found by its new number in the new list, where the numbers are still one each.
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (kept[k].file_number != m.to) continue;
            dir_->securities[k].file_number = m.from;
            stayed += (stayed.empty() ? "" : ", ") + std::string(kept[k].symbol) + " (F" + std::to_string(m.from) + ")";
        }
    }
    if (!failed.empty()) {
        // One box for what failed; the securities that stay with it are the log's.
        std::string numbers;
        for (int number : failed) numbers += (numbers.empty() ? "\xE2\x84\x96" : ", \xE2\x84\x96") + std::to_string(number);
        show_info("Error copying file " + numbers);
        log("Compacting MetaStock data in " + folder + (failed.size() == 1 ? ": file " : ": files ") + numbers +
            " could not take the new number; these securities keep their files: " + stayed + ".");
        dir_->highest_file_number = 0;
        for (const MSSecurity& s : dir_->securities) dir_->highest_file_number = std::max(dir_->highest_file_number, s.file_number);
        if (!ms_write_security_file(dir_)) {
            // The security file names the files as planned, some of which hold other bars
            // now: nothing is deleted, and the folder's close writes the masters from the
            // list corrected here, which names every security's own file.
            log("Compacting MetaStock data in " + folder +
                ": its security file ~MSFL.SEC could not be written; no file was deleted, and the masters are "
                "written from the corrected list as the folder closes.");
            close_folder();
            dir_path_.clear();
            return;
        }
    }
    std::set<int> in_place;  // the numbers the securities that stay have now
    for (const MSSecurity& s : dir_->securities) in_place.insert(s.file_number);
    for (int number : freed)
        if (!in_place.count(number)) msfile::remove(data_file(number));
    for (int number : dropped) msfile::remove(smart_file_path(folder, number));
    close_folder();
    dir_path_.clear();
}

}  // namespace outputs
