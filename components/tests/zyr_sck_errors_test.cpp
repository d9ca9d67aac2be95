// TZYRSck without a server: result reports, the connection-lost decisions, sending
// without a connection, server names and parameters.
#include <gtest/gtest.h>

#include <cstring>

#include "components/reg.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/convert_error.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/sock.h"
#include "zyr_sck_session_fixture.h"

namespace {

using sckfixture::LinesMemo;

// Puts TZYRSck through its results and decisions with no ZYR server: scripted prompts stand in for
// the windows and a memo takes the log. The fixture hands both to the application, registers the
// component with it and sets the server name the expected texts contain. The tests then call entry
// points such as ProcessError, RequestDisconnect, SendPkt and DoLogin directly and read the
// outcome back from the log lines, the recorded prompts and the component's fields. Tests that
// loop over cases keep one component for the whole loop, so recorded messages or lines must be
// cleared before the next case is checked.
class OfflineTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.SetPrompts(&prompts);
        app.LogDestination = &memo;
        sck.RegisterInApplication(&app);
        // Address and port give the "srv:8000" of the expected texts. With ServerVersion empty,
        // the full name ends in a bare " v.".
        sck.ServerAddress = "srv";
        sck.ServerPortNo = 8000;
    }
    // Members are destroyed in reverse order, so the queue, the prompts and the memo must stay
    // declared before the application and the component that use them.
    fw::MainThreadQueue queue;
    comp::ScriptedPrompts prompts;
    LinesMemo memo;
    comp::TZYRApplication app{queue};
    comp::TZYRSck sck{queue};
};

// ProcessError sets the flag, stores the code, logs one line and calls OnError for each code in
// the table. Only the box depends on the code.
TEST_F(OfflineTest, ResultCodesAreLoggedAndTheOnesToActOnShown) {
    struct Case {
        int code;
        std::string message;
        bool box;
    };
    // The last four rows pin the fallbacks: 29, -1 and 10000 get the "Unhandled error" text with
    // their number, while 10061 gets the socket text and a box.
    const Case cases[] = {
        {1, "Invalid login name or password.", true},
        {2, "Account unavaliable or locked.", true},
        {3, "Server not avaliable.", false},
        {5, "Logins disabled.", true},
        {6, "Invalid software version.", true},
        {24, "Unconfirmed denied.", false},
        {28, "Connection limit exceeded.", false},
        {131, "Server not running, invalid server name or port number.", true},
        {132, "Queue is full.", false},
        {253, "Unknown error.", false},
        {255, "Server internal error.", false},
        {29, "Unhandled error: 29", false},
        {-1, "Unhandled error: -1", false},
        {10000, "Unhandled error: 10000", false},
        {10061, "Windows socket error 10061. Check server address and TCP/IP settings.", true},
    };
    std::vector<int> reported;
    sck.OnError = [&](comp::TZYRApplication* a, comp::TZYRSck* s, comp::TZYRTableDef* t, int id) {
        EXPECT_EQ(a, &app);
        EXPECT_EQ(s, &sck);
        // A result reported for the connection as a whole comes with no table.
        EXPECT_EQ(t, nullptr);
        reported.push_back(id);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        memo.lines.clear();
        prompts.messages.clear();
        sck.ProcessError(c.code);
        EXPECT_TRUE(sck.ErrorFlag);
        EXPECT_EQ(sck.LastErrorCode(), c.code);
        // Exactly one line, so a result that were logged twice would fail here.
        ASSERT_EQ(memo.lines.size(), 1u);
        EXPECT_TRUE(memo.Has("srv:8000 v. ERROR: " + c.message)) << memo.lines[0];
        ASSERT_EQ(prompts.messages.size(), c.box ? 1u : 0u);
        if (c.box) {
            // The box carries the bare message. The server name and "ERROR:" appear only in the
            // log line.
            EXPECT_EQ(prompts.messages[0].text, c.message);
            EXPECT_EQ(prompts.messages[0].icon, fw::MessageIcon::Error);
        }
        EXPECT_EQ(reported.back(), c.code);
    }
    // 0 clears the flag and reports nothing.
    memo.lines.clear();
    // Set to 0 first, so that the check below can pass only if SetLastErrorCode(0) stamps the time
    // again.
    sck.LastResultTime = 0;
    sck.SetLastErrorCode(0);
    EXPECT_FALSE(sck.ErrorFlag);
    EXPECT_GT(sck.LastResultTime, 0);
    EXPECT_TRUE(memo.lines.empty());
    // The count still equals the number of rows, so OnError ran once for each code and not for 0.
    EXPECT_EQ(reported.size(), std::size(cases));
}

