#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdlib.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#endif

#include "bar_block.h"
#include "fw/message_box.h"
#include "fw/registry.h"
#include "ms_reference.h"
#include "ms_test_support.h"
#include "outputs/metastock_folders.h"

namespace {

using barstest::at;
using barstest::BlockSet;
using barstest::seconds_of;
using barstest::item;
using barstest::MemoryHost;
using fw::DateTime;
using outputs::ItemRow;
using outputs::MetaStockFolders;


// Records the boxes and answers them from a script (then with the first button).
class Boxes final : public fw::MessagePresenter {
public:
    Boxes() : previous_(fw::set_message_presenter(this)) {}
    ~Boxes() override { fw::set_message_presenter(previous_); }
    std::vector<std::string> texts;
    std::deque<fw::MessageAnswer> answers;
    std::function<void(const std::string&)> on_show;  // called with each text as it is shown
    // Runs while a box is up, as the box's message loop runs what arrives meanwhile.
    std::function<void()> meanwhile;
    fw::MessageAnswer show(std::string_view, std::string_view text, fw::MessageIcon, fw::MessageButtons buttons) override {
        texts.emplace_back(text);
        if (on_show) on_show(texts.back());
        if (meanwhile) meanwhile();
        if (!answers.empty()) {
            auto a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == fw::MessageButtons::YesNo ? fw::MessageAnswer::Yes
               : buttons == fw::MessageButtons::RetryCancel ? fw::MessageAnswer::Retry
                                                             : fw::MessageAnswer::Ok;
    }

private:
    fw::MessagePresenter* previous_;
};

// Makes every write to a file that this process has open fail from now on, its reads still
// answered: the process's descriptors of the file become ones opened for reading only
// (until the library closes them).
class WritesRefused {
public:
    explicit WritesRefused(const std::filesystem::path& path) {
        for (int fd : descriptors_of(path)) {
#ifdef _WIN32
            int reading = -1;
            if (_wsopen_s(&reading, path.wstring().c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) continue;
            refused_ = _dup2(reading, fd) == 0;
            _close(reading);
#else
            const int reading = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (reading < 0) continue;
            refused_ = ::dup3(reading, fd, O_CLOEXEC) == fd;
            ::close(reading);
#endif
        }
    }
    bool refused() const { return refused_; }

private:
    static std::vector<int> descriptors_of(const std::filesystem::path& path) {
        std::vector<int> found;
#ifdef _WIN32
        // The C runtime's descriptors whose file is the path's, by volume and file index.
        auto identity = [](HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
            return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
        };
        HANDLE named = CreateFileW(path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION want{};
        const bool known = identity(named, want);
        if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
        if (!known) return found;
        // Descriptors not in use are asked about too: the runtime must not stop the test.
        const _invalid_parameter_handler previous =
            _set_invalid_parameter_handler([](const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {});
        for (int fd = 3; fd < 512; ++fd) {
            BY_HANDLE_FILE_INFORMATION got{};
            if (identity(HANDLE(_get_osfhandle(fd)), got) && got.dwVolumeSerialNumber == want.dwVolumeSerialNumber &&
                got.nFileIndexHigh == want.nFileIndexHigh && got.nFileIndexLow == want.nFileIndexLow)
                found.push_back(fd);
        }
        _set_invalid_parameter_handler(previous);
#else
        const std::string wanted = std::filesystem::canonical(path).string();
        DIR* fds = ::opendir("/proc/self/fd");
        if (!fds) return found;
        while (const dirent* entry = ::readdir(fds)) {
            char target[PATH_MAX];
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, std::size_t(n)) == wanted) found.push_back(std::atoi(entry->d_name));
        }
        ::closedir(fds);
#endif
        return found;
    }

    bool refused_ = false;
};

struct Listing {
    std::vector<std::string> symbols;
    std::vector<int> files;
};

Listing list_folder(const std::string& folder) {
    Listing listing;
    MSDirectory* dir = ms_open_directory(folder, 651, "reader", "");
    if (!dir) return listing;
    for (const MSSecurity& s : dir->securities)
        if (s.in_use) {
            listing.symbols.emplace_back(s.symbol);
            listing.files.push_back(s.file_number);
        }
    ms_close_directory(dir);
    return listing;
}

int bar_count(const std::string& folder, const std::string& symbol) { return int(barstest::read_back(folder, symbol).size()); }

class Folders : public ::testing::Test {
protected:
    msref::TempFolder folder{"folders"};
    std::string dir = folder.text() + "/";
    MemoryHost host;
    Boxes boxes;
    MetaStockFolders out{host};

