#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>
#include <utility>

#include "fw/datetime.h"
#include "fw/main_thread.h"
#include "components/reg.h"
#include "shell/data_modules.h"
#include "shell/items_file.h"
#include "shell/items_list.h"
#include "shell/pass_wiring.h"
#include "shell_test_support.h"

namespace {

class FolderItems : public ::testing::Test {
protected:
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("dorv-wiring-" + std::to_string(std::random_device{}()));
    std::string dir;
    void SetUp() override {
        std::filesystem::create_directories(folder);
        dir = folder.string() + "/";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

TEST_F(FolderItems, AListWrittenReadsBackWhole) {
    outputs::FolderItem a;
    a.Name = "EURUSD";
    a.Symbol = "EUR_1";
    a.PeriodStr = "H1";
    a.Period = 3600;
    a.LoadDate = fw::EncodeDate(2003, 7, 15) + fw::EncodeTime(10, 0, 0);
    a.Reserved = "r";
    outputs::FolderItem b;
    b.Name = "GBPUSD";
    b.Symbol = "GBPUSD";
    b.PeriodStr = "D1";
    b.Period = 86400;
    b.Active = false;
    b.IsNew = true;
    b.IsExpired = true;
    ASSERT_TRUE(shell::WriteFolderItems(dir, {a, b}));
    const auto items = shell::ReadFolderItems(dir);
    ASSERT_EQ(items.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const outputs::FolderItem& want = i == 0 ? a : b;
        EXPECT_EQ(items[i].Name, want.Name);
        EXPECT_EQ(items[i].Symbol, want.Symbol);
        EXPECT_EQ(items[i].PeriodStr, want.PeriodStr);
        EXPECT_EQ(items[i].Period, want.Period);
        EXPECT_NEAR(items[i].LoadDate, want.LoadDate, 1e-9);
        EXPECT_EQ(items[i].Reserved, want.Reserved);
        EXPECT_EQ(items[i].Active, want.Active);
        EXPECT_EQ(items[i].IsNew, want.IsNew);
        EXPECT_EQ(items[i].IsExpired, want.IsExpired);
    }
}

TEST_F(FolderItems, AFolderWithoutAListGivesNone) { EXPECT_TRUE(shell::ReadFolderItems(dir).empty()); }

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The list as a table of its own, formatted whole: what each write must come to.
std::string whole_list_text(const std::vector<outputs::FolderItem>& items) {
    using namespace shell::item_fields;
    comp::TQelMemoryData table;
    table.SetFieldDefs(shell::ItemListFields(false));
    table.Open();
    for (const outputs::FolderItem& item : items) {
        table.Append();
        table.FieldByName(Name).SetAsString(item.Name);
        table.FieldByName(PeriodStr).SetAsString(item.PeriodStr);
        table.FieldByName(Active).SetAsBoolean(item.Active);
        table.FieldByName(Symbol).SetAsString(item.Symbol);
        table.FieldByName(LoadDate).SetAsDateTime(item.LoadDate);
        table.FieldByName(Reserved).SetAsString(item.Reserved);
        table.FieldByName(Period).SetAsInteger(item.Period);
        table.FieldByName(IsNew).SetAsBoolean(item.IsNew);
        table.FieldByName(IsExpired).SetAsBoolean(item.IsExpired);
        table.Post();
    }
    return comp::TableToText(table, ';', "");
}

TEST_F(FolderItems, AWriterKeptAcrossChangesWritesWhatAWholeWriteWould) {
    std::vector<outputs::FolderItem> items(3);
    for (int i = 0; i < 3; ++i) {
        items[i].Name = "PAIR" + std::to_string(i);
        items[i].Symbol = items[i].Name + "_H1";
        items[i].PeriodStr = "H1";
        items[i].Period = 3600;
        items[i].LoadDate = fw::EncodeDate(2020, 1, 6) + i;
    }
    const std::string other = (folder / "other").string() + "/";
    std::filesystem::create_directories(folder / "other");
    using Change = std::function<void(std::vector<outputs::FolderItem>&)>;
    const std::vector<std::pair<const char*, Change>> changes = {
        {"nothing", [](auto&) {}},
        {"a load date", [](auto& v) { v[1].LoadDate += 1.0 / 24; }},
        {"the same load date again", [](auto&) {}},
        {"a name", [](auto& v) { v[0].Name = "EURUSD"; }},
        {"a symbol", [](auto& v) { v[2].Symbol = "EURUSD_D1"; }},
        {"a period and its text", [](auto& v) { v[2].Period = 86400, v[2].PeriodStr = "D1"; }},
        {"the flags", [](auto& v) { v[0].Active = false, v[1].IsNew = true, v[2].IsExpired = true; }},
        {"the reserved text", [](auto& v) { v[1].Reserved = "x;y"; }},
        {"a row added", [](auto& v) { v.push_back(v[0]), v.back().Symbol = "NEW_M5"; }},
        {"a row removed from the front", [](auto& v) { v.erase(v.begin()); }},
        {"every row gone", [](auto& v) { v.clear(); }},
        {"rows again", [&](auto& v) { v = items; }},
    };
    shell::FolderItemsWriter writer;
    std::vector<outputs::FolderItem> now = items;
    for (const auto& [what, change] : changes) {
        change(now);
        ASSERT_TRUE(writer.Write(dir, now)) << what;
        ASSERT_TRUE(writer.Flush()) << what;
        EXPECT_EQ(file_bytes(shell::ItemsFilePath(dir)), whole_list_text(now)) << what;
    }
    // Another folder's list, then the first one's again, changed.
    std::vector<outputs::FolderItem> others = items;
    others.pop_back();
    ASSERT_TRUE(writer.Write(other, others));
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(file_bytes(shell::ItemsFilePath(other)), whole_list_text(others));
    now[0].LoadDate += 1;
    ASSERT_TRUE(writer.Write(dir, now));
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(file_bytes(shell::ItemsFilePath(dir)), whole_list_text(now));
}

// Lists handed over faster than they are written: each folder's file ends with the last
// list it was given, whole, however the writes and the saving thread interleave, and no
// folder's list gives way to another folder's.
TEST_F(FolderItems, AWriterHandedListsFasterThanItWritesKeepsTheLastOfEachFolder) {
    const std::string other = (folder / "other").string() + "/";
    std::filesystem::create_directories(folder / "other");
    std::vector<outputs::FolderItem> list(50);
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i].Name = list[i].Symbol = "PAIR" + std::to_string(i);
        list[i].PeriodStr = "H1";
        list[i].Period = 3600;
    }
    const std::string whole = whole_list_text(list);
    const auto lines = std::count(whole.begin(), whole.end(), '\n');
    std::vector<outputs::FolderItem> last_here, last_there;
    {
        shell::FolderItemsWriter writer;
        for (int block = 0; block < 400; ++block) {
            list[std::size_t(block) % list.size()].LoadDate = fw::EncodeDate(2020, 1, 6) + block / 24.0;
            const bool here = block % 7 != 3;
            ASSERT_TRUE(writer.Write(here ? dir : other, list)) << block;
            (here ? last_here : last_there) = list;
            // Whatever the file holds at any moment is a list, whole: as many lines as one.
            const std::string now = file_bytes(shell::ItemsFilePath(dir));
            if (!now.empty()) {
                EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), lines) << block;
                EXPECT_EQ(now.back(), '\n') << block;
            }
        }
    }  // the writer's end writes what it still holds
    EXPECT_EQ(file_bytes(shell::ItemsFilePath(dir)), whole_list_text(last_here));
    EXPECT_EQ(file_bytes(shell::ItemsFilePath(other)), whole_list_text(last_there));
}