// Codes 1 and 10061 both show a box in the table above, so an empty message list here is due to
// the two settings. Both results are still logged, hence two lines.
TEST_F(OfflineTest, BoxesStayAwayWhileReconnectingOrSwitchedOff) {
    sck.ReconnectDelay = 30;
    sck.ProcessError(1);
    // Back to 0, so that only NotShowMessages can hold back the second box.
    sck.ReconnectDelay = 0;
    sck.NotShowMessages = true;
    sck.ProcessError(10061);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(memo.lines.size(), 2u);
}

// RequestDisconnect's choice between the dialog, a log line and silence.
TEST_F(OfflineTest, ConnectionLossDecisions) {
    // State and delay decide together under aclAsk: state 3 opens the dialog, state 2 does so only
    // with a countdown and otherwise logs the text, and state 1 does neither.
    struct Case {
        const char* name;
        comp::TActionOnConnectionLost action;
        int state;
        int delay;
        bool hideOffline;
        std::string text;
        bool dialog;
        std::string logged;  // empty: nothing logged
    };
    const std::string lost = "Server 'srv:8000 v.' not available.";
    // The "inform, no text" row shows that an empty text is replaced by a default one built from
    // the server name. The silent row logs nothing even with a delay of 30.
    const Case cases[] = {
        {"ask, logged in", comp::aclAsk, 3, 0, false, lost, true, ""},
        {"ask, logging in with a countdown", comp::aclAsk, 2, 30, false, lost, true, ""},
        {"ask, logging in", comp::aclAsk, 2, 0, false, lost, false, lost},
        {"ask, offline", comp::aclAsk, 1, 0, false, lost, false, ""},
        {"ask, no offline button", comp::aclAsk, 3, 0, true, lost, true, ""},
        {"inform", comp::aclInform, 3, 0, false, lost, false, lost},
        {"inform, no text", comp::aclInform, 3, 0, false, "", false,
         "Server 'srv:8000 v.' is no longer availiable."},
        {"silent", comp::aclSilent, 3, 30, false, lost, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memo.lines.clear();
        prompts.disconnects.clear();
        int terminated = 0, loggedOut = 0;
        // Both counters belong to one pass of the loop, so the handlers that capture them are set
        // again for each case.
        sck.AfterTerminate = [&](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool) {
            ++terminated;
        };
        sck.AfterLogout = [&](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool) { ++loggedOut; };
        sck.ActionOCL = c.action;
        sck.State = c.state;
        sck.ReconnectDelay = c.delay;
        sck.NotShowOfflineButton = c.hideOffline;
        // Each case needs a new record, because RequestDisconnect leaves SockStruct null at the
        // end of the one before.
        sck.SockStruct = zyr_sock_new();
        // Starts as true, so a dialog that is shown without the hook running, or with the watchdog
        // still on, fails the check below.
        bool watchdogWhileShown = true;
        prompts.whileDisconnectShown = [&](comp::TZYRSck& s, const comp::TDisconnectRequest&) {
            watchdogWhileShown = s.WatchdogEnabled;
            EXPECT_TRUE(s.DisconnectFormShown);
        };
        EXPECT_FALSE(sck.RequestDisconnect(c.text));
        ASSERT_EQ(prompts.disconnects.size(), c.dialog ? 1u : 0u);
        if (c.dialog) {
            // The dialog gets the caller's text unchanged and the reconnect delay as its
            // countdown, so the second row must show 30.
            EXPECT_EQ(prompts.disconnects[0].Message, c.text);
            EXPECT_EQ(prompts.disconnects[0].Countdown, c.delay);
            EXPECT_EQ(prompts.disconnects[0].ShowOfflineButton, !c.hideOffline);
            EXPECT_FALSE(watchdogWhileShown);
        }
        // The watchdog is off only while the dialog is open. If it stayed off afterwards, the
        // component would be left without it for the next connection.
        EXPECT_TRUE(sck.WatchdogEnabled);
        EXPECT_FALSE(sck.DisconnectFormShown);
        // A row without a log text demands an empty memo, not just the absence of one particular
        // line.
        if (c.logged.empty())
            EXPECT_TRUE(memo.lines.empty());
        else
            EXPECT_TRUE(memo.Has(c.logged));
        // Every path here ends as "&Close all".
        EXPECT_EQ(terminated, 1);
        EXPECT_EQ(loggedOut, 1);
        EXPECT_EQ(sck.State, 0);
        EXPECT_EQ(sck.SockStruct, nullptr);
    }
}

// Only the application's clock moves here, and FOnTimer is called by hand, so five minutes of
// silence are tested without waiting for them.
TEST_F(OfflineTest, LoginStuckWithoutAnswerIsDeclaredLost) {
    // Times count in days, so a number of seconds is divided by 86400 before it is added.
    fw::DateTime now = 46000.0;
    app.Clock = [&] { return now; };
    sck.ActionOCL = comp::aclInform;
    sck.State = 2;
    // A peer that accepts the connection and never answers.
    int listener = net_listen("127.0.0.1", 0, 1);
    // Port 0 lets the system choose a free port, and net_local_port reads back which one it was.
    ASSERT_NE(listener, -1);
    sck.SockStruct = zyr_sock_connect("127.0.0.1", uint16_t(net_local_port(listener)));
    // The connect status goes in before the clock moves. ErrorFlag must be clear, or the test
    // would be about a failed connection instead of a silent one.
    sck.ProcessError(zyr_sock_status(sck.SockStruct));
    ASSERT_FALSE(sck.ErrorFlag);
    // At 299 seconds the login must still be waiting in state 2. Two more seconds make 301, which
    // is past the limit, so the limit lies between the two.
    now += 299.0 / 86400;
    sck.FOnTimer();
    EXPECT_EQ(sck.State, 2);
    now += 2.0 / 86400;
    sck.FOnTimer();
    EXPECT_EQ(sck.State, 0);
    // aclInform turns the loss into a log line, so no dialog needs an answer here.
    EXPECT_TRUE(memo.Has("Server 'srv:8000 v.' not responding (timeout)."));
    EXPECT_EQ(sck.SockStruct, nullptr);
    net_close(listener);
}

TEST_F(OfflineTest, SendingWithoutAConnection) {
    EXPECT_EQ(sck.SendPkt(nullptr, zyr_new_gettables(5)), ZYRERR_SESSIONLOST);
    // With both arguments null the result is ZYRERR_LOWMEMORY, so a null packet is reported ahead
    // of a null connection.
    EXPECT_EQ(sck.SendPkt(nullptr, nullptr), ZYRERR_LOWMEMORY);
    // A record that never connected: refused, and the packet is freed all the same.
    ZYRSock* record = zyr_sock_new();
    sck.AlwaysConfirmed = true;
    // A forced number serves for one send: SendPkt puts ForcedSeq back to 0 even when the send is
    // refused.
    sck.ForcedSeq = comp::kAutomaticSeq;
    ZYRPacket* p = zyr_new_getoptions(77, 0);
    // Read before the call, because SendPkt frees the packet and p must not be touched afterwards.
    uint32_t length = p->total_length;
    EXPECT_EQ(sck.SendPkt(record, p), ZYRERR_SESSIONLOST);
    EXPECT_EQ(sck.ForcedSeq, 0);
    // The refused packet is counted all the same, while the two calls without a record added
    // nothing to the total.
    EXPECT_EQ(sck.BytesSent, length);
    ASSERT_EQ(sck.LastSentLength, int(length));
    // The copy keeps the caller's number and the order bit beside the confirmed bit.
    EXPECT_EQ(sck.LastSentPacket[0], ZYR_PKT_FLAG_ORDER | ZYR_PKT_FLAG_CONFIRMED);
    // The sequence number lies in bytes 2 and 3 of the packet. memcpy reads it without asking for
    // an aligned address.
    int16_t seq;
    std::memcpy(&seq, sck.LastSentPacket.data() + 2, 2);
    EXPECT_EQ(seq, 77);
    // SendPkt frees the packet but not the record, which never became the component's SockStruct,
    // so the test closes it.
    zyr_sock_close(record, 0);
}

TEST_F(OfflineTest, LogoutWithoutAConnectionDoesNothing) {
    int events = 0;
    // The comma expression counts the event and then returns true, so the handler itself does not
    // veto the logout.
    sck.BeforeLogout = [&](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int) { return ++events, true; };
    sck.AfterLogout = [&](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool) { ++events; };
    // With nothing to log out from, the call succeeds and raises neither the before nor the after
    // event.
    EXPECT_TRUE(sck.Logout(true, true, true, true));
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(OfflineTest, ServerNames) {
    struct Case {
        std::string caption, version, remark, full, withoutVersion;
    };
    // A caption takes the place of version and remark in the full name, as in "srv:8000 (Main)".
    // The name without version ignores the caption and keeps the remark.
    const Case cases[] = {
        {"", "", "", "srv:8000 v.", "srv:8000"},
        {"", "3.2.5", "backup", "srv:8000 v.3.2.5 backup", "srv:8000 backup"},
        {"Main", "3.2.5", "backup", "srv:8000 (Main)", "srv:8000 backup"},
    };
    for (const Case& c : cases) {
        sck.Caption = c.caption;
        sck.ServerVersion = c.version;
        sck.ServerRemark = c.remark;
        EXPECT_EQ(sck.GetFullServerName(), c.full);
        EXPECT_EQ(sck.GetServerNameWithoutVersion(), c.withoutVersion);
    }
    sck.ServerAddress.clear();
    // Without an address the full name is empty, although caption, version and remark are still
    // set from the last row.
    EXPECT_EQ(sck.GetFullServerName(), "");

    sck.SetServerName("quotes.example:9001");
    EXPECT_EQ(sck.ServerAddress, "quotes.example");
    EXPECT_EQ(sck.ServerPortNo, 9001);
    sck.SetServerName("other:x");
    EXPECT_EQ(sck.ServerAddress, "other");
    // A port that is not a number still lets the new address in, but the old port 9001 stays and a
    // box names the whole text.
    EXPECT_EQ(sck.ServerPortNo, 9001);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Invalid server: 'other:x'");

    // Leading blanks and letter case do not matter, but the tag has to come first in the text.
    EXPECT_TRUE(comp::TZYRSck::IsHtml("  <HTML><body>"));
    EXPECT_FALSE(comp::TZYRSck::IsHtml("text <html>"));
}

// A login form that lets a server text without a usable port through gets the dialog's
// answer: the box, its controls back, and nothing of the connection changed.
TEST_F(OfflineTest, ALoginFromAFormWithoutAUsablePortStopsWithTheDialogsMessage) {
    // Login(true) only opens the form. The attempt itself starts with DoLogin(true), which reads
    // the form's fields.
    sck.Login(true);
    ASSERT_EQ(prompts.loginForms.size(), 1u);
    comp::ScriptedLoginForm& form = *prompts.loginForms[0];
    for (const char* text : {"127.0.0.1::81", "  srv: 8000 backup", "srv:x", ""}) {
        prompts.messages.clear();
        form.server = text;
        // Disabled beforehand, so that finding the controls enabled below proves that DoLogin gave
        // them back.
        form.DisableLoginControls();
        bool started = true;
        EXPECT_NO_THROW(started = sck.DoLogin(true)) << text;
        EXPECT_FALSE(started) << text;
        ASSERT_EQ(prompts.messages.size(), 1u) << text;
        // The message names only one blank-separated token of the input, so a remark such as
        // "backup" stays out of it.
        EXPECT_EQ(prompts.messages[0].text, "Invalid port in address '" + comp::GetToken(1, text, ' ') + "'.");
        EXPECT_EQ(prompts.messages[0].icon, fw::MessageIcon::Error);
        EXPECT_TRUE(form.controlsEnabled) << text;
        EXPECT_EQ(sck.ServerAddress, "srv");
        EXPECT_EQ(sck.ServerPortNo, 8000);
        EXPECT_EQ(sck.State, 0);
    }
}

// A server parameter that does not convert stops the login the same way, with the
// conversion's message, and nothing of the connection or the identity changed.
TEST_F(OfflineTest, ALoginWhoseServerParameterDoesNotConvertStopsWithItsMessage) {
    sck.Login(true);
    ASSERT_EQ(prompts.loginForms.size(), 1u);
    comp::ScriptedLoginForm& form = *prompts.loginForms[0];
    // In the second row a valid /a:3 stands before the bad /L:high. The code must still be 7
    // afterwards, so nothing may be applied until all parameters have been checked.
    app.AppCode = 7;
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"srv2:9000 /A:x", "'x' is not a valid integer value."},
        {"srv2:9000 backup /a:3 /L:high", "'high' is not a valid integer value."},
    };
    for (const Case& c : cases) {
        prompts.messages.clear();
        form.server = c.text;
        form.DisableLoginControls();
        bool started = true;
        EXPECT_NO_THROW(started = sck.DoLogin(true)) << c.text;
        EXPECT_FALSE(started) << c.text;
        ASSERT_EQ(prompts.messages.size(), 1u) << c.text;
        EXPECT_EQ(prompts.messages[0].text, c.message);
        EXPECT_EQ(prompts.messages[0].icon, fw::MessageIcon::Error);
        EXPECT_TRUE(form.controlsEnabled) << c.text;
        // "srv2:9000" is a usable address in both rows, yet it must not be taken over when a
        // parameter behind it fails.
        EXPECT_EQ(sck.ServerAddress, "srv");
        EXPECT_EQ(sck.ServerPortNo, 8000);
        EXPECT_EQ(app.AppCode, 7);
        EXPECT_EQ(sck.State, 0);
    }
    // /v takes text and /x is not a known parameter, so neither "x.y" nor "q" counts as a failed
    // conversion. An empty result means no error.
    EXPECT_EQ(comp::TZYRSck::ParameterError("backup /a:12 /L:3 /v:x.y /x:q"), "");
}