    static ItemRow row_of(const outputs::FolderItem& i, const std::string& directory) {
        return ItemRow{i.Name, i.Symbol, directory, i.Period, i.LoadDate};
    }
    // The row's security made, then opened by another user who holds its write lock; that
    // user's directory, for the test to close.
    MSDirectory* locked_by_someone(const ItemRow& row) {
        EXPECT_TRUE(out.PrepareItemFile(row, true));
        out.ClearFolder();
        MSDirectory* other = ms_open_directory(dir, 651, "MetaStock", "someone");
        EXPECT_NE(other, nullptr);
        if (other) EXPECT_TRUE(ms_lock_security(other, ms_find_security(other, row.Symbol.c_str()), MS_LOCK_WRITE, true));
        return other;
    }
    void write_days(const ItemRow& row, const char* series, int first_day, int days) {
        BlockSet block;
        for (int d = 0; d < days; ++d) block.add(d + 1, at(2005, 3, 1) + first_day + d, 1, 1, 1, 1, 10);
        ASSERT_TRUE(out.WriteBars(row, block, series, 0.0001).handled);
    }
};

TEST_F(Folders, ANewFolderGetsEveryActiveItemWithItsAskAndBidInOrder) {
    host.lists[dir] = {item("EURUSD", "D1", 86400), item("USDJPY", "D1", 86400, 0, false), item("GBPUSD", "H1", 3600)};
    outputs::FolderOptions options;
    options.BidAskDownload = true;
    host.options = options;
    ASSERT_TRUE(out.OpenMetaStockFolder(dir, true));
    EXPECT_EQ(out.FolderPath(), dir);
    out.ClearFolder();
    const Listing listing = list_folder(dir);
    EXPECT_EQ(listing.symbols,
              (std::vector<std::string>{"EURUSD", "EURUSD-ASK", "EURUSD-BID", "GBPUSD", "GBPUSD-ASK", "GBPUSD-BID"}));
    EXPECT_EQ(listing.files, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    MSDirectory* read = ms_open_directory(dir, 651, "reader", "");
    ASSERT_NE(read, nullptr);
    const MSSecurity* gbp = ms_find_security(read, "GBPUSD-ASK");
    ASSERT_NE(gbp, nullptr);
    EXPECT_STREQ(gbp->description, "H1_GBPUSD-ASK");
    EXPECT_EQ(gbp->period, 'I');
    EXPECT_EQ(gbp->field_mask, MS_MASK_INTRADAY);
    EXPECT_EQ(gbp->interval, 60);
    ms_close_directory(read);
}

TEST_F(Folders, AnOpenFolderGetsItsMissingSecuritiesUpToTheLimit) {
    std::vector<MSSecurity> many;
    for (int i = 0; i < 255; ++i) many.push_back(mstest::security("S" + std::to_string(i), false));
    ASSERT_EQ(ms_create_directory(dir, 651, 255, many.data()), 1);
    host.lists[dir] = {item("S1", "D1", 86400), item("EURUSD", "D1", 86400)};
    EXPECT_FALSE(out.OpenMetaStockFolder(dir, true));
    EXPECT_FALSE(out.FolderOpen());
    EXPECT_EQ(out.FolderPath(), "");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Can't add new security (EURUSD). Maximum reached.");

    msref::TempFolder small{"small"};
    const std::string other = small.text() + "/";
    ASSERT_EQ(ms_create_directory(other, 651, 1, many.data()), 1);
    host.lists[other] = {item("S0", "D1", 86400), item("EURUSD", "D1", 86400)};
    ASSERT_TRUE(out.OpenMetaStockFolder(other, true));
    EXPECT_EQ(host.log.back(), "New security file for EURUSD created");
    out.ClearFolder();
    EXPECT_EQ(list_folder(other).symbols, (std::vector<std::string>{"S0", "EURUSD"}));
}

// The preparation that meets a folder's box leaves it to its caller, which shows it once
// it is out of its own work; PrepareItemFile shows it itself.
TEST_F(Folders, TheBoxesOfAPreparationGoToItsCaller) {
    std::vector<MSSecurity> many;
    for (int i = 0; i < 255; ++i) {
        many.push_back(mstest::security("S" + std::to_string(i), true, "M5_S" + std::to_string(i)));
        many.back().in_use = 1;
        many.back().field_count = 7;
    }
    ASSERT_EQ(ms_create_directory(dir, 651, 255, many.data()), 1);
    host.lists[dir] = {item("EURUSD", "M5", 300)};
    const ItemRow row{"EURUSD", "EURUSD", dir, 300, 0};
    const outputs::Preparation prepared = out.TryPrepareItemFile(row, false);
    EXPECT_FALSE(prepared.ready);
    EXPECT_TRUE(prepared.locked.empty());
    ASSERT_EQ(prepared.boxes.size(), 1u);
    EXPECT_FALSE(prepared.boxes[0].error);
    EXPECT_EQ(prepared.boxes[0].text, "Can't add new security (EURUSD). Maximum reached.");
    EXPECT_TRUE(boxes.texts.empty()) << "shown inside the preparation";
    EXPECT_EQ(host.log.back(), "Can't open data files in " + dir);
    EXPECT_FALSE(out.PrepareItemFile(row, false));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Can't add new security (EURUSD). Maximum reached."});
}

TEST_F(Folders, PreparingAnItemPassesOverWhatCannotBeDownloaded) {
    host.lists[dir] = {item("EURUSD", "D1", 86400)};
    ItemRow row{"GBPUSD", "GBPUSD", dir, 86400, 0};
    EXPECT_FALSE(out.PrepareItemFile(row, true));
    EXPECT_EQ(host.log.back(), "Can't find symbol GBPUSD in folder " + dir);

    msref::TempFolder empty{"empty"};
    row.Directory = empty.text() + "/";  // no MASTER and no active item
    EXPECT_FALSE(out.PrepareItemFile(row, true));
    EXPECT_EQ(host.log.back(), "Can't open data files in " + row.Directory);
}

// Rows of one folder that would share a security (one symbol for several periods, a
// symbol that is another row's ASK series) or have no symbol are refused: the first row
// keeps its security, nothing is written for the others, and the log says why.
TEST_F(Folders, RowsThatWouldShareASecurityOrHaveNoSymbolAreRefused) {
    auto with_symbol = [](outputs::FolderItem i, const std::string& symbol) {
        i.Symbol = symbol;
        return i;
    };
    host.lists[dir] = {item("EURUSD", "D1", 86400), with_symbol(item("EURUSD", "H1", 3600), "EURUSD"),
                       with_symbol(item("EURUSD", "M5", 300), "EURUSD"), with_symbol(item("GBPUSD", "D1", 86400), ""),
                       with_symbol(item("USDJPY", "D1", 86400), "EURUSD-ASK")};
    outputs::FolderOptions options;
    options.BidAskDownload = true;
    host.options = options;
    const auto& list = host.lists[dir];
    const ItemRow daily = row_of(list[0], dir);
    ASSERT_TRUE(out.PrepareItemFile(daily, true));
    write_days(daily, "", 0, 3);
    const struct {
        std::size_t row;
        const char* logged;
    } refused[] = {
        {1, "Item EURUSD H1 refused: its symbol EURUSD is that of item EURUSD D1 in the same folder."},
        {2, "Item EURUSD M5 refused: its symbol EURUSD is that of item EURUSD D1 in the same folder."},
        {3, "Item GBPUSD D1 refused: it has no symbol."},
        {4, "Item USDJPY D1 refused: its symbol EURUSD-ASK is that of item EURUSD D1 in the same folder."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.row);
        EXPECT_FALSE(out.PrepareItemFile(row_of(list[r.row], dir), true));
        EXPECT_EQ(host.log.back(), r.logged);
    }
    out.ClearFolder();
    EXPECT_EQ(list_folder(dir).symbols, (std::vector<std::string>{"EURUSD", "EURUSD-ASK", "EURUSD-BID"}));
    EXPECT_EQ(bar_count(dir, "EURUSD"), 3);
    EXPECT_EQ(host.lists[dir][1].LoadDate, 0);
}

// The masters' limit is 14 bytes of the code page, not of the program's UTF-8: under
// Windows-1251 a Cyrillic symbol of 10 or 11 letters fits (twice as many UTF-8 bytes),
// with and without its ASK and BID series, and one of 15 letters does not.
TEST(ItemRefusal, CountsTheSymbolInTheCodePagesBytes) {
    const std::string gazprom_d1 = "\xD0\x93\xD0\xB0\xD0\xB7\xD0\xBF\xD1\x80\xD0\xBE\xD0\xBC_D1";  // Газпром_D1
    const std::string gazp_d1 = "\xD0\x93\xD0\x90\xD0\x97\xD0\x9F_D1";  // ГАЗП_D1: ГАЗП-ASK_D1 is 11
    const std::string ten = "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0\xD0\x91\xD0\x90\xD0\x9D\xD0\x9A\xD0\x9F\xD0\x90";  // СБЕРБАНКПА
    const std::string fifteen = ten + "\xD0\x90\xD0\x91\xD0\x92\xD0\x93\xD0\x94";
    const struct {
        std::string symbol;
        bool bid_ask;
        bool refused;
    } cases[] = {
        {gazprom_d1, false, false}, {gazprom_d1, true, false},  // Газпром-ASK_D1 is 14
        {gazp_d1, true, false},     {ten, false, false},
        {ten, true, false},         {fifteen, false, true},
        {ten + "A", true, true},  // 11 letters and "-ASK" are 15
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol + (c.bid_ask ? " with BID and ASK" : ""));
        std::vector<outputs::FolderItem> items = {item("X", "D1", 86400)};
        items[0].Symbol = c.symbol;
        const std::string refusal = outputs::ItemRefusal(items, 0, c.bid_ask, fw::Windows1251());
        EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
    }
}

// An item whose ASK or BID symbol is longer than the masters hold (15 characters with
// "-ASK") is left out of its folder alone: a new folder and an existing one, made before
// "Download BID and ASK" was ticked, both open with the two good items, which download,
// and the long one is refused with a log line each time it comes up, never a box.
TEST_F(Folders, ASymbolTooLongForTheFolderLeavesOutThatItemAlone) {
    const std::string long_symbol = "ABCDEFGHIJK";  // 11: "ABCDEFGHIJK-ASK" is 15
    msref::TempFolder existing_folder{"existing"};
    const std::string existing = existing_folder.text() + "/";
    const std::vector<outputs::FolderItem> items = {item("EURUSD", "D1", 86400), item(long_symbol, "D1", 86400),
                                                    item("GBPUSD", "D1", 86400)};
    host.lists[existing] = items;
    ASSERT_TRUE(out.OpenMetaStockFolder(existing, true));  // without ASK and BID
    out.ClearFolder();
    host.lists[dir] = items;
    outputs::FolderOptions options;
    options.BidAskDownload = true;
    host.options = options;
    for (const std::string& path : {dir, existing}) {
        SCOPED_TRACE(path);
        for (const outputs::FolderItem& good : {items[0], items[2]}) {
            const ItemRow row = row_of(good, path);
            ASSERT_TRUE(out.PrepareItemFile(row, true)) << host.log.back();
            for (const char* series : {"ASK", "BID", ""}) write_days(row, series, 0, 2);
        }
        host.log.clear();
        EXPECT_FALSE(out.PrepareItemFile(row_of(items[1], path), true));
        EXPECT_EQ(host.log, (std::vector<std::string>{"Item ABCDEFGHIJK D1 refused: its symbol ABCDEFGHIJK-ASK is "
                                                      "longer than the 14 characters a MetaStock folder holds."}));
        out.ClearFolder();
        for (const char* symbol : {"EURUSD", "EURUSD-ASK", "EURUSD-BID", "GBPUSD", "GBPUSD-ASK", "GBPUSD-BID"})
            EXPECT_EQ(bar_count(path, symbol), 2) << symbol;
    }
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
    EXPECT_EQ(list_folder(dir).symbols,
              (std::vector<std::string>{"EURUSD", "EURUSD-ASK", "EURUSD-BID", "GBPUSD", "GBPUSD-ASK", "GBPUSD-BID"}));
    EXPECT_EQ(list_folder(existing).symbols, (std::vector<std::string>{"EURUSD", long_symbol, "GBPUSD", "EURUSD-ASK",
                                                                       "EURUSD-BID", "GBPUSD-ASK", "GBPUSD-BID"}));
}

TEST_F(Folders, PreparingAnItemOfAnotherFolderClosesTheCurrentOne) {
    msref::TempFolder second{"second"};
    const std::string other = second.text() + "/";
    host.lists[dir] = {item("EURUSD", "D1", 86400)};
    host.lists[other] = {item("GBPUSD", "D1", 86400)};
    ASSERT_TRUE(out.PrepareItemFile(row_of(host.lists[dir][0], dir), true));
    EXPECT_EQ(out.FolderPath(), dir);
    ASSERT_TRUE(out.PrepareItemFile(row_of(host.lists[other][0], other), true));
    EXPECT_EQ(out.FolderPath(), other);
    // The first folder was left: no lock files of this program remain there.
    EXPECT_FALSE(folder.has("~MSFL.USR"));
}

TEST_F(Folders, EachWriteGoesToItsRowsFolderWhateverWasPreparedBetween) {
    // A server pass writes a row block by block; between two blocks the second source
    // prepares and writes a row of its own folder with the same symbol, and the item-list
    // rebuild loads the list of a third folder.
    msref::TempFolder second{"second"}, third{"third"};
    const std::string quy = second.text() + "/", rebuilt = third.text() + "/";
    host.lists[dir] = {item("EURUSD", "D1", 86400)};
    host.lists[quy] = {item("EURUSD", "D1", 86400), item("GBPUSD", "D1", 86400)};
    const ItemRow pass_row = row_of(host.lists[dir][0], dir), quy_row = row_of(host.lists[quy][0], quy);
    ASSERT_TRUE(out.PrepareItemFile(pass_row, true));
    write_days(pass_row, "", 0, 2);
    ASSERT_TRUE(out.PrepareItemFile(quy_row, false));
    write_days(quy_row, "QUY", 10, 1);
    write_days(pass_row, "", 2, 2);
    EXPECT_EQ(bar_count(dir, "EURUSD"), 4);
    EXPECT_EQ(bar_count(quy, "EURUSD"), 1);
    ASSERT_EQ(host.lists[dir].size(), 1u);
    EXPECT_DOUBLE_EQ(host.lists[dir][0].LoadDate, at(2005, 3, 4));
    EXPECT_EQ(host.lists[quy].size(), 2u);
    EXPECT_DOUBLE_EQ(host.lists[quy][0].LoadDate, 0);
    EXPECT_EQ(out.FolderPath(), dir);

    host.lists[rebuilt] = {item("CHF", "D1", 86400)};
    {
        MSSecurity chf = mstest::security("CHF", false, "D_CHF");
        ASSERT_EQ(ms_create_directory(rebuilt, 651, 1, &chf), 1);
    }
    out.UpgradeMetaStock6Folder(rebuilt, true);
    write_days(pass_row, "", 6, 1);  // Monday
    EXPECT_EQ(bar_count(dir, "EURUSD"), 5);
    ASSERT_EQ(host.lists[dir].size(), 1u);
    EXPECT_EQ(host.lists[dir][0].Name, "EURUSD");
    EXPECT_DOUBLE_EQ(host.lists[dir][0].LoadDate, at(2005, 3, 7));
}

TEST_F(Folders, TheCutAfterTheLoadDateCutsEverySeries) {
    outputs::FolderOptions options;
    options.BidAskDownload = true;
    host.options = options;
    host.lists[dir] = {item("EURUSD", "D1", 86400)};
    ItemRow row = row_of(host.lists[dir][0], dir);
    ASSERT_TRUE(out.PrepareItemFile(row, true));
    for (const char* series : {"ASK", "BID", ""}) write_days(row, series, 0, 4);  // 1st to 4th
    row.LoadDate = at(2005, 3, 2);
    ASSERT_TRUE(out.PrepareItemFile(row, true));
    out.ClearFolder();
    for (const char* symbol : {"EURUSD", "EURUSD-ASK", "EURUSD-BID"}) EXPECT_EQ(bar_count(dir, symbol), 2) << symbol;
}

TEST_F(Folders, TheCutTimeTakesTheMidnightAdjustment) {
    outputs::FolderOptions options;
    options.MidnightAdj = -1;
    host.options = options;
    host.lists[dir] = {item("EURUSD", "H1", 3600)};
    ItemRow row = row_of(host.lists[dir][0], dir);
    ASSERT_TRUE(out.PrepareItemFile(row, true));
    BlockSet block;  // bars ending 23:00, 23:59 (the midnight bar) and 01:00
    for (int h : {22, 23, 24}) block.add(h, at(2005, 3, 3) + h / 24.0, 1, 1, 1, 1, 10);
    ASSERT_TRUE(out.WriteBars(row, block, "", 0.0001).handled);
    row.LoadDate = at(2005, 3, 4);  // cut after 2005-03-03 23:59
    ASSERT_TRUE(out.PrepareItemFile(row, true));
    out.ClearFolder();
    const auto bars = barstest::read_back(dir, "EURUSD");
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[1].time, seconds_of(at(2005, 3, 3, 23, 59)));
}

TEST_F(Folders, ALockedSecurityFollowsThePolicy) {
    host.lists[dir] = {item("EURUSD", "D1", 86400)};
    const ItemRow row = row_of(host.lists[dir][0], dir);
    MSDirectory* other = locked_by_someone(row);
    ASSERT_NE(other, nullptr);

    const struct {
        int policy;
        std::vector<fw::MessageAnswer> answers;
        bool prepared;
        const char* log;
        int boxes;
    } cases[] = {
        {0, {fw::MessageAnswer::Retry, fw::MessageAnswer::Cancel}, false, nullptr, 2},
        {1, {}, false, "Item EURUSD is locked. Skipped.", 0},
        {2, {}, true, "Item EURUSD is locked. Ignored.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        outputs::FolderOptions options;
        options.SkipLockedSecurities = c.policy;
        host.options = options;
        boxes.texts.clear();
        boxes.answers.assign(c.answers.begin(), c.answers.end());
        host.log.clear();
        EXPECT_EQ(out.PrepareItemFile(row, true), c.prepared);
        EXPECT_EQ(int(boxes.texts.size()), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(boxes.texts[0], "Item EURUSD is locked.");
        }
        if (c.log) {
            EXPECT_EQ(host.log, std::vector<std::string>{c.log});
        }
        BlockSet block;
        block.add(1, at(2005, 3, 2), 1, 1, 1, 1, 10);
        boxes.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(out.WriteBars(row, block, "", 0.0001).handled, c.prepared);
    }
    out.ClearFolder();
    ms_close_directory(other);
}

// While "Item X is locked." is up, its message loop runs the program's other roads into the
// folders: the main window's activation asks whether a folder is open, another thread
// waits for the lock, the second source prepares and writes a row of its own. None of them
// waits for the box, and the asking call starts over when the box is answered.
TEST_F(Folders, TheLockedItemBoxHoldsNoLock) {
    host.lists[dir] = {item("EURUSD", "D1", 86400), item("GBPUSD", "D1", 86400)};
    const ItemRow locked_row = row_of(host.lists[dir][0], dir);
    const ItemRow other_row = row_of(host.lists[dir][1], dir);
    MSDirectory* other = locked_by_someone(locked_row);
    ASSERT_NE(other, nullptr);

    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "WriteBars" : "PrepareItemFile");
        boxes.texts.clear();
        boxes.answers = {fw::MessageAnswer::Retry, fw::MessageAnswer::Cancel};
        std::future<bool> waiting;
        bool came_in_time = false, reentered = false;
        boxes.meanwhile = [&] {
            // Once per question: the first box's road in, the second's none.
            if (waiting.valid()) return;
            waiting = std::async(std::launch::async, [&] { return out.FolderOpen(); });
            came_in_time = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            // On this thread only when no lock is held: a held one would never come free.
            if (!came_in_time) return;
            BlockSet block;
            block.add(1, at(2005, 3, 2), 1, 1, 1, 1, 10);
            reentered = out.PrepareItemFile(other_row, true) && out.WriteBars(other_row, block, "", 0.0001).handled;
        };
        if (writing) {
            BlockSet block;
            block.add(1, at(2005, 3, 2), 1, 1, 1, 1, 10);
            EXPECT_FALSE(out.WriteBars(locked_row, block, "", 0.0001).handled);
        } else {
            EXPECT_FALSE(out.PrepareItemFile(locked_row, true));
        }
        boxes.meanwhile = nullptr;
        EXPECT_TRUE(came_in_time) << "another thread waited for the box";
        if (waiting.valid()) waiting.get();
        EXPECT_TRUE(reentered);
        // Retry asked the library again, Cancel ended the call.
        EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Item EURUSD is locked.", "Item EURUSD is locked."}));
        EXPECT_TRUE(boxes.answers.empty());
        out.ClearFolder();
    }
    EXPECT_EQ(bar_count(dir, "GBPUSD"), 1);
    EXPECT_EQ(bar_count(dir, "EURUSD"), 0);
    ms_close_directory(other);
}

// The work a question was for ends while its box is up (the pass's end closes and forgets
// the folder, from a packet error or Stop that the box's loop ran): Retry then writes
// nothing and does not open the folder again.
TEST_F(Folders, RetryAfterTheFolderWasClearedWritesNothing) {
    host.lists[dir] = {item("EURUSD", "D1", 86400)};
    const ItemRow row = row_of(host.lists[dir][0], dir);
    MSDirectory* other = locked_by_someone(row);
    ASSERT_NE(other, nullptr);
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "WriteBars" : "PrepareItemFile");
        boxes.texts.clear();
        boxes.answers = {fw::MessageAnswer::Retry};
        boxes.meanwhile = [&] {
            out.ClearFolder();
            ms_lock_security(other, ms_find_security(other, row.Symbol.c_str()), MS_LOCK_WRITE, false);
        };
        if (writing) {
            BlockSet block;
            block.add(1, at(2005, 3, 2), 1, 1, 1, 1, 10);
            EXPECT_FALSE(out.WriteBars(row, block, "", 0.0001).handled);
        } else {
            EXPECT_FALSE(out.PrepareItemFile(row, true));
        }
        boxes.meanwhile = nullptr;
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Item EURUSD is locked."});
        EXPECT_FALSE(out.FolderOpen()) << "opened again after the end";
        ASSERT_TRUE(ms_lock_security(other, ms_find_security(other, row.Symbol.c_str()), MS_LOCK_WRITE, true));
    }
    EXPECT_EQ(bar_count(dir, "EURUSD"), 0);
    ms_close_directory(other);
}