// A list that cannot be written leaves the file as it was and is reported once, by the
// next call; a list written now reports its own failure.
TEST_F(FolderItems, AWriterReportsAListItCouldNotWriteOnce) {
    std::vector<outputs::FolderItem> list(1);
    list[0].Name = list[0].Symbol = "EURUSD";
    list[0].PeriodStr = "H1";
    list[0].Period = 3600;
    const std::string missing = (folder / "gone").string() + "/";
    shell::FolderItemsWriter writer;
    ASSERT_TRUE(writer.Write(missing, list));
    EXPECT_FALSE(writer.Flush());
    EXPECT_TRUE(writer.Flush());
    ASSERT_TRUE(writer.Write(missing, list));
    // Whether the next Write comes before or after the failure, one of the two calls says so.
    const int reports = int(!writer.Write(dir, list)) + int(!writer.Flush());
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(std::filesystem::exists(shell::ItemsFilePath(missing)));
    EXPECT_EQ(file_bytes(shell::ItemsFilePath(dir)), whole_list_text(list));
    EXPECT_FALSE(writer.WriteNow(missing, list));
    EXPECT_TRUE(writer.WriteNow(dir, list));
}

}  // namespace

namespace {

void FillServerItems(comp::TQelMemoryData& items) {
    items.SetFieldDefs({{"ID", fw::FieldType::ftString, 10},
                        {"Name", fw::FieldType::ftString, 20},
                        {"FullName", fw::FieldType::ftString, 40},
                        {"TickSize", fw::FieldType::ftFloat},
                        {"Enabled", fw::FieldType::ftBoolean}});
    items.Open();
    const struct {
        const char* id;
        const char* name;
        double tick;
        bool enabled;
    } rows[] = {{"1", "EURUSD", 0.0001, true}, {"2", "USDDEM", 0.0001, false}, {"3", "USDJPY", 0.01, true}};
    for (const auto& r : rows) {
        items.Append();
        items.FieldByName("ID").SetAsString(r.id);
        items.FieldByName("Name").SetAsString(r.name);
        items.FieldByName("FullName").SetAsString(std::string(r.name) + " pair");
        items.FieldByName("TickSize").SetAsFloat(r.tick);
        items.FieldByName("Enabled").SetAsBoolean(r.enabled);
        items.Post();
    }
}

std::vector<std::string> Names(fw::DataSet& table) {
    std::vector<std::string> names;
    for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName("Name").AsString());
    return names;
}

