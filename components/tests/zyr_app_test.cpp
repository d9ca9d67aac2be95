// TZYRApplication: version texts, log lines in the window and the file, the list of
// connections, the new-message beep and the periodic pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/testing/box_recorder.h"
#include "fw/text_forms.h"
#include "scripted_prompts.h"
#include "zyr/sock.h"

namespace {

class LinesMemo : public comp::TZYRLogMemo {
public:
    bool Visible() const override { return visible; }
    int LineCount() const override { return int(lines.size()); }
    void DeleteLine(int i) override { lines.erase(lines.begin() + i); }
    void InsertLine(int i, const std::string& t) override { lines.insert(lines.begin() + i, t); }
    void SetSelection(int start, int length) override { selection = {start, length}; }
    std::vector<std::string> lines;
    std::pair<int, int> selection{-1, -1};
    bool visible = true;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.SetPrompts(&prompts);
        // A fixed clock gives each log line the same stamp, so whole lines can be compared.
        app.Clock = [] { return fw::EncodeDate(2026, 3, 9) + fw::EncodeTime(14, 5, 6); };
    }
    std::string Stamp() { return "[" + app.LogTimeText(app.Clock()) + "] "; }
    // The order of the members matters: the application is given the queue and a pointer to the
    // prompts, and being declared last it is destroyed before both.
    fw::MainThreadQueue queue;
    comp::ScriptedPrompts prompts;
    comp::TZYRApplication app{queue};
};

TEST_F(AppTest, VersionTexts) {
    struct Case {
        std::string text, version;
    };
    const Case cases[] = {{"5", "5.0.0"},     {"1.2", "1.2.0"},       {"1.2.3", "1.2.3"},
                          {"1.2.3.4", "1.2.4"}, {"1..2", "1.2.0"},    {"300.1.1", "44.1.1"}};
    for (const Case& c : cases) {
        app.SetAppVersion(c.text);
        EXPECT_EQ(app.GetAppVersion(), c.version) << c.text;
    }
    EXPECT_TRUE(prompts.messages.empty());
    // The version is 44.1.1 at this point from the last case. The bad middle part raises a
    // message, but the first part is still taken over.
    app.SetAppVersion("7.x.1");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Invalid software version 7.x.1");
    EXPECT_EQ(app.GetAppVersion(), "7.1.1");
}

TEST_F(AppTest, VersionComesFromTheProgramFileWhileUnset) {
    int reads = 0;
    app.ProgramVersionReader = [&] {
        ++reads;
        return std::string("3.0.1.17");
    };
    EXPECT_EQ(app.GetAppVersion(), "3.0.17");
    EXPECT_EQ(app.GetAppVersion(), "3.0.17");
    // The second call must use the version kept from the first, without reading the program file
    // again.
    EXPECT_EQ(reads, 1);
}

TEST_F(AppTest, LogWindowKeepsTheNewestLinesFirst) {
    LinesMemo memo;
    for (int k = 0; k < 150; ++k) memo.lines.push_back("old " + std::to_string(k));
    app.LogDestination = &memo;
    app.WriteToLog(nullptr, "hello");
    // The 150 old lines are cut to 100 and the new one is put on top, which makes 101.
    ASSERT_EQ(memo.lines.size(), 101u);
    EXPECT_EQ(memo.lines[0], Stamp() + "hello");
    EXPECT_EQ(memo.lines[1], "old 0");
    EXPECT_EQ(memo.selection, std::make_pair(0, 0));

    comp::TZYRSck sck(queue);
    sck.ServerAddress = "srv";
    sck.ServerPortNo = 80;
    app.WriteToLog(&sck, "text");
    EXPECT_EQ(memo.lines[0], Stamp() + "srv:80 v. text");

    // Lines written while the window is hidden are not added to it, so the top line stays the
    // same.
    memo.visible = false;
    app.WriteToLog(nullptr, "hidden");
    EXPECT_EQ(memo.lines[0], Stamp() + "srv:80 v. text");
}

TEST_F(AppTest, LogFileGetsEachLine) {
    const std::string path = "zyr_app_test.message.log";
    // Removes what an earlier, broken-off run may have left, since lines are added to the end of
    // the file.
    std::remove(path.c_str());
    app.LogFileName = path;
    app.WriteToLog(nullptr, "not yet");
    app.LogToFile = true;
    app.WriteToLog(nullptr, "one");
    app.WriteToFile(nullptr, "two");
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "not yet" is missing because file logging was still off. WriteToFile puts one more space
    // after the stamp than WriteToLog does.
    EXPECT_EQ(text, Stamp() + "one\n" + Stamp() + " two\n");
    std::remove(path.c_str());
    // A file that cannot be opened is passed over.
    app.LogFileName = "no/such/folder/message.log";
    app.WriteToLog(nullptr, "lost");
}

