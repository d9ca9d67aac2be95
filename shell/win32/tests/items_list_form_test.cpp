// The options dialog with the real registry (under a key of this test's own), driven by
// window messages inside its modal loop.
#include "shell/win32/items_list_form.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "../../core/tests/prefixed_registry.h"
#include "../../core/tests/shell_test_support.h"
#include "components/reg.h"
#include "fw/win32/app.h"
#include "fw/win32/registry.h"
#include "fw/win32/wide.h"
#include "fw/testing/win32/in_process.h"
#include "fw/testing/win32/registry_values.h"

namespace {

using fw::testing::win32::choose;
using fw::testing::win32::click;
using fw::testing::win32::later;
using fw::testing::win32::toggle;
using fw::testing::win32::type;

using fw::RegistryRoot;

// Seeds a small Dorv configuration under a subkey of the real user registry, builds the form over
// the fixture's ItemsList core and runs ShowOptions, which blocks in a modal loop. The steps
// handed to later before that call run inside the loop, work the controls through window messages
// and bring the loop to its end. What follows ShowOptions then compares the modal result, the
// registry, the core's options and the written master file. Steps that never ran would leave their
// checks unseen, which is what the looked flags catch.
constexpr const char* kRoot = "Software\\DorvTests\\items_list_form_test";

// Plays the full sequence Windows produces for a double click, down, up, double click, up, at the
// middle of the cell. Mouse messages carry client coordinates, so a cell spanning 40 to 80 is hit
// at x = 60. SendMessageW returns after the grid has handled each message, so the cell can be
// checked at once.
void double_click_cell(fw::win32::GridView& grid, int col, int row) {
    const RECT r = grid.cell_rect(col, row);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(grid.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(grid.hwnd(), WM_LBUTTONUP, 0, at);
    SendMessageW(grid.hwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(grid.hwnd(), WM_LBUTTONUP, 0, at);
}

// Binary mode keeps the CR LF pairs that the checks on IMASTER spell out. A file that cannot be
// opened gives an empty string, so a missing file shows up as text not found.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class OptionsDialog : public testing::Test {
protected:
    // The key is emptied first, so that values left by an aborted run cannot leak in, and the
    // prefixed registry is installed before the WriteRegString calls, which are given no registry
    // of their own. The fixture's core already exists at this point; the forms are built later, in
    // the test bodies.
    void SetUp() override {
        real.DeleteKey(RegistryRoot::CurrentUser, kRoot);
        fw::set_registry(&reg);
        const auto user = RegistryRoot::CurrentUser;
        const std::string kavro = std::string(shell::kDorvKey) + "\\Kavro\\";
        const char* items[][3] = {{"1", "EURUSD", "Euro"}, {"2", "GBPUSD", "Pound"}};
        for (int i = 0; i < 2; ++i) {
            const std::string key = kavro + "Items\\" + std::to_string(i);
            comp::WriteRegString(user, key, "ID", items[i][0]);
            comp::WriteRegString(user, key, "Name", items[i][1]);
            comp::WriteRegString(user, key, "FullName", items[i][2]);
        }
        comp::WriteRegString(user, kavro + "Intervals\\0", "Val", "5");
        comp::WriteRegString(user, kavro + "Intervals\\1", "Val", "60");
        // Refers to an item by its ID value and not by its subkey number: ID 2 is GBPUSD, stored
        // under Items\1. It limits that item to the 60 minute interval, while EURUSD has no such
        // entry and is offered both.
        comp::WriteRegString(user, kavro + "IntervalsForItem\\0", "ItemID", "2");
        comp::WriteRegString(user, kavro + "IntervalsForItem\\0", "Intervals", "60");
        // The stored path and source 0 name the same temporary folder, so the folder box has an
        // entry that matches the path.
        comp::WriteRegString(user, shell::kDorvKey, "MSPath", folder.text());
        comp::WriteRegString(user, std::string(shell::kSourcesKey) + "\\0", "Active", "True");
        comp::WriteRegString(user, std::string(shell::kSourcesKey) + "\\0", "Directory", folder.text());
        comp::WriteRegString(user, std::string(shell::kSourcesKey) + "\\0", "Source", "Kavro");
    }
    // The global pointer is cleared while reg still exists, since the fixture's members are
    // destroyed after this. The deletion goes through real because kRoot is the prefix itself and
    // reg would put it in front once more.
    void TearDown() override {
        fw::set_registry(nullptr);
        real.DeleteKey(RegistryRoot::CurrentUser, kRoot);
    }
    // A missing key gives nullopt just as a missing value does, so a test can check that nothing
    // was stored without knowing which of the two is absent.
    std::optional<std::string> stored(const std::string& key, const char* name) {
        auto k = reg.Open(RegistryRoot::CurrentUser, key, false);
        return k ? k->ReadString(name) : std::nullopt;
    }

    // The order of these members matters: reg holds on to real, and core to dm and program, so
    // each must be declared after what it uses, to be built later and destroyed earlier.
    fw::win32::Win32Registry real;
    shell_test::PrefixedRegistry reg{real, kRoot};
    shell_test::RecordingPresenter boxes;
    shell_test::TempFolder folder, second;
    shell::TDm dm;
    shell::ItemsListHost program;
    shell::ItemsList core{dm, program};
};

TEST_F(OptionsDialog, AnItemAddedASourceAddedAndOkStoreWhatTheDialogShows) {
    shell::win32::TFrmItemsList form(core);
    bool looked = false;
    later([&] {
        looked = true;
        EXPECT_EQ(form.EdtPath.selected_index(), 0);
        // Row 0 holds the interval captions and column 0 the item names, so items start at row 1
        // and intervals at column 1: 5 minutes becomes M5 and 60 becomes H1.
        EXPECT_EQ(form.GrdChkItems.Cells(1, 0), "M5");
        EXPECT_EQ(form.GrdChkItems.Cells(2, 0), "H1");
        EXPECT_EQ(form.GrdChkItems.Cells(1, 2), "-");  // GBPUSD is offered H1 only
        // The first load changed controls from their design states, as a user would.
        EXPECT_TRUE(form.BtnSave.enabled());
        double_click_cell(form.GrdChkItems, 2, 1);  // EURUSD H1 on
        EXPECT_EQ(form.GrdChkItems.Cells(2, 1), "EURUSD:H1");
        EXPECT_TRUE(form.BtnSave.enabled());
        type(*form.OptionControl(shell::option::Period), "45");
        // The box starts ticked, so one toggle clears it and "0" is stored.
        toggle(dynamic_cast<fw::win32::CheckBox&>(*form.OptionControl(shell::option::KeepConnection)));
        choose(*form.OptionControl(shell::option::OnDisconnect), 2);
        type(form.EdtSrcDirectory, second.text());
        choose(form.EdtSrcSource, 1);
        click(form.BtnSrcAdd);
        EXPECT_TRUE(boxes.boxes.empty());
        click(form.BtnOk);
    });
    EXPECT_EQ(form.ShowOptions(nullptr), fw::win32::ModalResult::Ok);
    ASSERT_TRUE(looked);
    EXPECT_FALSE(form.visible());
    EXPECT_EQ(stored(shell::kDorvKey, "Period"), "45");
    EXPECT_EQ(stored(shell::kDorvKey, "KeepConnection"), "0");
    EXPECT_EQ(stored(shell::kDorvKey, "OnDisconnect"), "2");
    EXPECT_EQ(stored(shell::kDorvKey, "MSPath"), folder.text());
    // The added source takes the next free subkey, 1, after the seeded 0. It is stored as active
    // although the test sets no such control.
    EXPECT_EQ(stored(std::string(shell::kSourcesKey) + "\\1", "Directory"), second.text());
    EXPECT_EQ(stored(std::string(shell::kSourcesKey) + "\\1", "Source"), "quyLink");
    EXPECT_EQ(stored(std::string(shell::kSourcesKey) + "\\1", "Active"), "True");
    const std::string list = slurp(folder.path() / "IMASTER");
    // The file holds periods in seconds, so H1 is 60 * 60 = 3600. LoadDate is a day number: 25569
    // is 1 January 1970, the date an item has until one is set. The leading line break makes sure
    // that Name begins its line.
    EXPECT_NE(list.find("\r\nName;EURUSD\r\nPeriod;3600\r\nActive;True\r\nSymbol;EURUSD_H1\r\nLoadDate;25569\r\n"),
              std::string::npos)
        << list;
    // The interval that was not ticked is written as well, 5 * 60 = 300 seconds, but inactive.
    EXPECT_NE(list.find("Name;EURUSD\r\nPeriod;300\r\nActive;False\r\n"), std::string::npos);
    // The options table the download pass walks holds the new row.
    ASSERT_TRUE(dm.TblOptions.Locate("Symbol", {fw::FieldValue(std::string("EURUSD_H1"))}));
    // Fields are read from the table's current row, which the Locate above has just set; that is
    // why it is an ASSERT.
    EXPECT_TRUE(dm.TblOptions.FieldByName("Active").AsBoolean());
    EXPECT_EQ(dm.TblOptions.FieldByName("Directory").AsString(), folder.text());
}

// The folder's label gives its access key (Alt+P picks the folder box); the update
// check's status shows what it is given.
TEST_F(OptionsDialog, TheLabelsOfCaptionsHaveAccessKeysAndTheStatusShowsItsTextAsItStands) {
    shell::win32::TFrmItemsList form(core);
    bool looked = false;
    later([&] {
        looked = true;
        EXPECT_EQ(form.LblPath.text(), "&Path to MetaStock files");
        // Without SS_NOPREFIX a static control takes "&P" as an access key and underlines the P;
        // with it, as on the status label, an ampersand in the text is drawn as it is.
        EXPECT_EQ(form.LblPath.style() & SS_NOPREFIX, 0);
        EXPECT_EQ(form.LblStatus.style() & SS_NOPREFIX, SS_NOPREFIX);
        // The focus is put elsewhere first, so that finding it on the folder box proves that the
        // key moved it.
        form.BtnOk.focus();
        // Bit 29 of lParam says that Alt is held down. The message goes through dispatch_message
        // because access keys are resolved on the way to a window, not by the button that has the
        // focus.
        MSG alt_p{form.BtnOk.hwnd(), WM_SYSCHAR, 'p', LPARAM(1) << 29};
        fw::win32::dispatch_message(alt_p);
        EXPECT_EQ(GetFocus(), form.EdtPath.hwnd());
        click(form.BtnCancel);
    });
    form.ShowOptions(nullptr);
    EXPECT_TRUE(looked);
}

TEST_F(OptionsDialog, CancelKeepsTheStoredOptions) {
    // 20 differs from the 30 that applies when nothing is stored, so a value that was kept can be
    // told from a default.
    comp::WriteRegString(RegistryRoot::CurrentUser, shell::kDorvKey, "Period", "20");
    shell::win32::TFrmItemsList form(core);
    later([&] {
        type(*form.OptionControl(shell::option::Period), "99");
        click(form.BtnCancel);
    });
    EXPECT_EQ(form.ShowOptions(nullptr), fw::win32::ModalResult::Cancel);
    EXPECT_EQ(stored(shell::kDorvKey, "Period"), "20");
    EXPECT_EQ(core.options.Whole(shell::option::Period), 20);
    // The control must drop the typed 99 too, or the next showing would start with abandoned
    // edits.
    EXPECT_EQ(form.OptionControl(shell::option::Period)->text(), "20");
}

TEST_F(OptionsDialog, WithoutAStoredFolderItShowsTheSourceFolderAndEveryWayOutWithoutSavingCloses) {
    comp::DeleteRegValue(RegistryRoot::CurrentUser, shell::kDorvKey, "MSPath");
    shell::win32::TFrmItemsList form(core);
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const Way ways[] = {
        {"Cancel", [&] { click(form.BtnCancel); }},
        {"Esc",
         [&] {
             MSG esc{form.OptionControl(shell::option::Period)->hwnd(), WM_KEYDOWN, VK_ESCAPE, 0};
             fw::win32::dispatch_message(esc);
         }},
        {"the close box", [&] { SendMessageW(form.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    const char* const refusal = "You must select path to MetaStock data files first.";
    // One form is shown six times, three ways out for each state of the sources. The round with a
    // source has to come first, since the deletion is not undone. The form exists by then, so
    // ShowOptions has to load the sources afresh for the folder box to end up at -1.
    for (bool with_sources : {true, false}) {
        if (!with_sources) reg.DeleteKey(RegistryRoot::CurrentUser, shell::kSourcesKey);
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + (with_sources ? ", a source set" : ", no source"));
            boxes.boxes.clear();
            bool looked = false;
            later([&] {
                looked = true;
                if (with_sources) {
                    EXPECT_EQ(form.EdtPath.selected_index(), 0);
                    EXPECT_EQ(form.EdtPath.text(), folder.text() + ";Kavro");
                    EXPECT_EQ(form.GrdChkItems.Cells(0, 1), "EURUSD");
                    EXPECT_EQ(form.GrdChkItems.Cells(2, 0), "H1");
                } else {
                    EXPECT_EQ(form.EdtPath.selected_index(), -1);
                }
                type(*form.OptionControl(shell::option::Period), "99");
                // Set anew in each round, so an answer that an earlier way out did not use cannot
                // pile up.
                boxes.answers = {fw::MessageAnswer::No};  // the close box asks to save
                way.leave();
                // A refused close would keep the modal loop running: end it so the test fails.
                for (const auto& box : boxes.boxes)
                    if (box.text == refusal) form.end_modal(fw::win32::ModalResult::Ok);
            });
            EXPECT_EQ(form.ShowOptions(nullptr), fw::win32::ModalResult::Cancel);
            ASSERT_TRUE(looked);
            EXPECT_FALSE(form.visible());
            for (const auto& box : boxes.boxes) EXPECT_NE(box.text, refusal);
            EXPECT_EQ(stored(shell::kDorvKey, "Period"), std::nullopt);
            // The folder preselected from the source is only shown; leaving without saving must
            // not store it as the path.
            EXPECT_EQ(stored(shell::kDorvKey, "MSPath"), std::nullopt);
            EXPECT_EQ(core.options.Whole(shell::option::Period), 30);
        }
    }
}

TEST_F(OptionsDialog, OkWithoutAFolderIsRefusedAndKeepsTheEdits) {
    comp::DeleteRegValue(RegistryRoot::CurrentUser, shell::kDorvKey, "MSPath");
    // Both deletions are needed: with a source left, its folder would be preselected and OK would
    // have a path to accept.
    reg.DeleteKey(RegistryRoot::CurrentUser, shell::kSourcesKey);
    shell::win32::TFrmItemsList form(core);
    later([&] {
        type(*form.OptionControl(shell::option::Period), "45");
        click(form.BtnOk);
        EXPECT_TRUE(form.visible());
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"You must select path to MetaStock data files first."}));
        EXPECT_EQ(form.OptionControl(shell::option::Period)->text(), "45");
        // The refused OK leaves the modal loop running, so ShowOptions returns only because of
        // this click.
        click(form.BtnCancel);
    });
    EXPECT_EQ(form.ShowOptions(nullptr), fw::win32::ModalResult::Cancel);
    EXPECT_EQ(stored(shell::kDorvKey, "Period"), std::nullopt);
}

TEST_F(OptionsDialog, TheDateCommandsAskTheDateDialogAndDateTheTickedOrTheHighlightedItems) {
    using shell::win32::TFrmInpDate;
    using namespace shell::item_fields;
    // Declared before the form, which is given its address, so that it outlives the form.
    TFrmInpDate date_dialog;
    shell::win32::TFrmItemsList form(core);
    form.SetDateDialog(&date_dialog);
    const fw::FormatSettings user = fw::user_format_settings();
    // Relies on FindItemRow leaving TblOptionsDir on the row it found. A date at midnight comes
    // out without a time, hence "1/1/1970" here but "1/1/1970 0:00:00" in the dialog's box.
    const auto load_date = [&](const char* name, const char* period) {
        return core.FindItemRow(name, period) ? fw::DateTimeToStr(dm.TblOptionsDir.FieldByName(LoadDate).AsDateTime(), user)
                                              : std::string("no row");
    };
    // Has to be called before the menu command, which does not return until the date dialog's own
    // modal loop, nested in the form's, has ended.
    const auto answer = [&](std::function<void(TFrmInpDate&)> step) {
        fw::testing::win32::when_open<TFrmInpDate>(L"TFrmInpDate", std::move(step));
    };
    bool looked = false;
    later([&] {
        looked = true;
        double_click_cell(form.GrdChkItems, 2, 1);  // EURUSD H1 ticked
        double_click_cell(form.GrdChkItems, 2, 2);  // GBPUSD H1 ticked
        // The two ticks above have marked the items as changed; clearing the flags lets the later
        // checks see the effect of the date commands alone.
        core.FChanged = core.FItemsChanged = false;

        // Cancel changes nothing.
        answer([&](TFrmInpDate& dialog) {
            EXPECT_DOUBLE_EQ(dialog.EdtDate.DateTimeValue(), fw::Date()) << "preset to today";
            type(dialog.EdtDate, "7/6/2009 12:00:00");
            click(dialog.BtnCancel);
        });
        form.ItemsMenu.choose(0);
        EXPECT_FALSE(date_dialog.visible());
        EXPECT_EQ(load_date("EURUSD", "H1"), "1/1/1970");
        EXPECT_FALSE(core.FItemsChanged);

        // A text that is no date is refused and the dialog stays open; then a date is taken.
        answer([&](TFrmInpDate& dialog) {
            // 45 is neither a day nor a month, so the text is refused whichever of the two comes
            // first.
            type(dialog.EdtDate, "13/45/2009");
            click(dialog.BtnOk);
            EXPECT_TRUE(dialog.visible());
            EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"\"13/45/2009\" is not valid date/time."}));
            EXPECT_TRUE(dialog.EdtDate.focused());
            type(dialog.EdtDate, "7/6/2009 12:00:00");
            click(dialog.BtnOk);
        });
        form.ItemsMenu.choose(0);
        EXPECT_FALSE(date_dialog.visible());
        EXPECT_EQ(load_date("EURUSD", "H1"), "7/6/2009 12:00:00");
        EXPECT_EQ(load_date("GBPUSD", "H1"), "7/6/2009 12:00:00");
        EXPECT_EQ(load_date("EURUSD", "M5"), "1/1/1970") << "not ticked";
        EXPECT_TRUE(core.FItemsChanged);

        // The highlighted item: the dialog shows its date.
        form.GrdChkItems.select_cell(1, 1);  // EURUSD M5
        answer([&](TFrmInpDate& dialog) {
            EXPECT_EQ(dialog.EdtDate.text(), "1/1/1970 0:00:00");
            type(dialog.EdtDate, "3/4/2005");
            click(dialog.BtnOk);
        });
        // Command 0 dates the ticked items, command 1 the highlighted one: EURUSD M5 gets the date
        // though it is not ticked, and the ticked GBPUSD H1 keeps its own.
        form.ItemsMenu.choose(1);
        EXPECT_EQ(load_date("EURUSD", "M5"), "3/4/2005");
        EXPECT_EQ(load_date("GBPUSD", "H1"), "7/6/2009 12:00:00");
        boxes.answers = {fw::MessageAnswer::No};
        click(form.BtnCancel);
    });
    form.ShowOptions(nullptr);
    ASSERT_TRUE(looked);
    // A step still waiting for a dialog that never opened would hold references to this test's
    // locals.
    fw::testing::win32::cancel_when_open();
}

}  // namespace