TEST(ServerLists, DisabledItemsGoAndOnlyTheLoginsListIsStoredForTheOptions) {
    for (const bool first_load : {true, false}) {
        SCOPED_TRACE(first_load ? "right after login" : "later");
        shell_test::ScopedRegistry registry;
        comp::TQelMemoryData items;
        FillServerItems(items);
        shell::StoreServerList(items, shell::ServerTable::Items, first_load);
        EXPECT_EQ(Names(items), (std::vector<std::string>{"EURUSD", "USDJPY"}));
        const shell::SourceOffer offer = shell::ReadSourceOffer("Kavro");
        EXPECT_EQ(offer.names,
                  first_load ? (std::vector<std::string>{"EURUSD", "USDJPY"}) : std::vector<std::string>{});
    }
}

TEST(ServerLists, TheTickSizeOfAnItemLeavesTheCursorWhereItWas) {
    comp::TQelMemoryData items;
    FillServerItems(items);
    items.First();
    items.Next();
    const struct {
        const char* name;
        double tick;
    } cases[] = {{"USDJPY", 0.01}, {"EURUSD", 0.0001}, {"GBPUSD", 0}, {"EUR", 0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(shell::ItemTickSize(items, c.name), c.tick) << c.name;
        EXPECT_EQ(items.FieldByName("Name").AsString(), "USDDEM");
    }
}

}  // namespace

// The items table keeps the server's tick as text with a point; a user's comma (a Russian
// Windows) reads it all the same, and a text of neither form is no tick.
TEST(ServerLists, ATickSizeWithAPointReadsUnderACommaToo) {
    comp::TQelMemoryData items;
    items.SetFieldDefs({{"Name", fw::FieldType::ftString, 20}, {"TickSize", fw::FieldType::ftString, 15}});
    items.Open();
    for (const auto& [name, tick] : {std::pair{"EURUSD", "0.0001"}, std::pair{"USDJPY", "0,01"}, std::pair{"ODD", "x"}}) {
        items.Append();
        items.FieldByName("Name").SetAsString(name);
        items.FieldByName("TickSize").SetAsString(tick);
        items.Post();
    }
    const fw::FormatSettings saved = fw::user_format_settings();
    fw::FormatSettings comma = saved;
    comma.decimal_separator = ',';
    fw::set_user_format_settings(comma);
    const double eurusd = shell::ItemTickSize(items, "EURUSD"), usdjpy = shell::ItemTickSize(items, "USDJPY"),
                 odd = shell::ItemTickSize(items, "ODD");
    fw::set_user_format_settings(saved);
    EXPECT_DOUBLE_EQ(eurusd, 0.0001);
    EXPECT_DOUBLE_EQ(usdjpy, 0.01);
    EXPECT_DOUBLE_EQ(odd, 0);
}

