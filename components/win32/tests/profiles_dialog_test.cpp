// The profiles dialog against the in-process test server and its table model: opened by
// the login or later, its buttons, the rename dialog and the input boxes answered by
// messages from inside their modal loops.
#include "components/win32/profiles_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/win32/table_views.h"
#include "components/zyr_app.h"
#include "fw/main_thread.h"
#include "fw/testing/win32/in_process.h"
#include "fw/win32/app.h"
#include "fw/win32/input_box.h"
#include "zyr/crypto.h"
#include "../../tests/scripted_prompts.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"
#include "../../tests/server_session.h"

using namespace comp::win32;
using namespace std::chrono_literals;
using fw::win32::InputQueryForm;
using Names = std::vector<std::string>;

namespace {

using fw::testing::win32::click;
using fw::testing::win32::open_window;
using fw::testing::win32::when_open;

// What an input box showed, and how it was answered.
struct BoxAnswer {
    // cancel and text say how to answer, and come first so that {false, "Day"} sets just these
    // two. The other fields are filled in when the box opens, and asked stays false if it never
    // does.
    bool cancel = false;
    std::string text;
    bool asked = false;
    std::string caption, prompt, shown;
};
// Has to be called before the click that opens the box, because that click may not return until
// the box is answered. The answer is held by reference and must outlive the wait.
void answer_input_box(BoxAnswer& answer) {
    when_open<InputQueryForm>(fw::win32::kInputBoxClass, [&answer](InputQueryForm& box) {
        answer.asked = true;
        answer.caption = box.text();
        answer.prompt = box.Prompt.text();
        answer.shown = box.Value.text();
        // The text is typed even when Cancel follows, so a cancelled case also shows that typed
        // text is dropped.
        box.Value.set_text(answer.text);
        click(answer.cancel ? box.BtnCancel : box.BtnOk);
    });
}

// A logged-out connection to a server model with one table, two profiles and a common options
// text. The hooks record closes, table requests and errors for the tests to compare.
class ProfilesDialog : public sessiontest::ModelSession {
protected:
    void SetUp() override {
        ModelSession::SetUp();
        zyrtest::ModelTable quotes;
        quotes.id = 7;
        quotes.table_class = "UserQuotes";
        quotes.name = "Quotes";
        quotes.caption = "Quotes";
        zyrtest::ModelColumn name;
        name.name = "Name";
        quotes.columns = {name};
        quotes.records[1] = {"EURUSD"};
        // The model is filled before Connect, so the first login already finds the table and the
        // profiles.
        model.add_table(quotes);
        model.set_profiles({"Main", "Night"});
        model.set_common_options("depth=10");

        ASSERT_TRUE(Connect("Software\\DorvTests\\profiles_dialog_test"));
        sck->PacketLogFile = "profiles_dialog_test.packet.log";
        views = std::make_unique<TableViewsWin32>(*sck);
        // The connection gets a plain pointer; the fixture keeps ownership and has to release the
        // views first.
        sck->Views = views.get();
        sck->AfterProfilesDialog = [this](void* sender) { closed_by.push_back(sender); };
        // Counts the step that follows the profiles dialog in a login. Returning true lets the
        // request go ahead.
        sck->BeforeGetTables = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int) {
            ++table_requests;
            return true;
        };
        sck->OnError = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int code) {
            errors.push_back(code);
        };
    }
    void TearDown() override {
        // Drops a wait whose box never opened, as its callback refers to variables of a test that
        // has ended.
        fw::testing::win32::cancel_when_open();
        views.reset();  // the connection outlives its views
        sck.reset();
        // Gives windows released by the two resets time to go before the base class takes the
        // session down.
        pump_for(50ms);
        ModelSession::TearDown();
    }

    // Runs window messages and the connection's queue by turns until the condition holds. It
    // returns false when the limit passes first, so callers assert on the result.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            fw::win32::process_messages();
            queue.pump_for(5ms);
        }
        return true;
    }
    void pump_for(std::chrono::milliseconds time) {
        pump_until([] { return false; }, time);
    }
    // Logged in with the tables there, then the dialog asked for by the program.
    TFrmProfiles& logged_in_with_dialog() {
        // The dialog is not asked for at login here, so the login runs through. The Quotes table
        // turning up shows that it has finished, with one table request counted.
        sck->Login(false);
        EXPECT_TRUE(pump_until([&] { return sck->Side.FindTable("Quotes") != nullptr; }));
        sck->Side.ListProfiles(false);
        // The dialog opens when the server's list arrives, not inside ListProfiles, hence the
        // second wait.
        EXPECT_TRUE(pump_until([&] { return views->Profiles() != nullptr; }));
        return *views->Profiles();
    }
    Names listed() { return views->Profiles() ? views->Profiles()->EdtProfilesList.items() : Names{"<gone>"}; }
    // Compares the whole list with its order, including "<not listed>" at the top.
    bool wait_listed(const Names& names) {
        return pump_until([&] { return listed() == names; }, 10s);
    }

    std::unique_ptr<TableViewsWin32> views;
    std::vector<void*> closed_by;
    std::vector<int> errors;
    int table_requests = 0;
};

}  // namespace