TEST_F(OfflineTest, ServerParametersSetTheApplicationsIdentity) {
    // Letter case and double blanks are accepted. "a:1" lacks the slash and "/A5" the colon, so
    // both are passed over and the code stays 12 instead of becoming 1 or 5.
    sck.AnalyzeParameters("backup /a:12  /L:3 /v:2.5.1 /x:9 a:1 /A5");
    EXPECT_EQ(app.AppCode, 12);
    EXPECT_EQ(app.AccessLevel, 3);
    EXPECT_EQ(app.GetAppVersion(), "2.5.1");
    // Called directly, a bad number throws. In DoLogin the same kind of mistake ends as a message
    // box.
    EXPECT_THROW(sck.AnalyzeParameters("/A:twelve"), fw::ConvertError);
}

TEST(ConnectionLostDialog, CountdownAndButtons) {
    comp::DisconnectCountdown countdown(30);
    std::vector<std::string> captions;
    for (;;) {
        auto step = countdown.Tick();
        captions.push_back(step.Caption);
        if (step.Reconnect) break;
        // Stops the loop if the countdown never asks to reconnect.
        ASSERT_LT(captions.size(), 40u);
    }
    // Tick reports the seconds before it takes one off, and the step that shows 0 is the one that
    // reconnects, so 30 down to 0 makes 31 captions.
    ASSERT_EQ(captions.size(), 31u);
    EXPECT_EQ(captions.front(), "Recoonecting in 30 sec.");
    EXPECT_EQ(captions.back(), "Recoonecting in 0 sec.");

    auto all = comp::DisconnectButtonLayout(true);
    EXPECT_EQ(all.CloseX, 24);
    EXPECT_EQ(all.WorkX, 104);
    EXPECT_EQ(all.ReconnectX, 184);
    auto two = comp::DisconnectButtonLayout(false);
    EXPECT_EQ(two.CloseX, 56);
    // -1 marks the button that is left out. The other two move inwards to 56 and 152 instead of
    // keeping their places.
    EXPECT_EQ(two.WorkX, -1);
    EXPECT_EQ(two.ReconnectX, 152);
}

}  // namespace
