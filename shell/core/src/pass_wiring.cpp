#include "shell/pass_wiring.h"

#include <chrono>
#include <string_view>
#include <utility>

#include "components/memory_data.h"
#include "components/reg.h"
#include "shell/data_modules.h"
#include "fw/main_thread.h"
#include "fw/text_forms.h"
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
    return FolderItemsWriter().WriteNow(folder, items);
}

namespace {

constexpr const char* kBackgroundTemporary = ".new";
// On Windows a reader that holds the file open (another program, or this one's options
// dialog reading the list) makes its replacement fail for as long as it reads: the saving
// thread tries again a few times before the list counts as not written.
constexpr int kReplaceAttempts = 20;
constexpr auto kReplacePause = std::chrono::milliseconds(5);

bool same_item(const outputs::FolderItem& a, const outputs::FolderItem& b) {
    return a.Name == b.Name && a.PeriodStr == b.PeriodStr && a.Active == b.Active && a.Symbol == b.Symbol &&
           a.LoadDate == b.LoadDate && a.Reserved == b.Reserved && a.Period == b.Period && a.IsNew == b.IsNew &&
           a.IsExpired == b.IsExpired;
}

}  // namespace

struct WorkerQuestions::State {
    std::mutex mutex;
    std::condition_variable answered;
    bool closed = false;
    // The boxes on screen, taken down when the questions are given up.
    std::vector<std::shared_ptr<fw::BoxWithdrawal>> shown;
};

WorkerQuestions::WorkerQuestions() : state_(std::make_shared<State>()) {}

bool WorkerQuestions::AskRetryLocked(const std::string& symbol) {
    struct Answer {
        std::optional<bool> retry;
    };
    const std::shared_ptr<State> state = state_;
    auto answer = std::make_shared<Answer>();
    {
        std::lock_guard lock(state->mutex);
        if (state->closed) return false;
    }
    const bool posted = fw::main_thread_queue().post([state, answer, symbol] {
        auto box = std::make_shared<fw::BoxWithdrawal>();
        {
            std::lock_guard lock(state->mutex);
            if (state->closed) return;  // given up before it was asked
            state->shown.push_back(box);
        }
        const bool retry = outputs::MetaStockFolders::AskRetryLocked(symbol, *box);
        std::lock_guard lock(state->mutex);
        std::erase(state->shown, box);
        answer->retry = retry;
        state->answered.notify_all();
    });
    if (!posted) return false;
    std::unique_lock lock(state->mutex);
    state->answered.wait(lock, [&] { return answer->retry.has_value() || state->closed; });
    return answer->retry.value_or(false) && !state->closed;
}

void WorkerQuestions::Open() {
    std::lock_guard lock(state_->mutex);
    state_->closed = false;
}

void WorkerQuestions::Close() {
    std::vector<std::shared_ptr<fw::BoxWithdrawal>> shown;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        shown = state_->shown;
        state_->answered.notify_all();
    }
    // Taken down outside the lock: a box closed on this thread ends its loop at once.
    for (const auto& box : shown) box->withdraw();
}

FolderItemsWriter::FolderItemsWriter() { open_list(row_); }

FolderItemsWriter::~FolderItemsWriter() {
    {
        std::unique_lock lock(save_mutex_);
        wait_idle(lock);
        stopping_ = true;
    }
    save_changed_.notify_all();
    if (saver_.joinable()) saver_.join();
}

std::string FolderItemsWriter::row_text(const outputs::FolderItem& item) {
    using namespace item_fields;
    row_.EmptyTable();
    row_.Append();
    row_.FieldByName(Name).SetValue(item.Name);
    row_.FieldByName(PeriodStr).SetValue(item.PeriodStr);
    row_.FieldByName(Active).SetAsBoolean(item.Active);
    row_.FieldByName(Symbol).SetValue(item.Symbol);
    row_.FieldByName(LoadDate).SetAsDateTime(item.LoadDate);
    row_.FieldByName(Reserved).SetValue(item.Reserved);
    row_.FieldByName(Period).SetAsInteger(item.Period);
    row_.FieldByName(IsNew).SetAsBoolean(item.IsNew);
    row_.FieldByName(IsExpired).SetAsBoolean(item.IsExpired);
    row_.Post();
    return comp::RecordToText(row_, ';');
}