TEST_F(ProfilesDialog, LoginWaitsInStateThreeUntilTheDialogClosesThenContinues) {
    sck->ShowProfilesDialog = true;
    // Set before the login, so the caption can name Night as the default as soon as the dialog
    // opens.
    sck->Side.Profile = "Night";
    sck->Login(false);
    ASSERT_TRUE(pump_until([&] { return views->Profiles() != nullptr; }));
    TFrmProfiles& form = *views->Profiles();
    EXPECT_EQ(sck->ProfilesForm, &form);
    EXPECT_TRUE(form.ResumeLogin);
    EXPECT_TRUE(form.visible());
    // The extra first row shifts the names by one: index 1 is Main and index 2 is Night. The other
    // tests select by these numbers.
    EXPECT_EQ(form.EdtProfilesList.items(), (Names{"<not listed>", "Main", "Night"}));
    EXPECT_EQ(form.text(), "Profiles (default:Night)");
    // Layout.
    RECT window{};
    GetWindowRect(form.hwnd(), &window);
    EXPECT_EQ(window.right - window.left, 385);
    EXPECT_EQ(window.bottom - window.top, 295);
    EXPECT_NE(form.ex_style() & WS_EX_TOPMOST, 0);
    EXPECT_EQ(form.Panel1.bounds().right - form.Panel1.bounds().left, 105);
    // The panel's right edge lies on the client edge, so the 105 pixels are taken from the right
    // side.
    EXPECT_EQ(form.Panel1.bounds().right, form.client_width());
    const RECT list = form.EdtProfilesList.bounds();
    EXPECT_EQ(list.left, 11);  // bevel + 10-pixel border
    EXPECT_EQ(list.top, 11);
    struct Expected {
        fw::win32::Button& button;
        const char* caption;
        int y;
    };
    // The first four buttons are 32 pixels apart, 25 for the button and 7 between. Options and
    // Close each start 48 below the one before.
    for (const Expected& e : {Expected{form.BtnSet, "Se&t", 16}, Expected{form.BtnSave, "&Save", 48},
                              Expected{form.BtnDelete, "&Delete", 80}, Expected{form.BtnRename, "&Rename", 112},
                              Expected{form.BtnDefOpt, "&Options", 160}, Expected{form.BtnClose, "&Close", 208}}) {
        EXPECT_EQ(e.button.text(), e.caption);
        const RECT b = e.button.bounds();
        EXPECT_EQ(b.left, 16);
        EXPECT_EQ(b.top, e.y);
        EXPECT_EQ(b.right - b.left, 75);
        EXPECT_EQ(b.bottom - b.top, 25);
    }
    EXPECT_TRUE(form.BtnClose.is_cancel);

    // No options or table list while the dialog is open.
    pump_for(300ms);
    // The pause gave the login time to go on if it were going to. It stays in state 3 with no
    // tables requested.
    EXPECT_EQ(sck->State, 3);
    EXPECT_EQ(table_requests, 0);
    EXPECT_EQ(sck->Side.GetTablesCount(), 0);

    click(form.BtnClose);
    // Checked without pumping: by the time the click returns, the program has been told, the
    // connection has let go of the form and the table request has been made.
    EXPECT_EQ(closed_by, (std::vector<void*>{sck.get()}));
    EXPECT_EQ(sck->ProfilesForm, nullptr);
    EXPECT_EQ(table_requests, 1);
    EXPECT_TRUE(pump_until([&] { return sck->Side.FindTable("Quotes") != nullptr; }));
    EXPECT_EQ(views->Profiles(), nullptr);
    EXPECT_EQ(views->OpenWindows(), 0);  // freed after the close
}

