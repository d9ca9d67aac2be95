// The details windows and the find dialog driven by messages.
#include "components/win32/detail_windows.h"

#include "components/memory_data.h"
#include "components/win32/db_grids.h"

#include <gtest/gtest.h>

#include "fw/testing/win32/in_process.h"
#include <richedit.h>

#include <functional>
#include <memory>
#include <vector>

#include "fw/win32/app.h"
#include "fw/win32/wide.h"

using namespace comp::win32;
using namespace fw::win32;

namespace {

using fw::testing::win32::later;

// Sends the rich edit's link notification as the control does for a click on a link.
void click_link(RichEdit& edit, const std::string& text, const std::string& link, UINT button) {
    edit.set_text(text);
    // Offsets are byte positions, which match the control's character positions only while the
    // text is plain ASCII. With the prefix "see " the link starts at 4, and cpMax is one past its
    // last character.
    size_t at = text.find(link);
    ENLINK notify{};
    notify.nmhdr.hwndFrom = edit.hwnd();
    notify.nmhdr.idFrom = 0;
    notify.nmhdr.code = EN_LINK;
    notify.msg = button;
    notify.chrg.cpMin = static_cast<LONG>(at);
    notify.chrg.cpMax = static_cast<LONG>(at + link.size());
    // The notification goes to the parent, where a control's WM_NOTIFY messages arrive.
    // SendMessageW returns only after it is handled, so the stack-held struct stays valid and the
    // caller can check the result at once.
    SendMessageW(GetParent(edit.hwnd()), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

}  // namespace

TEST(FrmDetail, LinksOpenOnlyForLeftClicksOnWebAndMailAddresses) {
    TFrmDetail form;
    std::vector<std::string> opened;
    // Replacing the handler records each link instead of launching a browser or mail program.
    form.open_link = [&](HWND, const std::string& link) { opened.push_back(link); };
    struct Case {
        const char* link;
        UINT button;
        bool opens;
    };
    // The second case differs from the first only in the button, the fourth is refused for its
    // scheme despite the left button.
    const Case cases[] = {
        {"http://example.com/news", WM_LBUTTONUP, true},
        {"http://example.com/news", WM_RBUTTONUP, false},
        {"mailto:desk@example.com", WM_LBUTTONUP, true},
        {"file://c:/windows/system32/calc.exe", WM_LBUTTONUP, false},
    };
    for (const Case& c : cases) {
        opened.clear();
        click_link(form.EdtBody, std::string("see ") + c.link + " now", c.link, c.button);
        // ASSERT rather than EXPECT, because the next line indexes opened[0].
        ASSERT_EQ(opened.size(), c.opens ? 1u : 0u) << c.link;
        if (c.opens) EXPECT_EQ(opened[0], c.link);
    }
}

TEST(FrmDetail, EscClosesAndFreesOnlyThatWindow) {
    auto first = std::make_unique<TFrmDetail>();
    auto second = std::make_unique<TFrmDetail>();
    first->set_text("Record 12");
    first->EdtBody.set_text("Price\t1.2345\r\nLine two");
    first->show_form();
    second->show_form();
    EXPECT_NE(first->ex_style() & WS_EX_APPWINDOW, 0);
    // Showing the form must leave the caret at the start with nothing selected, although text was
    // set beforehand.
    EXPECT_EQ(first->EdtBody.selection_start(), 0);
    EXPECT_EQ(first->EdtBody.selection_length(), 0);
    // The lambda holds the unique_ptr by reference, so the reset leaves first null, which is what
    // the test checks below. The message loop runs before that check, so a free that is posted
    // rather than immediate also counts.
    first->on_freed = [&](Form&) { first.reset(); };
    SendMessageW(first->EdtBody.hwnd(), WM_CHAR, 27, 0);
    process_messages();
    EXPECT_EQ(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->visible());
}

TEST(FrmDetail, WordWrapItemAndCopy) {
    TFrmDetail form;
    EXPECT_TRUE(form.RxPopupMenu1.checked(form.ItpWordWrap));
    form.RxPopupMenu1.choose(form.ItpWordWrap);
    EXPECT_FALSE(form.RxPopupMenu1.checked(form.ItpWordWrap));
    EXPECT_FALSE(form.EdtBody.word_wrap());
    form.EdtBody.set_text("abc def");
    form.RxPopupMenu1.choose(form.ItpSelectAll);
    EXPECT_EQ(form.EdtBody.selected_text(), "abc def");
    // Puts other text on the clipboard first, so the later check can't pass on a leftover "abc
    // def". The euro sign, three bytes in UTF-8, also checks the conversion both ways.
    ASSERT_TRUE(set_clipboard_text(form.hwnd(), "\xE2\x82\xAC old"));
    EXPECT_EQ(clipboard_text(form.hwnd()), "\xE2\x82\xAC old");
    form.RxPopupMenu1.choose(form.ItpCopy);
    EXPECT_EQ(clipboard_text(form.hwnd()), "abc def");
    EXPECT_FALSE(form.Panel1.visible());
}

TEST(FrmDetailHtm, DeletesItsFileWhenDestroyed) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // GetTempPathW ends its result with a backslash, so the name is appended directly. The process
    // id keeps test processes running at once from sharing a file.
    std::wstring path = std::wstring(dir) + L"dorv-detail-test-" + std::to_wstring(GetCurrentProcessId()) + L".html";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "<b>Bid</b>", 10, &written, nullptr);
    // The file was opened with share mode 0, so nothing else can open or delete it until this
    // handle is closed.
    CloseHandle(file);
    {
        TFrmDetailHtm form;
        form.HtmlFileName = narrow(path);
        form.Navigate("file://" + form.HtmlFileName);
        // Without a browser control the markup is shown as plain text, tags included.
        if (!form.has_browser()) EXPECT_EQ(form.EdtBody.text(), "<b>Bid</b>");
        form.show_form();
    }
    // The form's scope has ended, so its destructor has run; the attribute query fails once the
    // file is gone.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(FrmFind, OkTakesTheEntriesBackCancelLeavesThem) {
    TFrmFind find;
    find.SearchText = "abc";
    find.EntireField = true;
    // Queued before Execute, which doesn't return until the dialog closes; the lambda runs while
    // the dialog is open.
    later([&] {
        EXPECT_EQ(find.EdtText.text(), "abc");
        EXPECT_TRUE(find.EdtEf.checked());
        find.EdtText.set_text("EUR");
        find.EdtCase.set_checked(true);
        find.BtnOk.click();
    });
    ASSERT_TRUE(find.Execute(nullptr));
    EXPECT_EQ(find.SearchText, "EUR");
    EXPECT_TRUE(find.CaseSensitive);
    // Not changed in the dialog, so it must come back as it went in.
    EXPECT_TRUE(find.EntireField);