// The boxes of the folders' other questions and errors come once their call has let go.
TEST_F(Folders, ErrorBoxesComeAfterTheLock) {
    host.lists[dir] = {item("EURUSD", "D1", 86400)};
    const ItemRow row = row_of(host.lists[dir][0], dir);
    ASSERT_TRUE(out.PrepareItemFile(row, true));
    std::future<bool> waiting;
    bool came_in_time = false;
    boxes.meanwhile = [&] {
        waiting = std::async(std::launch::async, [&] { return out.FolderOpen(); });
        came_in_time = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    BlockSet block;
    block.add(1, at(2005, 3, 2), 1, 1, 1, 1, 10);
    EXPECT_FALSE(out.WriteBars(row, block, "ASK", 0.0001).handled);  // no EURUSD-ASK security
    boxes.meanwhile = nullptr;
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Item 'EURUSD-ASK' not found."});
    EXPECT_TRUE(came_in_time) << "another thread waited for the box";
    ASSERT_TRUE(waiting.valid());
    EXPECT_TRUE(waiting.get());
    out.ClearFolder();
}

TEST_F(Folders, VersionFollowsTheInstalledMetaStock) {
    fw::MemoryRegistry registry;
    fw::RegistryStore* previous = fw::set_registry(&registry);
    EXPECT_EQ(outputs::MetaStockVersion(), 651);
    registry.Open(fw::RegistryRoot::CurrentUser, "\\SOFTWARE\\Equis\\Common\\8.0", true);
    EXPECT_EQ(outputs::MetaStockVersion(), 800);
    EXPECT_EQ(outputs::RegisteredOwner(), "");
    registry.Open(fw::RegistryRoot::LocalMachine, "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", true)
        ->WriteString("RegisteredOwner", "Ann");
    EXPECT_EQ(outputs::RegisteredOwner(), "Ann");
    fw::set_registry(previous);
}

TEST_F(Folders, TheMainThreadAndAWorkerShareTheFoldersUnderTheLock) {
    // The fast history download writes from a worker while the main thread reads the
    // folder's state; under the thread sanitizer an unlocked access is a failure.
    host.lists[dir] = {item("EURUSD", "D1", 86400)};
    const ItemRow row = row_of(host.lists[dir][0], dir);
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(out.PrepareItemFile(row, true));
            BlockSet block;
            block.add(1, at(2005, 3, 1) + i, 1, 1, 1, 1, 10);
            out.WriteBars(row, block, "", 0.0001);
            out.CloseMetaStockFolder();
        }
    });
    for (int i = 0; i < 200; ++i) {
        (void)out.FolderOpen();
        (void)out.FolderPath();
        (void)out.Items();
    }
    worker.join();
}