TEST_F(ProfilesDialog, ADialogOpenedLaterContinuesNothing) {
    TFrmProfiles& form = logged_in_with_dialog();
    EXPECT_FALSE(form.ResumeLogin);
    EXPECT_EQ(form.text(), "Profiles");
    // This one request comes from the login itself and is the base for the check after the close.
    EXPECT_EQ(table_requests, 1);
    PostMessageW(form.hwnd(), WM_CLOSE, 0, 0);  // the close box
    ASSERT_TRUE(pump_until([&] { return views->OpenWindows() == 0; }));
    EXPECT_EQ(closed_by.size(), 1u);
    pump_for(200ms);
    // With ResumeLogin false the close tells the program but asks for no tables again.
    EXPECT_EQ(table_requests, 1);
    EXPECT_EQ(sck->State, 3);

    // Two dialogs: closing the older leaves the newer one the connection's, still
    // following the answers.
    sck->Side.ListProfiles(false);
    ASSERT_TRUE(pump_until([&] { return views->Profiles() != nullptr; }));
    TFrmProfiles* older = views->Profiles();
    sck->Side.ListProfiles(false);
    // Waits for a different pointer, since the older dialog already makes Profiles() non-null.
    ASSERT_TRUE(pump_until([&] { return views->Profiles() != older && views->Profiles() != nullptr; }));
    TFrmProfiles* newer = views->Profiles();
    click(older->BtnClose);
    // Closing a dialog must clear the connection's pointer only if it refers to that dialog; here
    // it refers to the newer one.
    EXPECT_EQ(sck->ProfilesForm, newer);
    newer->EdtProfilesList.select(1);
    click(newer->BtnDelete);
    // The deletion was asked for in the newer dialog, and its list must drop Main when the server
    // answers.
    EXPECT_TRUE(wait_listed({"<not listed>", "Night"})) << testing::PrintToString(listed());
}

