// The connection-lost dialog and the log memo under the real Win32 API.
#include "components/win32/zyr_prompts_win32.h"

#include <gtest/gtest.h>

#include "fw/testing/win32/in_process.h"

#include <functional>

#include "components/zyr_sck.h"
#include "fw/win32/app.h"
#include "zyr/sock.h"

using namespace comp::win32;
using namespace fw::win32;

namespace {

using fw::testing::win32::later;

int x_of(const Window& w) { return int(w.bounds().left); }

}  // namespace

TEST(FrmDisconnect, ButtonsEndTheDialogWithTheirAnswers) {
    struct Case {
        const char* name;
        std::function<void(TFrmDisconnect&)> act;
        comp::TDisconnectAnswer answer;
    };
    const Case cases[] = {
        {"close all", [](TFrmDisconnect& f) { f.BtnClose.click(); }, comp::TDisconnectAnswer::CloseAll},
        {"work offline", [](TFrmDisconnect& f) { f.BtnWork.click(); }, comp::TDisconnectAnswer::WorkOffline},
        {"reconnect", [](TFrmDisconnect& f) { f.BtnReconnect.click(); }, comp::TDisconnectAnswer::Reconnect},
    };
    for (const Case& c : cases) {
        TFrmDisconnect form({"Server 'srv:8000 v.3.1.0' not available.", true, 0});
        EXPECT_EQ(form.text(), "Error");
        EXPECT_EQ(form.LblMessage.text(), "Server 'srv:8000 v.3.1.0' not available.");
        EXPECT_FALSE(form.TimerEnabled());
        // Without a system menu the caption has no close box, which leaves the user the dialog's
        // buttons.
        EXPECT_EQ(GetWindowLongPtrW(form.hwnd(), GWL_STYLE) & WS_SYSMENU, 0);
        // Queued before Execute, which does not return until the dialog is answered, so the click
        // has to run from inside it. The captured references stay valid because Execute returns
        // within the same pass of the loop.
        later([&] { c.act(form); });
        EXPECT_EQ(form.Execute(nullptr), c.answer) << c.name;
    }
}

// Three buttons stand 80 apart, at 24, 104 and 184; two stand 96 apart, at 56 and 152. The outer
// left edges average 104 either way, so the row keeps its middle.
TEST(FrmDisconnect, HiddenOfflineButtonPullsTheOthersTogether) {
    TFrmDisconnect all({"lost", true, 0});
    EXPECT_EQ(x_of(all.BtnClose), 24);
    EXPECT_EQ(x_of(all.BtnWork), 104);
    EXPECT_EQ(x_of(all.BtnReconnect), 184);
    TFrmDisconnect two({"lost", false, 0});
    EXPECT_FALSE(IsWindowVisible(two.BtnWork.hwnd()));
    EXPECT_EQ(x_of(two.BtnClose), 56);
    EXPECT_EQ(x_of(two.BtnReconnect), 152);
}

TEST(FrmDisconnect, CountdownReconnectsWhenItRunsOut) {
    TFrmDisconnect form({"lost", true, 2});
    EXPECT_TRUE(form.TimerEnabled());
    std::vector<std::string> captions;
    later([&] {
        // The ticks are called by hand instead of waited for. A count of 2 takes three of them:
        // the captions show 2, 1 and 0, and the dialog then ends with Reconnect.
        for (int k = 0; k < 3; ++k) {
            form.ReconnectTimerTimer();
            captions.push_back(form.text());
        }
    });
    EXPECT_EQ(form.Execute(nullptr), comp::TDisconnectAnswer::Reconnect);
    EXPECT_EQ(captions, (std::vector<std::string>{"Recoonecting in 2 sec.", "Recoonecting in 1 sec.",
                                                  "Recoonecting in 0 sec."}));
    EXPECT_FALSE(form.TimerEnabled());
}