std::string FolderItemsWriter::list_text(const std::string& folder, const std::vector<outputs::FolderItem>& items) {
    std::lock_guard lock(rows_mutex_);
    // The rows' stored form takes nothing from the user's settings (its separators are
    // fixed), so a kept text stays right while its row is unchanged.
    if (folder != folder_) {
        folder_ = folder;
        items_.clear();
        texts_.clear();
    }
    items_.resize(items.size());
    texts_.resize(items.size());
    static constexpr std::string_view kHeader = "\r\n";  // the empty header line
    std::size_t size = kHeader.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (texts_[i].empty() || !same_item(items_[i], items[i])) {
            texts_[i] = row_text(items[i]);
            items_[i] = items[i];
        }
        size += texts_[i].size();
    }
    // Made once a block: put together in one piece of memory.
    std::string text;
    text.reserve(size);
    text += kHeader;
    for (const std::string& row : texts_) text += row;
    return text;
}

bool FolderItemsWriter::Write(const std::string& folder, const std::vector<outputs::FolderItem>& items) {
    std::string text = list_text(folder, items);
    std::unique_lock lock(save_mutex_);
    // Another folder's text still waiting is written first: only a folder's own later
    // list may take its place.
    save_changed_.wait(lock, [&] { return !pending_ || pending_->folder == folder; });
    pending_ = Pending{folder, std::move(text)};
    if (!saver_.joinable()) saver_ = std::thread([this] { save_texts(); });
    save_changed_.notify_all();
    return !std::exchange(failed_, false);
}

void FolderItemsWriter::wait_idle(std::unique_lock<std::mutex>& lock) {
    save_changed_.wait(lock, [&] { return !pending_ && !saving_; });
}

void FolderItemsWriter::Wait() {
    std::unique_lock lock(save_mutex_);
    wait_idle(lock);
}

bool FolderItemsWriter::Flush() {
    std::unique_lock lock(save_mutex_);
    wait_idle(lock);
    return !std::exchange(failed_, false);
}

bool FolderItemsWriter::WriteNow(const std::string& folder, const std::vector<outputs::FolderItem>& items) {
    const std::string text = list_text(folder, items);
    // On the caller's thread, once the saving thread is idle, and under the save lock, so
    // that nothing handed over later can overtake it.
    std::unique_lock lock(save_mutex_);
    wait_idle(lock);
    const bool earlier = !std::exchange(failed_, false);
    return WriteItemsText(folder, text) && earlier;
}

void FolderItemsWriter::save_texts() {
    std::unique_lock lock(save_mutex_);
    for (;;) {
        save_changed_.wait(lock, [&] { return pending_ || stopping_; });
        if (!pending_) return;
        const Pending taken = std::move(*pending_);
        pending_.reset();
        saving_ = true;
        lock.unlock();
        // A temporary file of its own: a list written on another thread at the same time
        // (the options dialog's) must not share one.
        bool written = WriteItemsText(taken.folder, taken.text, kBackgroundTemporary);
        for (int attempt = 1; !written && attempt < kReplaceAttempts; ++attempt) {
            std::this_thread::sleep_for(kReplacePause);
            written = WriteItemsText(taken.folder, taken.text, kBackgroundTemporary);
        }
        lock.lock();
        saving_ = false;
        if (!written) failed_ = true;
        save_changed_.notify_all();
    }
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
            // The server writes the tick with a point; the user's separator may be another
            // (a comma on a Russian Windows). A text of neither form is no tick.
            const std::string text = tick_field->AsString();
            fw::FormatSettings point = fw::user_format_settings();
            point.decimal_separator = '.';
            if (!fw::TryStrToFloat(text, tick, fw::user_format_settings()) && !fw::TryStrToFloat(text, tick, point))
                tick = 0;
            break;
        }
    if (here && items.BookmarkValid(here)) items.GotoBookmark(here);
    return tick;
}

}  // namespace shell