class Compaction : public Folders {
protected:
    void SetUp() override {
        std::vector<MSSecurity> list = {mstest::security("OLD", false), mstest::security("EURUSD", false),
                                        mstest::security("GBPUSD", false)};
        ASSERT_EQ(ms_create_directory(dir, 651, 3, list.data()), 1);
        MSDirectory* d = ms_open_directory(dir, 651, "setup", "");
        ASSERT_NE(d, nullptr);
        const auto bars = mstest::bars(3, mstest::kJan3_2005, mstest::kDay);
        for (const char* s : {"OLD", "EURUSD", "GBPUSD"}) ms_write_bars(d, ms_find_security(d, s), bars.data(), 3);
        ms_close_directory(d);
        host.lists[dir] = {item("OLD", "D1", 86400, 0, false), item("EURUSD", "D1", 86400), item("GBPUSD", "D1", 86400)};
    }
};

TEST_F(Compaction, KeepsTheActiveItemsRenumbered) {
    out.DeleteUnusedMetaStockData(dir);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Are you sure you want to delete unused MetaStock data in " + dir + " folder ?");
    EXPECT_FALSE(out.FolderOpen());
    const Listing listing = list_folder(dir);
    EXPECT_EQ(listing.symbols, (std::vector<std::string>{"EURUSD", "GBPUSD"}));
    EXPECT_EQ(listing.files, (std::vector<int>{1, 2}));
    EXPECT_EQ(msref::read_file(folder / "MASTER").size(), 3u * 53);
    EXPECT_FALSE(folder.has("F3.DAT"));
    EXPECT_EQ(bar_count(dir, "EURUSD"), 3);
    EXPECT_EQ(bar_count(dir, "GBPUSD"), 3);
}