    later([&] {
        find.EdtText.set_text("changed");
        SendMessageW(find.hwnd(), WM_COMMAND, IDCANCEL, 0);  // Esc
    });
    EXPECT_FALSE(find.Execute(nullptr));
    // "changed" was typed but cancelled, so the value from the earlier OK stays.
    EXPECT_EQ(find.SearchText, "EUR");
}

// The data grid's copy lives here with the other clipboard checks (one program uses the
// desktop's clipboard at a time).
TEST(QelGridCopy, CtrlCCopiesEveryRecordOrTheSelectionAsTabbedLines) {
    comp::TQelMemoryData data;
    data.SetFieldDefs({{"Item", fw::FieldType::ftString, 10}, {"Open", fw::FieldType::ftBoolean}, {"Hidden", fw::FieldType::ftString, 5}});
    data.Open();
    for (const char* item : {"EURUSD", "GBPUSD", "GOLD"}) {
        data.Append();
        data.FieldByName("Item").SetAsString(item);
        data.FieldByName("Open").SetAsBoolean(item[0] == 'G');
        data.FieldByName("Hidden").SetAsString("h");
        data.Post();
    }
    // Starts on a middle record, so the check after the copy shows that walking all records puts
    // the position back.
    data.SetRecNo(2);
    fw::DataSource source(&data);
    TQelDbGrid grid;
    struct Owner : Form {
        Owner() {
            FormSpec spec;
            create_form(spec);
        }
        ~Owner() override { destroy(); }
    } owner;
    grid.create(owner.hwnd(), 0, 0, 280, 180);
    // "Open?" differs from its field name to show that the copied header uses titles. The last
    // column is invisible and must be missing from the copy.
    grid.SetColumns({{"Item", "Item"}, {"Open", "Open?"}, {"Hidden", "", 64, false}});
    grid.SetDataSource(&source);
    auto ctrl_c = [&] {
        BYTE saved[256], state[256];
        GetKeyboardState(saved);
        std::copy(std::begin(saved), std::end(saved), state);
        // A sent WM_KEYDOWN doesn't change the thread's key state, so Ctrl is marked down by its
        // high bit. The saved state is put back afterwards, or the later clicks would count as
        // Ctrl+clicks.
        state[VK_CONTROL] = 0x80;
        SetKeyboardState(state);
        SendMessageW(grid.hwnd(), WM_KEYDOWN, 'C', 0);
        SetKeyboardState(saved);
    };
    ctrl_c();
    // With no selection every record is copied under a header line. Each line, the last included,
    // ends in a lone carriage return.
    EXPECT_EQ(clipboard_text(nullptr), "Item\tOpen?\rEURUSD\tFalse\rGBPUSD\tTrue\rGOLD\tTrue\r");
    EXPECT_EQ(data.RecNo(), 2);
    // The selection: a click on record 2 (the anchor), then Shift+click on record 3.
    RECT anchor = grid.cell_rect(1, 2);
    // Two pixels in from the corner keeps the point inside the cell, off its edge.
    SendMessageW(grid.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(anchor.left + 2, anchor.top + 2));
    SendMessageW(grid.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(anchor.left + 2, anchor.top + 2));
    RECT cell = grid.cell_rect(1, 3);
    SendMessageW(grid.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(cell.left + 2, cell.top + 2));
    SendMessageW(grid.hwnd(), WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(cell.left + 2, cell.top + 2));
    ASSERT_TRUE(grid.MultiSelectMode());
    ctrl_c();
    // Records 2 to 3 are selected, so EURUSD is left out while the header stays.
    EXPECT_EQ(clipboard_text(nullptr), "Item\tOpen?\rGBPUSD\tTrue\rGOLD\tTrue\r");
    grid.SetDataSource(nullptr);
}