TEST_F(AppTest, FindSocketSeesOnlyConnectingOrLoggedInConnections) {
    comp::TZYRSck a(queue), b(queue);
    for (comp::TZYRSck* s : {&a, &b}) {
        s->RegisterInApplication(&app);
        s->ServerAddress = "srv";
        s->ServerPortNo = 8000;
    }
    EXPECT_EQ(app.Connections.size(), 2u);
    // Both connections have the same address, so only the state decides: 1 is passed over, while 2
    // and 3 are found.
    a.State = 1;
    b.State = 2;
    EXPECT_EQ(app.FindSocket("srv", "8000"), &b);
    a.State = 3;
    EXPECT_EQ(app.FindSocket("srv", "8000"), &a);
    EXPECT_EQ(app.FindSocket("srv", "8001"), nullptr);
    EXPECT_EQ(app.FindSocket("SRV", "8000"), nullptr);
    EXPECT_EQ(app.FindSocket("srv", "port"), nullptr);
    // The states were set by hand with no socket behind them, so they return to 0 before the
    // destructors run.
    a.State = b.State = 0;
}

TEST_F(AppTest, ConnectionLeavesTheListWhenDestroyed) {
    {
        // The inner scope destroys the connection while the application is still alive, which is
        // the order under test.
        comp::TZYRSck s(queue);
        s.RegisterInApplication(&app);
        EXPECT_EQ(app.Connections.size(), 1u);
    }
    EXPECT_TRUE(app.Connections.empty());
}

TEST_F(AppTest, CloseAllServersLogsEveryOneOutAndEmptiesTheList) {
    comp::TZYRSck a(queue), b(queue);
    a.RegisterInApplication(&app);
    b.RegisterInApplication(&app);
    std::vector<comp::TZYRSck*> logged_out;
    for (comp::TZYRSck* s : {&a, &b}) {
        s->State = 1;
        // Unlike in the search test, each connection gets a real socket structure, so that the
        // logout has something to work on.
        s->SockStruct = zyr_sock_new();
        s->AfterLogout = [&logged_out](comp::TZYRApplication*, comp::TZYRSck* sck, comp::TZYRTableDef*, int, bool) {
            logged_out.push_back(sck);
        };
    }
    app.CloseAllServers();
    EXPECT_EQ(logged_out, (std::vector<comp::TZYRSck*>{&b, &a})) << "from the last to the first";
    EXPECT_TRUE(app.Connections.empty());
}

TEST_F(AppTest, ANewMessageBeepsOnlyWhenAsked) {
    fw::testing::BoxRecorder boxes;
    app.NewMessageReceived();
    EXPECT_EQ(boxes.beeps, 0);
    app.BeepOnMessage = true;
    app.NewMessageReceived();
    EXPECT_EQ(boxes.beeps, 1);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(AppTest, NewMessagesWaitUntilEnabled) {
    int notices = 0;
    app.OnNewMessage = [&](comp::TZYRApplication& sender) {
        EXPECT_EQ(&sender, &app);
        ++notices;
    };
    app.NewMessageReceived();
    EXPECT_EQ(notices, 1);
    // While the application is not enabled, a pass leaves the flag set, so the message is kept for
    // a later pass rather than lost.
    app.ProcessCmd();
    EXPECT_TRUE(app.NewMessage);
    app.Enabled = true;
    app.ProcessCmd();
    EXPECT_FALSE(app.NewMessage);
    // The pass must also release its busy mark when it ends.
    EXPECT_FALSE(app.Worker.Busy);
}

TEST_F(AppTest, PeriodicPassRunsOnTheMainThread) {
    app.NewMessage = true;
    app.Enabled = true;
    // Nothing here calls ProcessCmd directly: pumping the queue has to bring the pass about by
    // itself. The 20 seconds are an upper limit, and the wait ends as soon as the flag is cleared.
    ASSERT_TRUE(queue.pump_until([&] { return !app.NewMessage; }, std::chrono::seconds(20)));
}

}  // namespace
