#include "stub/tazrin.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using stub::DorvMessage;
using stub::SendOutcome;

// Records what the stub does; answers sends from a script.
struct RecordingHost : stub::StubHost {
    bool dorv_running = false;
    std::string home;
    bool start_succeeds = true;
    std::deque<SendOutcome> answers;

    std::vector<std::string> started, log;
    std::vector<std::pair<DorvMessage, int>> sent;

    bool DorvRunning() override { return dorv_running; }
    std::string ReadHome() override { return home; }
    bool StartProgram(const std::string& command_line) override {
        started.push_back(command_line);
        return start_succeeds;
    }
    SendOutcome SendToDorv(DorvMessage message, int timeout_ms) override {
        sent.emplace_back(message, timeout_ms);
        if (answers.empty()) return SendOutcome::Handled;
        const SendOutcome outcome = answers.front();
        answers.pop_front();
        return outcome;
    }
    void Log(const std::string& line) override { log.push_back(line); }
};

TEST(DorvCommandLine, NamesDorvExeOfTheFolderInQuotes) {
    struct Case {
        const char* home;
        const char* command;
    } cases[] = {
        {"C:\\Prog", "\"C:\\Prog\\Dorv.exe\""},
        {"C:\\Prog\\", "\"C:\\Prog\\Dorv.exe\""},
        {"C:\\Program Files\\Kavro", "\"C:\\Program Files\\Kavro\\Dorv.exe\""},
        // A folder whose name looks like a program with arguments still names Dorv.exe.
        {"C:\\Tools.exe dir", "\"C:\\Tools.exe dir\\Dorv.exe\""},
        {"\\\\server\\share\\", "\"\\\\server\\share\\Dorv.exe\""},
        {"", ""},
        // A quote would end the program's name inside the quotes.
        {"C:\\x\" C:\\evil.exe \"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(stub::DorvCommandLine(c.home), c.command) << c.home;
}

TEST(TazrinStart, StartsDorvOnlyWhenItDoesNotRunAndAFolderIsSet) {
    struct Case {
        bool dorv_running;
        const char* home;
        bool start_succeeds;
        std::vector<std::string> started;
        size_t log_lines;
    } cases[] = {
        {false, "C:\\Prog", true, {"\"C:\\Prog\\Dorv.exe\""}, 0},
        {true, "C:\\Prog", true, {}, 0},     // a running Dorv is not touched
        {false, "", true, {}, 0},            // no folder: the stub runs alone
        {false, "C:\\Gone", false, {"\"C:\\Gone\\Dorv.exe\""}, 1},  // the failure is logged
        {false, "C:\\a\"b", true, {}, 1},    // not a path: logged, nothing started
    };
    for (const Case& c : cases) {
        RecordingHost host;
        host.dorv_running = c.dorv_running;
        host.home = c.home;
        host.start_succeeds = c.start_succeeds;
        stub::TazrinStub tazrin(host);
        tazrin.Start();
        EXPECT_EQ(host.started, c.started) << c.home;
        EXPECT_EQ(host.log.size(), c.log_lines) << c.home;
        EXPECT_TRUE(host.sent.empty());
    }
}

TEST(TazrinClose, AnnouncesThenClosesDorvEachWithItsTimeOut) {
    RecordingHost host;
    host.dorv_running = true;
    stub::TazrinStub tazrin(host);
    tazrin.CloseQuery();
    const std::vector<std::pair<DorvMessage, int>> expected = {
        {DorvMessage::DisableAutoClose, stub::kDisableAutoCloseTimeoutMs}, {DorvMessage::Close, stub::kCloseTimeoutMs}};
    EXPECT_EQ(host.sent, expected);
    EXPECT_TRUE(host.log.empty());
}

TEST(TazrinClose, SendsNothingWhenDorvClosesFirstOrIsNotRunning) {
    for (bool dorv_closing_first : {true, false}) {
        RecordingHost host;
        host.dorv_running = dorv_closing_first;
        stub::TazrinStub tazrin(host);
        if (dorv_closing_first) tazrin.DisableAutoCloseReceived();
        tazrin.CloseQuery();
        EXPECT_TRUE(host.sent.empty()) << dorv_closing_first;
        EXPECT_TRUE(host.log.empty());
    }
}

TEST(TazrinClose, AnUnansweredSendIsLoggedAndTheStubStillCloses) {
    struct Case {
        std::deque<SendOutcome> answers;
        size_t sends, log_lines;
    } cases[] = {
        // A hung Dorv: without the announcement it is not told to close (it would ask).
        {{SendOutcome::TimedOut}, 1, 1},
        {{SendOutcome::Failed}, 1, 1},
        // Dorv went away between the look and the send: nothing to report.
        {{SendOutcome::NoWindow}, 1, 0},
        // Dorv took the announcement but its close takes too long: the stub does not wait.
        {{SendOutcome::Handled, SendOutcome::TimedOut}, 2, 1},
        {{SendOutcome::Handled, SendOutcome::NoWindow}, 2, 0},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        host.dorv_running = true;
        host.answers = c.answers;
        stub::TazrinStub tazrin(host);
        tazrin.CloseQuery();
        EXPECT_EQ(host.sent.size(), c.sends);
        EXPECT_EQ(host.log.size(), c.log_lines);
    }
}

}  // namespace