TEST(ZYRWin32Prompts, ConnectionLossShowsTheDialogAndGoesOffline) {
    fw::MainThreadQueue queue;
    TWin32Prompts prompts;
    comp::TZYRApplication app(queue);
    app.SetPrompts(&prompts);
    comp::TZYRSck sck(queue);
    sck.RegisterInApplication(&app);
    sck.ServerAddress = "srv";
    sck.ServerPortNo = 8000;
    sck.State = 3;
    sck.SockStruct = zyr_sock_new();
    // The dialog is created inside RequestDisconnect, so the test has no object for it and finds
    // the window by its class name.
    later([] {
        HWND dialog = FindWindowW(L"TFrmDisconnect", nullptr);
        ASSERT_NE(dialog, nullptr);
        // The dialog's "&Work offline" button (on one of its panels), clicked as the user does.
        HWND work = nullptr;
        // FindWindowExW searches direct children only, so each child of the dialog is searched in
        // turn; passing the last panel goes on with its next sibling.
        for (HWND panel = FindWindowExW(dialog, nullptr, nullptr, nullptr); panel && !work;
             panel = FindWindowExW(dialog, panel, nullptr, nullptr))
            work = FindWindowExW(panel, nullptr, L"Button", L"&Work offline");
        ASSERT_NE(work, nullptr);
        SendMessageW(work, BM_CLICK, 0, 0);
    });
    EXPECT_FALSE(sck.RequestDisconnect("Server 'srv:8000 v.' not available."));
    EXPECT_EQ(sck.State, 1);
    EXPECT_EQ(sck.SockStruct, nullptr);
}

// A shown form holding a log memo's edit of that width (wrapping: as the main window's
// log, whose lines do not scroll sideways).
struct LogMemoHost : Form {
    LogMemoHost(int width, bool wraps) {
        FormSpec spec;
        spec.class_name = L"LogMemoHost";
        create_form(spec);
        Edit::Options options;
        options.multi_line = true;
        // A multi-line edit without horizontal auto-scroll breaks long lines at its width.
        options.auto_hscroll = !wraps;
        edit.create(hwnd(), 0, 0, width, 100, options);
        show_form();
    }
    // Members are destroyed after this body, so the window goes while the edit object behind its
    // child still exists.
    ~LogMemoHost() override { destroy(); }
    Edit edit;
};

TEST(ZYRWin32LogMemo, NewestLineFirstAndTheOldestCut) {
    LogMemoHost host(200, false);
    Edit& edit = host.edit;
    TZYRWin32LogMemo memo(edit);
    EXPECT_TRUE(memo.Visible());
    EXPECT_EQ(memo.LineCount(), 0);
    for (int k = 0; k < 4; ++k) memo.InsertLine(0, "line " + std::to_string(k));
    EXPECT_EQ(memo.LineCount(), 4);
    EXPECT_EQ(edit.text(), "line 3\r\nline 2\r\nline 1\r\nline 0");
    // The last line has no break after it, so the break before it has to go too, or an empty line
    // would remain.
    memo.DeleteLine(3);
    EXPECT_EQ(edit.text(), "line 3\r\nline 2\r\nline 1");
    memo.DeleteLine(0);
    EXPECT_EQ(edit.text(), "line 2\r\nline 1");
    memo.SetSelection(0, 0);
    EXPECT_EQ(edit.selection_start(), 0);
}

// A memo narrower than its lines wraps each into several rows: the log still keeps its
// newest hundred lines, each whole.
TEST(ZYRWin32LogMemo, ANarrowMemoKeepsTheNewestHundredLinesWhole) {
    LogMemoHost host(150, true);
    Edit& edit = host.edit;
    TZYRWin32LogMemo memo(edit);
    fw::MainThreadQueue queue;
    comp::TZYRApplication app(queue);
    app.LogDestination = &memo;
    const auto line = [](int k) { return "line " + std::to_string(k) + " of the pass, longer than the memo is wide"; };
    for (int k = 0; k < 120; ++k) app.WriteToLog(nullptr, line(k));
    // EM_GETLINECOUNT counts wrapped rows, not lines: with the 101 lines kept, only wrapping can
    // bring it above 150.
    ASSERT_GT(SendMessageW(edit.hwnd(), EM_GETLINECOUNT, 0, 0), 150) << "the memo does not wrap its lines";
    const std::string text = edit.text();
    std::vector<std::string> kept;
    // The last piece has no break and ends with the text; the position then becomes size + 2,
    // which ends the loop.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        kept.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(kept.size(), 101u);  // trimmed to a hundred before each new line
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::string want = line(119 - int(i));
        // For a shorter entry the subtraction below would wrap around and substr would throw.
        ASSERT_GE(kept[i].size(), want.size()) << kept[i];
        EXPECT_EQ(kept[i].substr(kept[i].size() - want.size()), want) << i;
    }
}