TEST_F(Compaction, NoAnswerChangesNothing) {
    boxes.answers = {fw::MessageAnswer::No};
    out.DeleteUnusedMetaStockData(dir);
    EXPECT_EQ(list_folder(dir).files, (std::vector<int>{1, 2, 3}));
}

TEST_F(Compaction, RefusesAFolderAnotherProgramHasOpen) {
    MSDirectory* other = ms_open_directory(dir, 651, "MetaStock", "someone");
    ASSERT_NE(other, nullptr);
    out.DeleteUnusedMetaStockData(dir);
    ms_close_directory(other);
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_NE(boxes.texts[1].find("another program"), std::string::npos);
    EXPECT_EQ(list_folder(dir).files, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(folder.has("F3.DAT"));
}

TEST_F(Compaction, AFailedCopyKeepsTheFileAndItsNumber) {
    // A deleted security leaves its list place and a stray file of its number behind: the
    // copy of the next one onto F1 fails.
    MSDirectory* d = ms_open_directory(dir, 651, "setup", "");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(ms_delete_security(d, "OLD"));
    ms_close_directory(d);
    std::ofstream(folder / "F1.DAT") << "stray";
    out.DeleteUnusedMetaStockData(dir);
    // EURUSD cannot go to F1, and so GBPUSD cannot go to F2, which EURUSD keeps.
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{boxes.texts[0], "Error copying file \xE2\x84\x96" "2",
                                                     "Error copying file \xE2\x84\x96" "3"}));
    const Listing listing = list_folder(dir);
    EXPECT_EQ(listing.symbols, (std::vector<std::string>{"EURUSD", "GBPUSD"}));
    EXPECT_EQ(listing.files, (std::vector<int>{2, 3}));
    EXPECT_EQ(bar_count(dir, "EURUSD"), 3);
    EXPECT_EQ(bar_count(dir, "GBPUSD"), 3);
}

