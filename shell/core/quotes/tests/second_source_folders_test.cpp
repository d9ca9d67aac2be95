// The second source writing its folder through the program's real folder management while
// the fast history download writes another folder from its worker: each road's bars end
// in its own folder and item list. The worker hands its fetches to this thread as the
// program's does, and the second source's reads come in between; under the thread
// sanitizer an access to the shared folders without their lock is a failure too.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>

#include "fw/registry.h"
#include "fw/testing/box_recorder.h"
#include "fw/testing/temp_folder.h"
#include "fw/testing/zip_builder.h"
#include "outputs/metastock.h"
#include "outputs/metastock_folders.h"
#include "shell/fast_download.h"
#include "shell/pass_wiring.h"
#include "shell/second_source.h"

namespace {

namespace fs = std::filesystem;

// The separator is part of the folder's text. QuyHost compares folders as plain strings, so each
// place must use the text made here.
std::string folder_text(const fs::path& p) { return p.string() + "/"; }

// Gives -1 when the folder does not open and 0 when it opens but lacks the symbol or its bars, so
// a failed check tells the two apart.
int bar_count(const std::string& folder, const std::string& symbol) {
    std::vector<MSBar> bars;
    MSDirectory* dir = ms_open_directory(folder, 651, "reader", "");
    if (!dir) return -1;
    if (MSSecurity* s = ms_find_security(dir, symbol)) ms_read_bars(dir, s, bars);
    ms_close_directory(dir);
    return int(bars.size());
}

class ItemFiles final : public outputs::FolderHost {
public:
    std::vector<outputs::FolderItem> LoadItems(const std::string& folder) override { return shell::ReadFolderItems(folder); }
    bool SaveItems(const std::string& folder, const std::vector<outputs::FolderItem>& items) override {
        return shell::WriteFolderItems(folder, items);
    }
    void WriteToLog(const std::string& line) override {
        // The folders are driven both by the worker and by the test's thread, so a line may come
        // from either.
        std::lock_guard lock(mutex);
        log.push_back(line);
    }
    void BringToFront() override {}
    double ItemTickSize(const std::string&) override { return 0.0001; }
    std::mutex mutex;
    std::vector<std::string> log;
};

// The worker's Synchronize: the work runs on the thread that calls Serve.
class MainThreadWorker final : public shell::FastDownloadWorker {
public:
    bool Terminated() const override { return false; }
    // The task lives in this stack frame and the queue holds only its address, so the call must
    // not return before done is set. An exception thrown by the work on the other thread is raised
    // again here, in the worker, as if the work had run in place.
    bool Synchronize(const std::function<void()>& work) override {
        Task task{&work};
        std::unique_lock lock(mutex_);
        tasks_.push_back(&task);
        changed_.notify_all();
        // Waiting releases the mutex, which lets Serve take the task. The condition is needed
        // because one variable signals new tasks, finished tasks and the end alike.
        changed_.wait(lock, [&] { return task.done; });
        if (task.error) std::rethrow_exception(task.error);
        return true;
    }
    void Finish() {
        // The flag changes under the mutex so that Serve cannot miss it between testing it and
        // going to sleep.
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    // Runs the handed work until Finish, each piece after before_each; false past the deadline.
    bool Serve(const std::function<void()>& before_each) {
        // One deadline covers the whole run, not each piece of work.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::unique_lock lock(mutex_);
        // Ending on the flag strands no task here: the single worker sits in Synchronize until its
        // task is done, so it cannot reach Finish with one still queued.
        while (!finished_) {
            if (!changed_.wait_until(lock, deadline, [&] { return finished_ || !tasks_.empty(); })) return false;
            if (tasks_.empty()) continue;
            Task* task = tasks_.front();
            tasks_.pop_front();
            // The work runs without the queue's lock, so other threads can still queue tasks or
            // finish meanwhile. It is taken again before done is written, because the waiting
            // thread reads done under it.
            lock.unlock();
            try {
                before_each();
                (*task->work)();
            } catch (...) {
                // A throw from before_each lands here too; the fetch is then skipped and the
                // worker gets the exception.
                task->error = std::current_exception();
            }
            lock.lock();
            // Once the lock is released after this, the worker may return and the task is gone, so
            // nothing below may touch it.
            task->done = true;
            changed_.notify_all();
        }
        return true;
    }

private:
    struct Task {
        const std::function<void()>* work;
        bool done = false;
        std::exception_ptr error;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task*> tasks_;
    bool finished_ = false;
};

// Information, errors and log lines all go into one list, so a single check for emptiness covers
// them. The test reads it only after joining the worker.
class Windows final : public shell::FastDownloadHost {
public:
    std::vector<std::string> said;
    void SetCurrentItem(const std::string&, bool) override {}
    void SetHourglass(bool) override {}
    void ShowInfo(const std::string& text) override { said.push_back(text); }
    void ShowError(const std::string& text) override { said.push_back(text); }
    void WriteToLog(const std::string& line) override { said.push_back(line); }
    void LoadDateMoved(const shell::FastDownloadRow&, fw::DateTime) override {}
};

class Archives final : public shell::ArchiveSource {
public:
    std::map<std::string, std::vector<std::uint8_t>> answers;
    // The request text must match a key exactly. An unknown request does not throw; it leaves an
    // empty file, because the stream has already created or truncated it.
    void Fetch(const std::string& request, const fs::path& file) override {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const auto it = answers.find(request);
        if (it != answers.end()) out.write(reinterpret_cast<const char*>(it->second.data()), std::streamsize(it->second.size()));
    }
};

class QuyHost final : public shell::SecondSourceHost {
public:
    explicit QuyHost(std::string quy_folder) : quy_folder_(std::move(quy_folder)) {}
    std::vector<std::string> log;
    shell::SecondSourceOptions options;
    shell::SecondSourceOptions ReadSecondSourceOptions() override { return options; }

    void WriteToLog(const std::string& line) override { log.push_back(line); }
    // Only the exact folder text given at construction belongs to the second source; another
    // spelling of the same path would count as the other source's.
    std::string SourceOfDirectory(const std::string& d) override { return d == quy_folder_ ? "quyLink" : "Kavro"; }
    bool LoggedIn() override { return false; }
    fw::DateTime ServerTime() override { return 0; }
    bool ServerListsItem(const std::string&) override { return false; }

private:
    std::string quy_folder_;
};

class NoFeed final : public shell::QuoteFeed {
public:
    void SendDataToMS(std::string_view, fw::DateTime, std::int32_t, std::int32_t, std::int32_t, bool, std::int32_t,
                      std::int32_t, std::int32_t) override {}
};

// The period is in seconds, 300 for five minutes, and the symbol gets the matching suffix:
// "EURUSD" becomes "EURUSD_M5".
outputs::FolderItem m5_item(const char* name, fw::DateTime load_date) {
    outputs::FolderItem i;
    i.Name = name;
    i.Symbol = std::string(name) + "_M5";
    i.PeriodStr = "M5";
    i.Period = 300;
    i.LoadDate = load_date;
    return i;
}

// Weekday five-minute lines of one day of a month, from 10:00.
std::string history_month(int month, int bars) {
    std::string text;
    for (int k = 0; k < bars; ++k) {
        char line[80];
        // Twelve bars fill an hour. For k = 29 the hour is 10 + 2 and the minute 5 * 5, so thirty
        // bars run from 10:00 to 12:25 with no time repeated.
        std::snprintf(line, sizeof line, "%02d/14/03,%02d:%02d,1.1,1.2,1.0,1.15,5\n", month, 10 + k / 12, k % 12 * 5);
        text += line;
    }
    return text;
}

TEST(SecondSourceBesideTheFastDownload, EachWritesOnlyItsOwnFolder) {
    fw::MemoryRegistry registry;
    fw::set_registry(&registry);
    fw::testing::BoxRecorder boxes;
    fw::testing::TempFolder base("quy-beside-fast");
    const std::string history_folder = folder_text(base.path() / "history"), quy_folder = folder_text(base.path() / "quy");
    fs::create_directories(base.path() / "history");
    fs::create_directories(base.path() / "quy");
    // The same symbol in both folders: a bar written into the wrong one would fit there.
    const fw::DateTime loaded = fw::EncodeDate(2003, 3, 10);
    ASSERT_TRUE(shell::WriteFolderItems(history_folder, {m5_item("EURUSD", loaded)}));
    // The second item makes this list differ in length from the history folder's, so a list saved
    // into the wrong folder shows in the size checks at the end.
    ASSERT_TRUE(shell::WriteFolderItems(quy_folder, {m5_item("EURUSD", 0), m5_item("GBPUSD", 0)}));

    ItemFiles files;
    outputs::MetaStockFolders folders(files);
    // Both the second source and the fast download write through this one writer and its folders;
    // that sharing is what the test puts under strain.
    shell::FoldersPassWriter writer(folders);

    shell::TDm dm;
    fw::DataSet& options = dm.TblOptions;
    options.Append();
    options.FieldByName("Name").SetAsString("EURUSD");
    options.FieldByName("Symbol").SetAsString("EURUSD_M5");
    // This row ties EURUSD_M5 to the second source's folder, while the download's row below names
    // the same symbol with the history folder.
    options.FieldByName("Directory").SetAsString(quy_folder);
    options.FieldByName("Period").SetAsInteger(300);
    options.FieldByName("Active").SetAsBoolean(true);
    options.Post();
    NoFeed feed;
    QuyHost quy_host(quy_folder);
    shell::SecondSource quy(dm, writer, feed, quy_host);
    // Leaves the times as they are given, so the bars keep the minutes written in the lines.
    quy.ToServerTime = [](fw::DateTime t) { return t; };
    shell::SecondSourceOptions quy_options;
    quy_options.SendOrSave = false;
    quy_host.options = quy_options;
    // The second source is brought up completely on this thread before the worker starts, so it
    // can take a bar at the very first fetch.
    ASSERT_TRUE(quy.StoreQuyItemsAnswer("HTTP/1.0 200 OK\r\n\r\nEURUSD;4\r\n"));
    quy.PrepareConnect();
    quy.OnConnect();

    Archives archives;
    const int per_month = 30;
    for (int month : {3, 4}) {
        fw::testing::ZipBuilder zip;
        zip.Add("data", history_month(month, per_month));
        // The key is built from the same host, name, period in minutes and month as the download's
        // request. A change to run_options.host or to the row must be made here as well.
        archives.answers[shell::ArchiveRequestLine(shell::ArchiveUrl("hist", "EURUSD", 5, 2003, month))] = zip.Build();
    }
    shell::FastDownloadRow row;
    row.Name = "EURUSD";
    row.Symbol = "EURUSD_M5";
    row.PeriodStr = "M5";
    row.Directory = history_folder;
    row.Period = 300;
    // The load date of 10 March lies before the first archived bar on 14 March, so both months
    // count as new in full.
    row.LoadDate = loaded;
    row.Active = true;
    row.TickSize = 0.0001;
    shell::FastDownloadOptions run_options;
    run_options.host = "hist";
    run_options.home = base.path();
    run_options.today = fw::EncodeDate(2003, 5, 20);

    Windows windows;
    MainThreadWorker worker;
    shell::FastDownload download(writer, windows, &archives);
    std::thread run([&] {
        download.Run({row}, run_options, worker);
        // Without this call Serve would go on waiting after the last fetch until its deadline and
        // report a failure.
        worker.Finish();
    });
    // Before each fetch the second source gets a bar of its own, and so moves the folders
    // to its own between the worker's preparing its row and writing it.
    int quy_bars = 0;
    const bool served = worker.Serve([&] {
        char line[80];
        // The minutes go 00, 05 and so on, and the bar after the run is at 11:00. Different times
        // keep the bars apart, so their count equals the number of lines read.
        std::snprintf(line, sizeof line, "EURUSD,5,20030520,10%02d,1.1,1.2,1.0,1.15,10\n", quy_bars * 5);
        quy.OnRead(line);
        ++quy_bars;
    });
    // The result of Serve is checked only after the join: leaving the test with the thread still
    // joinable would terminate the process.
    run.join();
    // The worker's last write and close come after its fetches: the second source writes
    // once more after them.
    quy.OnRead("EURUSD,5,20030520,1100,1.1,1.2,1.0,1.15,10\n");
    ++quy_bars;
    // The registry is a local object, so the global pointer is cleared before the assertions below
    // can leave the function.
    fw::set_registry(nullptr);

    ASSERT_TRUE(served);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(windows.said.empty()) << windows.said.front();
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_EQ(quy_bars, 3);  // before the fetches of April and March, and after the run
    // Two months of thirty bars make 60. A bar of the second source that strayed in here would
    // raise this count and lower the next one.
    EXPECT_EQ(bar_count(history_folder, "EURUSD_M5"), 2 * per_month);
    EXPECT_EQ(bar_count(quy_folder, "EURUSD_M5"), quy_bars);
    const std::vector<outputs::FolderItem> history_items = shell::ReadFolderItems(history_folder);
    ASSERT_EQ(history_items.size(), 1u);
    // The date compared is midnight, and the last archived bar is at 12:25 that day, so the load
    // date must have moved into the April data.
    EXPECT_GT(history_items[0].LoadDate, fw::EncodeDate(2003, 4, 14));
    const std::vector<outputs::FolderItem> quy_items = shell::ReadFolderItems(quy_folder);
    ASSERT_EQ(quy_items.size(), 2u);
    // The second source's item keeps the load date it was created with; a download that saved its
    // progress into this list would have changed it.
    EXPECT_EQ(quy_items[0].LoadDate, 0);
}

}  // namespace