namespace {

// The main thread's queue for one test, and the boxes it answers.
struct MainLoop {
    fw::MainThreadQueue queue;
    shell_test::RecordingPresenter boxes;
    MainLoop() { fw::set_main_thread_queue(&queue); }
    ~MainLoop() { fw::set_main_thread_queue(nullptr); }
};

}  // namespace

// A worker's question is asked by the main thread's loop, and the worker goes on with its
// answer.
TEST(WorkerQuestions, TheMainThreadAsksAndTheWorkerTakesItsAnswer) {
    MainLoop loop;
    loop.boxes.answers = {fw::MessageAnswer::Retry, fw::MessageAnswer::Cancel};
    shell::WorkerQuestions questions;
    questions.Open();
    std::vector<bool> answers;
    std::thread worker([&] {
        answers.push_back(questions.AskRetryLocked("EURUSD"));
        answers.push_back(questions.AskRetryLocked("EURUSD"));
    });
    EXPECT_TRUE(loop.queue.pump_until([&] { return loop.boxes.boxes.size() == 2; }, std::chrono::minutes(1)));
    worker.join();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    ASSERT_EQ(loop.boxes.boxes.size(), 2u);
    EXPECT_EQ(loop.boxes.boxes[0].text, "Item EURUSD is locked.");
    EXPECT_EQ(loop.boxes.boxes[0].buttons, fw::MessageButtons::RetryCancel);
}

// Given up while its box is up (the worker's stop, run by the box's loop), the question's
// box is taken down: no box stays on screen answering nobody.
TEST(WorkerQuestions, ABoxGivenUpIsTakenDown) {
    MainLoop loop;
    shell::WorkerQuestions questions;
    questions.Open();
    loop.boxes.answers = {fw::MessageAnswer::Retry};
    loop.boxes.loop = {[&] { questions.Close(); }};
    bool answer = true;
    std::thread worker([&] { answer = questions.AskRetryLocked("EURUSD"); });
    EXPECT_TRUE(loop.queue.pump_until([&] { return !loop.boxes.boxes.empty(); }, std::chrono::minutes(1)));
    worker.join();
    EXPECT_FALSE(answer);
    EXPECT_EQ(loop.boxes.taken_down, 1);
    EXPECT_EQ(loop.boxes.texts(), std::vector<std::string>{"Item EURUSD is locked."});
}

// Closed while the worker waits (its stop, from inside the box's loop or before the
// question came up), the wait ends with Cancel; later questions take Cancel at once, and
// one given up before it was asked shows no box.
TEST(WorkerQuestions, ClosingEndsTheWaitWithCancel) {
    MainLoop loop;
    loop.boxes.answers = {fw::MessageAnswer::Retry};
    std::atomic<bool> posted{false};
    loop.queue.set_wake([&] { posted = true; });
    shell::WorkerQuestions questions;
    questions.Open();
    bool answer = true, asked_after = true;
    std::thread worker([&] {
        answer = questions.AskRetryLocked("GBPUSD");
        asked_after = questions.AskRetryLocked("GBPUSD");
    });
    // Not pumped: the question stays queued, its worker waiting, while the close comes.
    while (!posted) std::this_thread::yield();
    questions.Close();
    worker.join();
    EXPECT_FALSE(answer);
    EXPECT_FALSE(asked_after);
    loop.queue.run_pending();
    EXPECT_TRUE(loop.boxes.boxes.empty());
    questions.Open();
    std::thread again([&] { answer = questions.AskRetryLocked("GBPUSD"); });
    EXPECT_TRUE(loop.queue.pump_until([&] { return !loop.boxes.boxes.empty(); }, std::chrono::minutes(1)));
    again.join();
    EXPECT_TRUE(answer);
}