TEST_F(ProfilesDialog, SetAndDeleteTakeTheSelectionOrAskForTheName) {
    enum class Button { Set, Delete };
    struct Case {
        const char* what;
        Button button;
        int selected;          // -1 none, 0 "<not listed>"
        bool expect_asked;
        BoxAnswer answer;
        Names server_after;    // nullopt-like: empty vector means "unchanged"
        const char* caption;   // after the answer; null: unchanged
    } cases[] = {
        {"Set selected", Button::Set, 2, false, {}, {"Main", "Night"}, "Profiles (default:Night)"},
        {"Set asks on <not listed>", Button::Set, 0, true, {false, "Day"}, {"Main", "Night", "Day"},
         "Profiles (default:Day)"},
        {"Set asks without selection", Button::Set, -1, true, {false, "Eve"}, {"Main", "Night", "Eve"},
         "Profiles (default:Eve)"},
        {"Set, empty answer", Button::Set, -1, true, {false, ""}, {}, nullptr},
        {"Set, cancelled", Button::Set, 0, true, {true, "Typed"}, {}, nullptr},
        {"Delete selected", Button::Delete, 1, false, {}, {"Night"}, nullptr},
        {"Delete asks", Button::Delete, -1, true, {false, "Night"}, {"Main"}, nullptr},
        {"Delete, cancelled", Button::Delete, 0, true, {true, "Main"}, {}, nullptr},
    };
    TFrmProfiles& form = logged_in_with_dialog();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The names live in the server model, the dialog and the connection. All three and the
        // caption are set back, so no case depends on the one before it.
        model.set_profiles({"Main", "Night"});
        form.SetProfileNames({"Main", "Night"});
        sck->Side.ProfileNames = {"Main", "Night"};
        form.set_text("Profiles");
        form.EdtProfilesList.select(c.selected);
        // Every case is judged by this number: it must rise by one when a request is sent and stay
        // the same when nothing is.
        const int seq = sck->PacketSeq;
        // Also armed where no box is expected, so that a box opened by mistake is answered and
        // shows up in asked instead of blocking the test.
        answer_input_box(c.answer);
        click(c.button == Button::Set ? form.BtnSet : form.BtnDelete);
        // Removes the wait if no box came, or it would answer the box of the next case with this
        // case's text.
        fw::testing::win32::cancel_when_open();
        EXPECT_EQ(c.answer.asked, c.expect_asked);
        if (c.answer.asked) {
            EXPECT_EQ(c.answer.caption, sck->GetFullServerName());
            EXPECT_EQ(c.answer.prompt, "Profile name:");
            EXPECT_EQ(c.answer.shown, "");
        }
        if (c.server_after.empty()) {
            EXPECT_EQ(sck->PacketSeq, seq);  // nothing sent
            continue;
        }
        EXPECT_EQ(sck->PacketSeq, seq + 1);
        // Builds what the dialog should list from what the server should hold: Main, Night and Day
        // become "<not listed>", Main, Night, Day.
        Names shown{"<not listed>"};
        shown.insert(shown.end(), c.server_after.begin(), c.server_after.end());
        EXPECT_TRUE(wait_listed(shown)) << testing::PrintToString(listed());
        EXPECT_EQ(model.profiles(), c.server_after);
        // The caption is polled on its own because the list may be right before the new default is
        // shown.
        if (c.caption) EXPECT_TRUE(pump_until([&] { return form.text() == c.caption; }, 5s)) << form.text();
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(form.visible());
}

TEST_F(ProfilesDialog, RenameThroughTheRenameDialog) {
    TFrmProfiles& form = logged_in_with_dialog();
    form.EdtProfilesList.select(1);  // Main
    // The question marks differ from the expected texts, so the checks fail if the rename dialog
    // never opens.
    std::string shown_from = "?", shown_to = "?";
    when_open<TFrmRenameDlg>(L"TFrmRenameDlg", [&](TFrmRenameDlg& dialog) {
        shown_from = dialog.EdtFrom.text();
        shown_to = dialog.EdtTo.text();
        dialog.EdtTo.set_text("Morning");
        click(dialog.BtnOk);
    });
    click(form.BtnRename);
    EXPECT_EQ(shown_from, "Main");
    EXPECT_EQ(shown_to, "");
    // The dialog puts the new name at the end, while the server model keeps it in the place of
    // Main, so the two orders differ.
    EXPECT_TRUE(wait_listed({"<not listed>", "Night", "Morning"})) << testing::PrintToString(listed());
    EXPECT_TRUE(pump_until([&] { return form.text() == "Profiles (default:Morning)"; }, 5s)) << form.text();
    EXPECT_EQ(model.profiles(), (Names{"Morning", "Night"}));

    // Without a selection the old name is empty: OK sends nothing; nor does Cancel.
    for (bool ok : {true, false}) {
        form.EdtProfilesList.select(0);
        const int seq = sck->PacketSeq;
        when_open<TFrmRenameDlg>(L"TFrmRenameDlg", [&](TFrmRenameDlg& dialog) {
            shown_from = dialog.EdtFrom.text();
            // For Cancel both names are filled in, which would make a valid rename, so only the
            // button can be the reason that nothing is sent.
            if (!ok) dialog.EdtFrom.set_text("Night");
            dialog.EdtTo.set_text("Late");
            click(ok ? dialog.BtnOk : dialog.BtnCancel);
        });
        click(form.BtnRename);
        EXPECT_EQ(shown_from, "");
        EXPECT_EQ(sck->PacketSeq, seq);
    }
    EXPECT_EQ(model.profiles(), (Names{"Morning", "Night"}));
}