// A moved file that cannot take its new number (F1 here cannot be replaced: a folder holds
// its name) leaves its security on its old number; the security that was to move onto that
// number stays where it is too, and every security keeps its own bars. One box names the
// file that failed, one log line the securities that stay.
TEST_F(Compaction, AFailedRenameKeepsEverySecuritysBars) {
    MSDirectory* d = ms_open_directory(dir, 651, "setup", "");
    ASSERT_NE(d, nullptr);
    const auto later = mstest::bars(1, mstest::kJan3_2005 + 10 * mstest::kDay, mstest::kDay);
    ASSERT_EQ(ms_write_bars(d, ms_find_security(d, "GBPUSD"), later.data(), 1), 1);
    ms_close_directory(d);
    std::filesystem::remove(folder / "F1.DAT");
    std::filesystem::create_directories(folder / "F1.DAT" / "held");
    host.log.clear();
    out.DeleteUnusedMetaStockData(dir);
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[1], "Error copying file \xE2\x84\x96" "2");
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_NE(host.log[0].find("these securities keep their files: EURUSD (F2), GBPUSD (F3)"), std::string::npos)
        << host.log[0];
    const Listing listing = list_folder(dir);
    EXPECT_EQ(listing.symbols, (std::vector<std::string>{"EURUSD", "GBPUSD"}));
    EXPECT_EQ(listing.files, (std::vector<int>{2, 3}));
    EXPECT_EQ(bar_count(dir, "EURUSD"), 3);
    EXPECT_EQ(bar_count(dir, "GBPUSD"), 4);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    // The folder opens again for the next pass.
    MSDirectory* again = ms_open_directory(dir, 651, "test", "reader");
    EXPECT_NE(again, nullptr) << ms_last_error();
    if (again) ms_close_directory(again);
}

