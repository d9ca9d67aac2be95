// The download pass as the program puts it together, for runs against the test server:
// the real connection and bar tables of the data modules, the MetaStock folders with
// their IMASTER lists, the pass over the options table; only the program's windows and
// its schedule timer are stand-ins. Shared by the pass's server test and its benchmark.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "fw/text_forms.h"
#include "outputs/metastock_folders.h"
#include "shell/data_modules.h"
#include "shell/download_pass.h"
#include "shell/pass_wiring.h"
#include "shell/sck_pass_connection.h"

namespace pass_stand_ins {

// The user's formats with the date and time forms the pass's runs read their requests and
// logs in: "dd.mm.yyyy", "hh:nn:ss".
inline fw::FormatSettings PassFormats(fw::FormatSettings f) {
    f.short_date_format = "dd.mm.yyyy";
    f.date_separator = '.';
    f.long_time_format = "hh:nn:ss";
    return f;
}

// The main thread's queue and those formats, in force for the object's life: a fixture
// that derives from it has them before its members are made and after they are gone.
struct PassThread {
    fw::MainThreadQueue queue;
    fw::FormatSettings saved_formats = fw::user_format_settings();
    fw::FormatSettings formats = PassFormats(saved_formats);
    PassThread() {
        fw::set_main_thread_queue(&queue);
        fw::set_user_format_settings(formats);
    }
    ~PassThread() {
        fw::set_user_format_settings(saved_formats);
        fw::set_main_thread_queue(nullptr);
    }
    PassThread(const PassThread&) = delete;
    PassThread& operator=(const PassThread&) = delete;
};

// The main window's schedule timer: every interval it was armed with.
class Timer final : public shell::ScheduleTimer {
public:
    std::vector<std::int64_t> armed;
    bool enabled = false;
    void Arm(std::int64_t ms) override {
        armed.push_back(ms);
        enabled = true;
    }
    void Disarm() override { enabled = false; }
    bool Enabled() const override { return enabled; }
    std::int64_t Interval() const override { return armed.empty() ? 0 : armed.back(); }
};

// The program around the pass: folders by their IMASTER files, server_dir the server's,
// second_dir the second source's; the log kept, the closes after a pass counted.
class Host final : public shell::PassHost, public shell::PassQuotes, public outputs::FolderHost {
public:
    std::string server_dir, second_dir;
    std::vector<std::string> log;
    int closes = 0;
    bool ended = false;  // "Stop download." was logged
    void WriteToLog(const std::string& line) override {
        log.push_back(line);
        if (line == "Stop download.") ended = true;
    }
    std::string SourceOfDirectory(const std::string& d) override {
        return d == server_dir ? shell::kServerSourceName : d == second_dir ? shell::kSecondSourceName : "";
    }
    void CloseMainWindow() override { ++closes; }
    shell::PassOptions pass_options;
    shell::PassOptions ReadPassOptions() override { return pass_options; }
    outputs::FolderOptions folder_options;
    outputs::FolderOptions ReadFolderOptions() override { return folder_options; }
    std::vector<outputs::FolderItem> LoadItems(const std::string& folder) override {
        return shell::ReadFolderItems(folder);
    }
    bool SaveItems(const std::string& folder, const std::vector<outputs::FolderItem>& items) override {
        return items_writer.Write(folder, items);
    }
    bool FlushItems() override { return items_writer.Flush(); }
    shell::FolderItemsWriter items_writer;
    void BringToFront() override {}
    double ItemTickSize(const std::string&) override { return 0.0001; }
};

// A row of the options table (the data module's TblOptions), as the options dialog
// leaves it.
inline void AddOptionsRow(fw::DataSet& t, const outputs::FolderItem& item, const std::string& dir) {
    t.Append();
    t.FieldByName("Name").SetAsString(item.Name);
    t.FieldByName("Symbol").SetAsString(item.Symbol);
    t.FieldByName("PeriodStr").SetAsString(item.PeriodStr);
    t.FieldByName("Period").SetAsInteger(item.Period);
    t.FieldByName("LoadDate").SetAsDateTime(item.LoadDate);
    t.FieldByName("Active").SetAsBoolean(item.Active);
    t.FieldByName("IsExpired").SetAsBoolean(item.IsExpired);
    t.FieldByName("Directory").SetAsString(dir);
    t.Post();
}

// The program's pieces, made in the program's order and taken down in the reverse.
struct Pieces {
    std::unique_ptr<comp::TZYRApplication> app;
    std::unique_ptr<comp::TZYRSck> sck;
    std::unique_ptr<shell::TrDm> rdm;
    std::unique_ptr<outputs::MetaStockFolders> folders;
    std::unique_ptr<shell::FoldersPassWriter> writer;
    std::unique_ptr<shell::SckPassConnection> sck_connection;
    std::unique_ptr<shell::DownloadPass> pass;

    ~Pieces() { reset(); }
    void reset() {
        pass.reset();
        sck_connection.reset();
        writer.reset();
        folders.reset();
        rdm.reset();
        sck.reset();
        app.reset();
    }

    // The application and its connection, not yet pointed at a server.
    void MakeConnection(fw::MainThreadQueue& queue) {
        app = std::make_unique<comp::TZYRApplication>(queue);
        sck = std::make_unique<comp::TZYRSck>(queue);
    }

    // The rest, once the connection is set: the pass over `connection` (null: the
    // connection itself; else a wrapper of sck_connection, made from it by `wrap`). The
    // connection's login and item groups reach the pass; `before_group` sees each group
    // first.
    Timer deadline;  // the pass's deadlines
    void MakePass(shell::TDm& dm, Timer& timer, Host& host,
                  const std::function<shell::PassConnection&(shell::PassConnection&)>& wrap = {},
                  std::function<void(comp::TZYRTableDef*)> before_group = {}) {
        rdm = std::make_unique<shell::TrDm>(sck.get());
        folders = std::make_unique<outputs::MetaStockFolders>(host);
        writer = std::make_unique<shell::FoldersPassWriter>(*folders);
        sck_connection = std::make_unique<shell::SckPassConnection>(*sck, rdm->DefData, rdm->DefFullData);
        shell::PassConnection& connection = wrap ? wrap(*sck_connection) : *sck_connection;
        pass = std::make_unique<shell::DownloadPass>(dm.TblOptions, timer, deadline, connection, *writer, host, host);
        sck->AfterLogin = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool) {
            pass->AfterLogin();
        };
        const auto kind = [this](comp::TZYRTableDef* t) {
            return t == &rdm->DefData       ? shell::ServerTable::Data
                   : t == &rdm->DefFullData ? shell::ServerTable::FullData
                                            : shell::ServerTable::Other;
        };
        sck->BeforeAddItemGroup = [this, kind](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef* t, int) {
            pass->BeforeAddItemGroup(kind(t));
            return true;
        };
        sck->AfterAddItemGroup = [this, kind, before = std::move(before_group)](comp::TZYRApplication*, comp::TZYRSck*,
                                                                                 comp::TZYRTableDef* t, int,
                                                                                 bool applied) {
            if (before) before(t);
            pass->AfterAddItemGroup(kind(t), applied);
        };
        sck->AfterAddKey = [this, kind](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef* t, int, bool) {
            pass->AfterAddKey(kind(t));
        };
        sck->OnPacketError = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int) {
            pass->OnPacketError();
        };
    }
};

}  // namespace pass_stand_ins