TEST_F(ProfilesDialog, OptionsShowTheCommonOptionsAndSaveAChangedText) {
    TFrmProfiles& form = logged_in_with_dialog();
    BoxAnswer answer{false, "depth=20;book"};
    answer_input_box(answer);
    // The click only requests the current options. The box opens when they arrive, so the result
    // is waited for in the model.
    click(form.BtnDefOpt);
    ASSERT_TRUE(pump_until([&] { return model.common_options() == "depth=20;book"; })) << model.common_options();
    EXPECT_EQ(answer.caption, sck->GetFullServerName());
    EXPECT_EQ(answer.prompt, "Common options:");
    EXPECT_EQ(answer.shown, "depth=10");

    // Cancelled: the shown text comes back unchanged and nothing is saved.
    BoxAnswer cancelled{true, "depth=99"};
    answer_input_box(cancelled);
    // Taken after the first save, so the count below covers the second click alone. A save would
    // add another packet to it.
    const int seq = sck->PacketSeq;
    click(form.BtnDefOpt);
    // Wait for the box first: the check that nothing was saved means little before Cancel has been
    // pressed.
    ASSERT_TRUE(pump_until([&] { return cancelled.asked; }));
    pump_for(200ms);
    EXPECT_EQ(cancelled.shown, "depth=20;book");
    EXPECT_EQ(sck->PacketSeq, seq + 1);  // the request only
    EXPECT_EQ(model.common_options(), "depth=20;book");
    EXPECT_TRUE(form.visible());
}

TEST_F(ProfilesDialog, AFailedSendIsReportedAndTheDialogStays) {
    TFrmProfiles& form = logged_in_with_dialog();
    // A name past the packet limit: the request cannot be built.
    BoxAnswer answer{false, std::string(600000, 'x')};
    answer_input_box(answer);
    click(form.BtnSet);
    ASSERT_TRUE(answer.asked);
    // The error is there as soon as the click returns, without pumping, and exactly once.
    EXPECT_EQ(errors, (std::vector<int>{128}));
    EXPECT_TRUE(sck->ErrorFlag);
    pump_for(100ms);
    EXPECT_EQ(views->Profiles(), &form);
    EXPECT_TRUE(form.visible());
    // A failed request must not run the close steps, or a waiting login would go on.
    EXPECT_TRUE(closed_by.empty());
}

TEST_F(ProfilesDialog, LogoutReleasesTheDialogWithoutItsCloseSteps) {
    sck->ShowProfilesDialog = true;
    sck->Login(false);
    ASSERT_TRUE(pump_until([&] { return views->Profiles() != nullptr; }));
    // Needed for the last check: a normal close of this dialog would continue the login and
    // request the tables.
    ASSERT_TRUE(views->Profiles()->ResumeLogin);
    // A second list answer opens a second dialog; the logout takes both.
    TFrmProfiles* first = views->Profiles();
    sck->Side.ListProfiles(false);
    ASSERT_TRUE(pump_until([&] { return views->Profiles() != first && views->Profiles() != nullptr; }));
    // Profiles() gives only the newest dialog, so the count is what shows that the first one is
    // still open.
    EXPECT_EQ(views->OpenWindows(), 2);
    sck->Logout(false, true, true, true);
    // Both pointers are cleared before the logout returns, while the windows themselves may need
    // some pumping to go.
    EXPECT_EQ(sck->ProfilesForm, nullptr);
    EXPECT_EQ(views->Profiles(), nullptr);
    ASSERT_TRUE(pump_until([&] { return views->OpenWindows() == 0; }));
    // The program hears of no close, and further down the login that was waiting must not have
    // asked for tables.
    EXPECT_TRUE(closed_by.empty());
    pump_for(200ms);
    EXPECT_EQ(table_requests, 0);
}