// A list that could not be written to the security file is not what the file holds: the
// last user out writes the masters from its own list, never from the file's, whose
// numbers may name other securities' files (a compaction whose corrected list could not
// be written after a failed move).
TEST_F(Compaction, TheMastersFollowTheListWhenTheSecurityFileCouldNotTakeIt) {
    MSDirectory* d = ms_open_directory(dir, 651, "compacting", "");
    ASSERT_NE(d, nullptr);
    std::swap(d->securities[1].file_number, d->securities[2].file_number);
    ASSERT_TRUE(WritesRefused(folder / "~MSFL.SEC").refused());
    EXPECT_FALSE(ms_write_security_file(d));
    ms_close_directory(d);
    const Listing listing = list_folder(dir);
    EXPECT_EQ(listing.symbols, (std::vector<std::string>{"OLD", "EURUSD", "GBPUSD"}));
    EXPECT_EQ(listing.files, (std::vector<int>{1, 3, 2}));
}

// A compaction that cannot write the new list into the security file says so and leaves
// the folder as it found it: every security at its file with its own bars, nothing moved,
// deleted or left behind.
TEST_F(Folders, ACompactionThatCannotWriteTheSecurityFileLeavesTheFolderAsItWas) {
    // OLD goes, EURUSD and GBPUSD would move down, and the stray file of a deleted security
    // keeps USDJPY where it is: its box comes once the moves are planned, and from then on
    // the security file takes no write.
    const std::vector<std::string> symbols = {"OLD", "EURUSD", "GONE", "GBPUSD", "USDJPY"};
    std::vector<MSSecurity> list;
    for (const std::string& symbol : symbols) list.push_back(mstest::security(symbol, false));
    ASSERT_EQ(ms_create_directory(dir, 651, int(list.size()), list.data()), 1);
    MSDirectory* d = ms_open_directory(dir, 651, "setup", "");
    ASSERT_NE(d, nullptr);
    for (std::size_t k = 0; k < symbols.size(); ++k) {
        const auto bars = mstest::bars(3, mstest::kJan3_2005, mstest::kDay, 100.0 * double(k + 1));
        ASSERT_EQ(ms_write_bars(d, ms_find_security(d, symbols[k]), bars.data(), 3), 3);
    }
    ASSERT_TRUE(ms_delete_security(d, "GONE"));
    ms_close_directory(d);
    std::ofstream(folder / "F3.DAT") << "stray";
    host.lists[dir] = {item("OLD", "D1", 86400, 0, false), item("EURUSD", "D1", 86400), item("GBPUSD", "D1", 86400),
                       item("USDJPY", "D1", 86400)};
    bool refused = false;
    boxes.on_show = [&](const std::string& text) {
        if (text.starts_with("Error copying file")) refused = WritesRefused(folder / "~MSFL.SEC").refused();
    };
    out.DeleteUnusedMetaStockData(dir);
    ASSERT_TRUE(refused);
    EXPECT_EQ(boxes.texts.back(), "Can't compact MetaStock data in " + dir +
                                      ": its security file ~MSFL.SEC could not be written. Nothing was changed.");
    EXPECT_FALSE(out.FolderOpen());
    const Listing listing = list_folder(dir);
    EXPECT_EQ(listing.symbols, (std::vector<std::string>{"OLD", "EURUSD", "GBPUSD", "USDJPY"}));
    EXPECT_EQ(listing.files, (std::vector<int>{1, 2, 4, 5}));
    for (std::size_t k : {0u, 1u, 3u, 4u}) {
        const auto bars = barstest::read_back(dir, symbols[k]);
        ASSERT_EQ(bars.size(), 3u) << symbols[k];
        EXPECT_EQ(bars[0].open, 100.0 * double(k + 1)) << symbols[k];
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    EXPECT_EQ(msref::read_file(folder / "F3.DAT").size(), 5u);
}

class Upgrade : public Folders {
protected:
    void make(const std::vector<std::pair<std::string, std::string>>& securities) {
        std::vector<MSSecurity> list;
        for (const auto& [symbol, description] : securities) {
            MSSecurity s = mstest::security(symbol, description[0] == 'H', description);
            s.last_time = MSCalendarTime{2005, 2, 4};
            list.push_back(s);
        }
        ASSERT_EQ(ms_create_directory(dir, 651, int(list.size()), list.data()), 1);
    }
};

TEST_F(Upgrade, RebuildsTheItemListFromThePlainSeries) {
    make({{"EURUSD", "D1_EURUSD"}, {"EURUSD-A", "D1_EURUSD-ASK"}, {"GBP", "H1_GBPUSD"}});
    host.lists[dir] = {item("stale", "D1", 86400)};
    std::ofstream(folder / "IMASTER") << "stale";
    EXPECT_FALSE(out.UpgradeMetaStock6Folder(dir, false));  // an existing list stays without force
    EXPECT_EQ(host.lists[dir].size(), 1u);
    EXPECT_TRUE(out.UpgradeMetaStock6Folder(dir, true));
    EXPECT_TRUE(boxes.texts.empty());
    const auto& items = host.lists[dir];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Name, "EURUSD");
    EXPECT_EQ(items[0].PeriodStr, "D1");
    EXPECT_EQ(items[0].Period, 86400);
    EXPECT_EQ(items[1].Name, "GBPUSD");
    EXPECT_EQ(items[1].Symbol, "GBP");
    EXPECT_EQ(items[1].Period, 3600);
    EXPECT_DOUBLE_EQ(items[1].LoadDate, at(2005, 3, 4));
    EXPECT_DOUBLE_EQ(out.LastLoadDate(), at(2005, 3, 4));
}

TEST_F(Upgrade, AFolderItCannotDescribeKeepsItsItemList) {
    make({{"EURUSD", "Euro dollar"}});
    std::ofstream(folder / "IMASTER") << "kept";
    host.lists[dir] = {item("kept", "D1", 86400)};
    EXPECT_FALSE(out.UpgradeMetaStock6Folder(dir, true));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Can't upgrade MetaStock 6.0 data."});
    EXPECT_TRUE(folder.has("IMASTER"));
    EXPECT_EQ(host.lists[dir].size(), 1u);
}

TEST_F(Upgrade, AFolderWithoutMetaStockDataIsRefusedWithAMessage) {
    host.lists[dir] = {item("kept", "D1", 86400)};
    EXPECT_FALSE(out.UpgradeMetaStock6Folder(dir, true));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Can't update description: " + dir + " holds no MetaStock data."});
    EXPECT_EQ(host.lists[dir].size(), 1u);
}

}  // namespace
