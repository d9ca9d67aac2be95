// Shows one window of the client components with sample content and saves a picture
// of it, so that a person can look at every window: dorv-gallery <window> <file.bmp>,
// or dorv-gallery --list for the names.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/win32/check_grid.h"
#include "components/memory_data.h"
#include "components/win32/db_dialogs.h"
#include "components/win32/db_grids.h"
#include "components/win32/date_time_edit.h"
#include "components/win32/db_date_time_edit.h"
#include "components/win32/detail_windows.h"
#include "components/win32/drop_down.h"
#include "components/win32/qz_utils_win32.h"
#include "components/win32/history_combo.h"
#include "components/win32/login_forms.h"
#include "components/win32/profiles_dialog.h"
#include "components/win32/server_messages.h"
#include "components/win32/table_grid_win32.h"
#include "components/table_def.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "fw/win32/db_controls.h"
#include "fw/win32/app.h"
#include "fw/win32/form.h"
#include "fw/win32/handles.h"
#include "fw/win32/input_box.h"
#include "fw/win32/locale_settings.h"
#include "fw/win32/wide.h"
#include "components/reg.h"
#include "shell/settings.h"
#include "shell/win32/items_list_form.h"
#include "shell/win32/news_window.h"
#include "shell/win32/login_dialog.h"
#include "shell/data_modules.h"
#include "shell/live_quotes.h"
#include "shell/win32/quote_windows.h"
#include "shell/dorv_parts.h"
#include "shell/win32/dorv_wnd.h"
#include "shell/win32/small_dialogs.h"
#include "vantor/win32/vantor_wnd.h"
#include "zyr/byteorder.h"
#include "zyr/packet.h"
#include "zyr/packet_values.h"

using namespace fw::win32;
using namespace comp::win32;

namespace {

// A plain form that hosts a control.
class HostForm : public Form {
public:
    // The window is made in the constructor, so hwnd() is already valid when a derived struct or a
    // builder goes on to create child controls on it. The caller gives the size; the position is
    // fixed at 40,40.
    HostForm(const char* caption, int width, int height) {
        FormSpec spec;
        spec.caption = caption;
        spec.width = width;
        spec.height = height;
        spec.x = 40;
        spec.y = 40;
        create_form(spec);
    }
    // By the time this runs, the members and destructor bodies of a derived struct are done. A
    // derived struct that must unlink its controls from data while both exist has to do so in its
    // own destructor.
    ~HostForm() override { destroy(); }
};

// Writes the screen area that the windows cover as a 24-bit BMP file.
// Windows in `printed` are drawn over the capture by PrintWindow: Wine's screen under Xvfb
// misses pop-ups shown without activation (a drop-down list).
bool save_windows(const std::vector<HWND>& windows, const std::vector<HWND>& printed, const std::wstring& path) {
    // The rectangle starts empty and UnionRect ignores an empty operand, so the first window
    // simply becomes r. A form at {40,40,370,260} with a list at {60,250,260,330} gives
    // {40,40,370,330}.
    RECT r{};
    for (HWND hwnd : windows) {
        RECT one{};
        GetWindowRect(hwnd, &one);
        UnionRect(&r, &r, &one);
    }
    int w = r.right - r.left, h = r.bottom - r.top;
    // An empty list of windows leaves r empty, so w and h are 0 and the function fails before it
    // creates the output file. main turns that into exit code 1.
    if (w <= 0 || h <= 0) return false;
    ScreenDC screen;
    MemoryDC memory;
    Bitmap bitmap(CreateCompatibleBitmap(screen.get(), w, h));
    {
        // The scope ends before GetDIBits below, because that call requires a bitmap that is not
        // selected into a device context. Keep all drawing into the bitmap inside these braces.
        SelectObjectScope selected(memory.get(), bitmap.get());
        BitBlt(memory.get(), 0, 0, w, h, screen.get(), r.left, r.top, SRCCOPY);
        for (HWND hwnd : printed) {
            RECT one{};
            GetWindowRect(hwnd, &one);
            POINT origin{};
            // PrintWindow draws from the device context's origin, so the origin is first moved to
            // the window's place in the picture. With r.left 40 and one.left 60 the window lands
            // at x 20. A printed window does not widen r: it must also be in windows, or what lies
            // outside r is cut off.
            SetViewportOrgEx(memory.get(), one.left - r.left, one.top - r.top, &origin);
            PrintWindow(hwnd, memory.get(), 0);
            // Puts the old origin back, so the next window's offset starts from the picture's
            // corner and not from this window's.
            SetViewportOrgEx(memory.get(), origin.x, origin.y, nullptr);
        }
    }
    // A positive height asks GetDIBits for rows from bottom to top, which is the usual order in a
    // BMP file, so the pixels can be written as they come.
    BITMAPINFOHEADER info{sizeof(info), w, h, 1, 24, BI_RGB};
    // BMP rows are padded to a multiple of four bytes. For a width of 330 the row needs 990 bytes:
    // 993 with its two low bits cleared gives 992.
    int stride = ((w * 3) + 3) & ~3;
    std::string pixels(static_cast<size_t>(stride) * static_cast<size_t>(h), '\0');
    // The bare header can stand in for a BITMAPINFO because a 24-bit image has no colour table, so
    // nothing is written behind the header.
    GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(h), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly, 14 + 40 = 54 bytes into the file. For a picture
    // of 330 by 220 the total size is then 54 + 992 * 220 = 218294.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // The three writes follow the file's layout, and the && stops at the first one that fails. The
    // handle is closed in either case, and the result reaches main as the exit code.
    bool ok = WriteFile(out, &file, sizeof(file), &written, nullptr) && WriteFile(out, &info, sizeof(info), &written, nullptr) &&
              WriteFile(out, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
    CloseHandle(out);
    return ok;
}

// What a builder hands to main: the window to show, whatever must live as long as it, and what to
// do after it is shown. Members are destroyed in reverse order, so controls held by keep go before
// the host form that is their parent. With both form and own_window null, main photographs just
// the windows that after_show returns.
struct Shown {
    std::unique_ptr<Form> form;
    std::function<void()> extra;  // keeps sample state alive
    // The shared_ptr<void> still runs the destructor of the type it was made with. Builders that
    // extend another sample cast it back with static_pointer_cast, so that cast must name exactly
    // the type stored here.
    std::shared_ptr<void> keep;
    // Runs once the form is shown; returns further windows to photograph with it.
    std::function<std::vector<HWND>()> after_show;
    // Further windows that are drawn into the picture instead of read from the screen.
    std::vector<HWND> printed;
    // A form owned by the sample in keep instead of by form.
    Form* own_window = nullptr;
};

// Builds a grid of 5 columns and 6 rows on a host form. The grid is a separate object, so it
// travels in keep, where color_check_grid finds it again.
Shown check_grid() {
    auto host = std::make_unique<HostForm>("Check-mark grid", 330, 220);
    auto grid = std::make_shared<TQelCheckGrid>();
    grid->create(host->hwnd(), 8, 8, 300, 160);
    grid->SetDimensions(5, 6);
    const char* items[] = {"EURUSD", "GBPUSD", "USDJPY", "GOLD", "DAX"};
    const char* periods[] = {"D", "H", "N", "W"};
    // Column 0 and row 0 hold the headings, so the data cells start at 1: items[0] goes to column
    // 0, row 1, and periods[0] to column 1, row 0.
    for (int r = 0; r < 5; ++r) grid->SetCell(0, r + 1, items[r]);
    for (int c = 0; c < 4; ++c) grid->SetCell(c + 1, 0, periods[c]);
    // A marked cell's text is its row heading, a colon and its column heading, so it has to agree
    // with the headings set above: column 2, row 2 is GBPUSD and H. options() builds its cell
    // texts the same way. One cell gets "-" instead and the rest stay blank, to show the different
    // states side by side.
    grid->SetCell(1, 1, "EURUSD:D");
    grid->SetCell(2, 2, "GBPUSD:H");
    grid->SetCell(3, 3, "-");
    grid->SetCell(1, 4, "GOLD:D");
    grid->select_cell(2, 1);
    return Shown{std::move(host), nullptr, grid};
}

// Starts from check_grid() and changes how the marks look, so the two pictures differ in the marks
// and the caption and not in the cells.
Shown color_check_grid() {
    Shown s = check_grid();
    auto grid = std::static_pointer_cast<TQelCheckGrid>(s.keep);
    grid->SetCheckType(TCheckMark::cmColor);
    grid->SetCheckShowBlank(false);
    s.form->set_text("Check-mark grid, coloured marks");
    return s;
}

Shown detail() {
    auto form = std::make_unique<TFrmDetail>();
    form->set_text("Record 4711");
    form->set_size(420, 300);
    form->EdtBody.set_text(
        "Item\tEURUSD\r\nBid\t1.08345\r\nAsk\t1.08351\r\nTime\t15.12.2026 09:41:07\r\n"
        "Source\thttp://www.example.com/quotes\r\n\r\nNotes: long lines wrap at the window's edge when word wrap is on.");
    return Shown{std::move(form)};
}

// The form shows a page from disk, so a sample page is first written to the temporary folder. The
// name is fixed and CREATE_ALWAYS replaces the file, so repeated runs reuse one file.
Shown detail_html() {
    auto form = std::make_unique<TFrmDetailHtm>();
    form->set_text("Record 4712");
    form->set_size(420, 300);
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // GetTempPathW returns a path that ends in a backslash, so the file name can be appended
    // directly.
    std::wstring path = std::wstring(dir) + L"dorv-gallery.html";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const char html[] = "<html><body><h3>EURUSD</h3><p>Bid <b>1.08345</b>, ask <b>1.08351</b></p></body></html>";
    DWORD written = 0;
    if (f != INVALID_HANDLE_VALUE) {
        // The size less one leaves the string's terminating zero out of the file. The file was
        // opened with no sharing, so it must be closed before Navigate, or another open of it
        // would be refused.
        WriteFile(f, html, sizeof(html) - 1, &written, nullptr);
        CloseHandle(f);
    }
    form->HtmlFileName = narrow(path);
    form->Navigate("file://" + form->HtmlFileName);
    return Shown{std::move(form)};
}

Shown find() {
    auto form = std::make_unique<TFrmFind>();
    form->EdtText.set_text("EURUSD");
    form->EdtCase.set_checked(true);
    return Shown{std::move(form)};
}

// A quotes table as the data grids show it.
struct Quotes {
    // The data set is declared before source, which takes its address: it is built first and
    // destroyed last. The grid, memo and picture samples inherit both from here.
    comp::TQelMemoryData data;
    fw::DataSource source{&data};
    Quotes() {
        data.SetFieldDefs({{"Item", fw::FieldType::ftString, 12},
                           {"Bid", fw::FieldType::ftString, 10},
                           {"Ask", fw::FieldType::ftString, 10},
                           {"Open", fw::FieldType::ftBoolean},
                           {"Notes", fw::FieldType::ftMemo}});
        // The fields are defined before Open, and records are added after it. GraphicWindow has to
        // close the data set again before it can give it other fields.
        data.Open();
        const char* rows[][3] = {{"EURUSD", "1,08345", "1,08351"}, {"GBPUSD", "1,26502", "1,26511"},
                                 {"USDJPY", "151,204", "151,215"}, {"GOLD", "2030,15", "2030,65"},
                                 {"DAX", "16752,4", "16753,9"},     {"BRENT", "77,42", "77,47"}};
        int n = 0;
        for (auto& r : rows) {
            data.Append();
            data.FieldByName("Item").SetAsString(r[0]);
            data.FieldByName("Bid").SetAsString(r[1]);
            data.FieldByName("Ask").SetAsString(r[2]);
            // The counter runs from 0 to 5 and the test is false for 1 and 4, so GBPUSD and DAX
            // are the closed ones and the Open column shows both states.
            data.FieldByName("Open").SetAsBoolean(n++ % 3 != 1);
            // The counter was already raised on the line above, so 2 means the second row, GBPUSD.
            // It is the one row with a note and also the first with Open false.
            if (n == 2) data.FieldByName("Notes").SetAsString("Closed for the holiday.");
            data.Post();
        }
        // Set after the loop, because each Append moves the data set to its new record and would
        // undo an earlier choice.
        data.SetRecNo(2);
    }
};

// The bases are built in the order listed, then the grid: first the window that is the grid's
// parent, then the data it reads. Changing the order of the bases would change that, and the order
// of destruction with it.
template <class Grid>
struct GridWindow : HostForm, Quotes {
    explicit GridWindow(const char* caption) : HostForm(caption, 440, 230) {
        grid.create(hwnd(), 8, 8, 410, 180);
        grid.SetColumns({{"Item", "Item", 70}, {"Bid", "Bid", 70}, {"Ask", "Ask", 70}, {"Open", "Open", 40},
                         {"Notes", "Notes", 70}});
        grid.SetDataSource(&source);
    }
    // Breaks the link while grid and source both still exist. After this body the grid is
    // destroyed first, then the data, then the window.
    ~GridWindow() override { grid.SetDataSource(nullptr); }
    Grid grid;
};

Shown data_grid() {
    auto form = std::make_unique<GridWindow<TQelDbGrid>>("Data grid");
    form->grid.SetSelectedIndex(1);
    form->grid.CurrentDataPos = 2;
    return Shown{std::move(form)};
}

// Selects rows as a user would: a click on one row, then a click with Shift held three rows down
// the range 2 to 4. SendMessageW returns once the grid has handled the message, so the selection
// is complete before the form is returned.
Shown data_grid_multi() {
    auto form = std::make_unique<GridWindow<TQelDbGrid>>("Data grid, rows selected");
    auto& grid = form->grid;
    RECT first = grid.cell_rect(1, 2), last = grid.cell_rect(1, 4);
    // Two pixels in from the cell's corner, so that the click falls inside the cell and not on its
    // border line.
    SendMessageW(grid.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(first.left + 2, first.top + 2));
    SendMessageW(grid.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(first.left + 2, first.top + 2));
    // The Shift state travels in wParam; no key is really pressed. The first click went without
    // it, which makes that row the start of the range.
    SendMessageW(grid.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(last.left + 2, last.top + 2));
    SendMessageW(grid.hwnd(), WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(last.left + 2, last.top + 2));
    return Shown{std::move(form)};
}

// The program's grid with a form's edit over the Bid cell.
struct EditorGridWindow : GridWindow<TQelDbGrid> {
    // The edit must be bound to its field and created before RefreshControls, and the Bid column,
    // index 1, must be current before F2 asks for the editor. The key goes straight to the grid's
    // window, so this works before the form is shown.
    EditorGridWindow() : GridWindow<TQelDbGrid>("Data grid, cell editor") {
        bid.SetDataSource(&source);
        bid.SetDataField("Bid");
        // The edit's first place is below the grid, whose bottom edge is at 8 + 180 = 188.
        bid.create(hwnd(), 8, 196, 80, 21);
        grid.RefreshControls();
        grid.SetSelectedIndex(1);
        SendMessageW(grid.hwnd(), WM_KEYDOWN, VK_F2, 0);
    }
    fw::win32::DBEdit bid;
};

Shown data_grid_editor() { return Shown{std::make_unique<EditorGridWindow>()}; }

// Trades with their times in the program's grid, a data-aware date edit for each date
// column as the table definitions give them; the edit of the current time cell is open.
struct TradesGridWindow : HostForm {
    comp::TQelMemoryData data;
    fw::DataSource source{&data};
    TQelDbGrid grid;
    // Both edits are built with the user's format settings, which main installs before it calls a
    // builder.
    TQelDBDateTimeEdit when{fw::user_format_settings()}, settle{fw::user_format_settings()};
    // The argument column picks the cell whose editor is opened: 1 for Time, 2 for Settle. These
    // columns hold real date values, unlike Quotes, where the cells are texts.
    TradesGridWindow(const char* caption, int column) : HostForm(caption, 480, 230) {
        data.SetFieldDefs({{"Item", fw::FieldType::ftString, 12},
                           {"Time", fw::FieldType::ftDateTime},
                           {"Settle", fw::FieldType::ftDate},
                           {"Bid", fw::FieldType::ftString, 10}});
        data.Open();
        struct Row {
            const char* item;
            int day, hour, minute, second;
            const char* bid;
        };
        const Row rows[] = {{"EURUSD", 15, 9, 41, 7, "1,08345"}, {"GBPUSD", 15, 9, 42, 30, "1,26502"},
                            {"USDJPY", 15, 10, 5, 12, "151,204"}, {"GOLD", 16, 14, 0, 0, "2030,15"},
                            {"DAX", 16, 17, 29, 59, "16752,4"}};
        for (const Row& r : rows) {
            data.Append();
            data.FieldByName("Item").SetAsString(r.item);
            data.FieldByName("Time").SetAsDateTime(
                fw::CombineDateTime(fw::EncodeDate(2026, 12, r.day), fw::EncodeTime(r.hour, r.minute, r.second)));
            // Settlement is two days after the trade, so days 15 and 16 become 17 and 18. The day
            // is added as a plain number before encoding, so sample days must stay at least two
            // before the month's end.
            data.FieldByName("Settle").SetAsDateTime(fw::EncodeDate(2026, 12, r.day + 2));
            data.FieldByName("Bid").SetAsString(r.bid);
            data.Post();
        }
        data.SetRecNo(2);
        grid.create(hwnd(), 8, 8, 450, 180);
        grid.SetColumns({{"Item", "Item", 70}, {"Time", "Time", 170}, {"Settle", "Settle", 100}, {"Bid", "Bid", 70}});
        grid.SetDataSource(&source);
        // The loop does what the two edits have in common; the field and the date-only settings
        // follow separately. RefreshControls comes after both, when each edit already has its
        // field.
        for (TQelDBDateTimeEdit* edit : {&when, &settle}) {
            edit->SetGlyphKind(GlyphKind::gkDropDown);
            edit->SetDataSource(&source);
            edit->create(hwnd(), 8, 196, 120, 21);
        }
        when.SetDataField("Time");
        settle.SetDataField("Settle");
        settle.DateOnly = true;
        // The short date format keeps the time of day out of the settlement cell's editor, to
        // match DateOnly.
        settle.SetDisplayFormat(fw::user_format_settings().short_date_format);
        grid.RefreshControls();
        grid.SetSelectedIndex(column);
        SendMessageW(grid.hwnd(), WM_KEYDOWN, VK_F2, 0);
    }
    // Unlinks the two edits and the grid while source is still there. The members then go in
    // reverse order of declaration, the data set last among them and the host window after that.
    ~TradesGridWindow() override {
        when.SetDataSource(nullptr);
        settle.SetDataSource(nullptr);
        grid.SetDataSource(nullptr);
    }
};

Shown data_grid_date_editor() { return Shown{std::make_unique<TradesGridWindow>("Data grid, date editor", 1)}; }

// The calendar of the time column's editor, or of the date-only editor of the
// settlement column (no time boxes).
Shown data_grid_date_popup(bool date_only) {
    auto form = std::make_unique<TradesGridWindow>(
        date_only ? "Data grid, date-only editor's calendar" : "Data grid, date editor's calendar", date_only ? 2 : 1);
    // The pointer is taken before the form moves into Shown. Moving a unique_ptr does not move the
    // object it owns, so the pointer stays valid inside after_show as long as that Shown keeps the
    // form.
    TQelDBDateTimeEdit* edit = date_only ? &form->settle : &form->when;
    Shown s{std::move(form)};
    s.after_show = [edit] {
        // The button is clicked first and the calendar's handle read after it, when the calendar
        // is open. The calendar is a window of its own, so its handle is returned to make the
        // picture's area include it.
        edit->ButtonClick();
        return std::vector<HWND>{edit->DatePopup()->hwnd()};
    };
    return s;
}

// Orders whose Side column chooses from a pick list (as an enumeration column of a
// table definition does); the list is open under the current cell.
struct OrdersGridWindow : HostForm {
    comp::TQelMemoryData data;
    fw::DataSource source{&data};
    TQelDbGrid grid;
    OrdersGridWindow() : HostForm("Data grid, pick list", 360, 230) {
        data.SetFieldDefs({{"Item", fw::FieldType::ftString, 12},
                           {"Side", fw::FieldType::ftString, 12},
                           {"Qty", fw::FieldType::ftString, 10}});
        data.Open();
        const char* rows[][3] = {{"EURUSD", "Buy", "100000"}, {"GOLD", "Sell", "10"}, {"DAX", "Short", "5"},
                                 {"GBPUSD", "Buy", "50000"}};
        for (auto& r : rows) {
            data.Append();
            data.FieldByName("Item").SetAsString(r[0]);
            data.FieldByName("Side").SetAsString(r[1]);
            data.FieldByName("Qty").SetAsString(r[2]);
            data.Post();
        }
        data.SetRecNo(2);
        grid.create(hwnd(), 8, 8, 330, 180);
        // This column is built apart from the others because it carries a pick list. "Buy to
        // cover" occurs in no record, so the open list shows a choice beyond the values in the
        // cells.
        fw::win32::DBGridColumn side{"Side", "Side", 90};
        side.PickList = {"Buy", "Sell", "Short", "Buy to cover"};
        side.PickListOnly = true;
        grid.SetColumns({{"Item", "Item", 80}, side, {"Qty", "Qty", 80}});
        grid.SetDataSource(&source);
        // Makes the Side column current, at index 1: the pick list belongs to the current cell, so
        // data_grid_pick_list depends on this.
        grid.SetSelectedIndex(1);
    }
    ~OrdersGridWindow() override { grid.SetDataSource(nullptr); }
};

Shown data_grid_pick_list() {
    auto form = std::make_unique<OrdersGridWindow>();
    // A plain pointer into the form, taken before the form is moved into Shown. The lambda below
    // uses it, so it must not outlive that Shown.
    TQelDbGrid* grid = &form->grid;
    // Made now (opened and closed), so that the picture draws it in.
    grid->DropDownPickList();
    grid->CloseUpPickList(false);
    grid->HideEditor();
    Shown s{std::move(form)};
    s.after_show = [grid] {
        // Open once the form has settled its activation and focus, which would close the list.
        WaitX(800);
        // Focus is given again after the wait, and the list opened last, so that no later change
        // of focus closes it before the picture is taken.
        grid->focus();
        grid->DropDownPickList();
        return std::vector<HWND>{grid->pick_list_window()};
    };
    // The list's handle is needed twice: here to have it drawn by PrintWindow, and as a result of
    // after_show to widen the picture to its area. It can be read at this point because the list
    // was opened once above.
    s.printed = {grid->pick_list_window()};
    return s;
}

// The same window with the other grid class, whose editor is its own and not an edit placed on the
// form. The grid gets the focus before F2 opens the editor in column 2, Ask.
Shown data_grid_in_place() {
    auto form = std::make_unique<GridWindow<TqzDBGrid>>("Data grid, in-place editor");
    form->grid.SetSelectedIndex(2);
    form->grid.focus();
    SendMessageW(form->grid.hwnd(), WM_KEYDOWN, VK_F2, 0);
    return Shown{std::move(form)};
}

struct MemoWindow : TfrmMemo, Quotes {
    MemoWindow() {
        set_text("Editing Notes");
        DBMemo1.SetDataSource(&source);
        DBMemo1.SetDataField("Notes");
    }
    // The memo belongs to the first base and source to the second. Bases are destroyed in reverse
    // order, so without this line the memo would outlive the source it is linked to.
    ~MemoWindow() override { DBMemo1.SetDataSource(nullptr); }
};

Shown memo() { return Shown{std::make_unique<MemoWindow>()}; }

// Draws a picture in memory, turns it into BMP bytes and stores them in a graphic field, so the
// image control loads it from data. The quotes filled in by the base are replaced.
struct GraphicWindow : TfrmGraphicDialog, Quotes {
    GraphicWindow() {
        set_text("Viewing Chart");
        // A small bar chart as the field's picture.
        ScreenDC screen;
        // Made from the screen's device context, because a new memory context holds a monochrome
        // bitmap and a bitmap compatible with it would be monochrome too.
        Bitmap chart(CreateCompatibleBitmap(screen.get(), 200, 120));
        {
            // The braces end the selection before the bitmap is read further down; it should not
            // still be selected into a context at that point.
            MemoryDC dc;
            SelectObjectScope selected(dc.get(), chart.get());
            RECT all{0, 0, 200, 120};
            FillRect(dc.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            Brush bar(CreateSolidBrush(RGB(0, 0, 160)));
            const int heights[] = {40, 65, 50, 90, 75, 100, 60};
            for (int i = 0; i < 7; ++i) {
                // Bars are 20 wide at a step of 27, all standing on y 115. The first, 40 high,
                // covers x 10 to 30 and y 75 to 115; the last ends at x 192, inside the 200 of the
                // picture.
                RECT r{10 + i * 27, 115 - heights[i], 30 + i * 27, 115};
                FillRect(dc.get(), &r, bar.get());
            }
        }
        // The data set is closed first because its field definitions are replaced. One record with
        // the picture is enough for the form.
        data.Close();
        data.SetFieldDefs({{"Chart", fw::FieldType::ftGraphic}});
        data.Open();
        data.Append();
        data.FieldByName("Chart").SetValue(bmp_bytes_from_bitmap(chart.get()));
        data.Post();
        DBImage1.SetDataSource(&source);
        DBImage1.SetDataField("Chart");
    }
    // As in MemoWindow, the control lives in the base that is destroyed last, so it is unlinked
    // here while source still exists.
    ~GraphicWindow() override { DBImage1.SetDataSource(nullptr); }
};

Shown graphic() { return Shown{std::make_unique<GraphicWindow>()}; }

Shown date_time_edit() {
    auto host = std::make_unique<HostForm>("Date and time", 300, 240);
    auto label = std::make_shared<Label>();
    label->create(host->hwnd(), "From:", 12, 19, 40, 13);
    auto edit = std::make_shared<TQelDateTimeEdit>(fw::user_format_settings());
    edit->create(host->hwnd(), 56, 16, 170, 21);
    edit->UpdateEdit(fw::CombineDateTime(fw::EncodeDate(2026, 12, 15), fw::EncodeTime(9, 41, 7)));
    Shown s{std::move(host)};
    // Label and edit are kept together as one pair. date_time_popup casts keep back to this same
    // pair type, so a change here has to be made there as well.
    s.keep = std::make_shared<std::pair<std::shared_ptr<Label>, std::shared_ptr<TQelDateTimeEdit>>>(label, edit);
    return s;
}

// Reuses the plain sample and adds the open calendar. The lambda holds its own shared pointer to
// the edit, so the edit lives at least as long as after_show.
Shown date_time_popup() {
    Shown s = date_time_edit();
    auto parts = std::static_pointer_cast<std::pair<std::shared_ptr<Label>, std::shared_ptr<TQelDateTimeEdit>>>(s.keep);
    std::shared_ptr<TQelDateTimeEdit> edit = parts->second;
    s.after_show = [edit] {
        edit->ButtonClick();
        return std::vector<HWND>{edit->DatePopup()->hwnd()};
    };
    return s;
}

Shown history_combo() {
    auto host = std::make_unique<HostForm>("Filter", 300, 200);
    auto label = std::make_shared<Label>();
    label->create(host->hwnd(), "New key:", 12, 19, 52, 13);
    auto box = std::make_shared<TQelComboBox>();
    box->create(host->hwnd(), 66, 16, 200, 140);
    for (const char* key : {"EURUSD", "GBPUSD", "GOLD", "DAX", "USDJPY"}) box->add_item(key);
    box->set_text("EUR");
    Shown s{std::move(host)};
    s.keep = std::make_shared<std::pair<std::shared_ptr<Label>, std::shared_ptr<TQelComboBox>>>(label, box);
    s.after_show = [box] {
        box->focus();
        box->show_drop_down(true);
        // The structure's size must be filled in before the call, or GetComboBoxInfo fails. The
        // drop-down list is a window outside the form, and hwndList is how its handle is obtained
        // for the picture.
        COMBOBOXINFO info{sizeof(info)};
        GetComboBoxInfo(box->hwnd(), &info);
        return std::vector<HWND>{info.hwndList};
    };
    return s;
}

// A small list that drops down under a drop-down box: one row per entry, the current
// one highlighted.
class GalleryList : public TqzPopUpControl {
public:
    // The height of a row in pixels, used both for painting and by drop_down_box to size the list:
    // five entries need 80.
    static constexpr int kRow = 16;
    std::vector<std::string> items{"EURUSD", "GBPUSD", "GOLD", "DAX", "USDJPY"};
    // Points to GOLD, the text drop_down_box puts into the box, so the highlighted row agrees with
    // it.
    int index = 2;
    void ShowPopup() override {}
    void HidePopup() override {}
    void SelectCurrent() override {}

protected:
    void CreateParams(WindowSpec& spec) override {
        // The base fills in the window's parameters first; the border is then added to its style
        // instead of being overwritten by it.
        TqzPopUpControl::CreateParams(spec);
        spec.style |= WS_BORDER;
    }
    void Paint(HDC dc, const RECT& client) override {
        TqzPopUpControl::Paint(dc, client);
        // Uses the standard GUI font when the control has none. The scope puts the previous font
        // back into the device context when painting ends.
        SelectObjectScope font(dc, Font() ? static_cast<HGDIOBJ>(Font()) : GetStockObject(DEFAULT_GUI_FONT));
        // Without this, DrawTextW would fill the background behind the letters and leave a box in
        // the highlighted row.
        SetBkMode(dc, TRANSPARENT);
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            // Row i spans i * 16 to (i + 1) * 16, so the current row, index 2, is painted from y
            // 32 to 48.
            RECT row{0, i * kRow, client.right, (i + 1) * kRow};
            bool current = i == index;
            if (current) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(current ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            RECT text = row;
            text.left += 3;
            std::wstring wide = widen(items[static_cast<size_t>(i)]);
            // DT_VCENTER takes effect just together with DT_SINGLELINE. DT_NOPREFIX keeps an
            // ampersand in a name from being turned into an underline.
            DrawTextW(dc, wide.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
    }
};

struct DropDownSample {
    Label label;
    TqzDropDownBox box;
    GalleryList list;
};

Shown drop_down_box() {
    auto host = std::make_unique<HostForm>("Instrument", 300, 200);
    auto parts = std::make_shared<DropDownSample>();
    parts->label.create(host->hwnd(), "Key:", 12, 19, 40, 13);
    parts->box.create(host->hwnd(), 56, 14);
    parts->box.SetText("GOLD");
    parts->list.create(host->hwnd());
    // The box points at the list, and both live in the same shared block, so the address stays
    // good however often the shared pointer is copied.
    parts->box.DropDownControl = &parts->list;
    // Five rows of 16 give 80 pixels, so the open list shows its entries without cutting one off.
    parts->box.DropDownHeight = static_cast<int>(parts->list.items.size()) * GalleryList::kRow;
    Shown s{std::move(host)};
    s.keep = parts;
    return s;
}

Shown drop_down_box_open() {
    Shown s = drop_down_box();
    auto parts = std::static_pointer_cast<DropDownSample>(s.keep);
    s.after_show = [parts] {
        // Open once the form has settled its activation and focus, which would close the list.
        WaitX(800);
        parts->box.DropDown();
        return std::vector<HWND>{parts->list.hwnd()};
    };
    // The handle can be taken now because drop_down_box already created the list's window. It is
    // also returned after the show, so that the picture's area includes the list.
    s.printed = {parts->list.hwnd()};
    return s;
}

// The connection a login dialog belongs to, with sample values; nothing is stored
// (the key is only read when the dialog opens).
struct SampleConnection {
    // The queue comes first because app and sck are built on it, and it is destroyed after them.
    fw::MainThreadQueue queue;
    comp::TZYRApplication app{queue};
    comp::TZYRSck sck{queue};
    SampleConnection() {
        app.AppRegEntry = "Software\\DorvGallery";
        sck.RegisterInApplication(&app);
        sck.UserName = "trader";
        sck.Password = "password";
        sck.ServerAddress = "quotes.example.com";
        sck.ServerPortNo = 8000;
        sck.ServerRemark = "main";
        sck.UserPrefix = "d";
    }
};

SampleConnection& sample_connection() {
    // Made on first use and kept until the program ends, so forms built on its socket can refer to
    // it for their whole life. The login, profiles and input box samples share it, and a change by
    // one would be seen by the others.
    static SampleConnection connection;
    return connection;
}

Shown login(bool with_account_type) {
    SampleConnection& connection = sample_connection();
    // Set before the form is built, since the form receives the connection in its constructor. The
    // flag also picks the form class, so setting and class change together.
    connection.sck.ShowAccType = with_account_type ? comp::atRDCOA : comp::atNone;
    std::unique_ptr<TFrmLogin> form = with_account_type ? std::make_unique<TFrmLogin2>(connection.sck)
                                                        : std::make_unique<TFrmLogin>(connection.sck);
    Shown s{std::move(form)};
    return s;
}

// Three server messages; the first two were there when the window was last closed.
Shown server_messages(bool show_seen) {
    // Outlives the window (made once per run).
    static auto data = std::make_unique<comp::TQelMemoryData>();
    data->SetFieldDefs({{"TS", fw::FieldType::ftDateTime},
                        {"Subject", fw::FieldType::ftString, 80},
                        {"Text", fw::FieldType::ftMemo},
                        {"Level", fw::FieldType::ftString, 20}});
    data->Open();
    // A date-time counts days, so a time of day is a fraction that can be added: 08:00 adds 8/24.
    const fw::DateTime day = fw::EncodeDate(2026, 12, 15);
    struct Sample {
        fw::DateTime ts;
        const char* subject;
        const char* text;
        const char* level;
    };
    const Sample samples[] = {
        {day + fw::EncodeTime(8, 0, 0), "Trading session opened",
         "The trading session is open.\r\nQuotes of all instruments are live.", "INFO"},
        {day + fw::EncodeTime(9, 12, 30), "Scheduled maintenance",
         "The quote server restarts at 22:00 for about five minutes.\r\nDetails: http://www.example.com/maintenance",
         "NOTICE"},
        {day + fw::EncodeTime(9, 41, 7), "Margin level below 120%",
         "Account 10045: margin level 117.4%.\r\n\r\nEquity\t12 034.50\r\nMargin\t10 250.00\r\n"
         "Positions are closed at 100%.",
         "WARNING"},
    };
    for (const Sample& m : samples) {
        data->Append();
        data->FieldByName("TS").SetAsDateTime(m.ts);
        data->FieldByName("Subject").SetAsString(m.subject);
        data->FieldByName("Text").SetAsString(m.text);
        data->FieldByName("Level").SetAsString(m.level);
        data->Post();
    }
    auto form = std::make_unique<TFrmSrvMsg2>();
    // The second message's time, 09:12:30, is the limit: the third, at 09:41:07, is later and
    // counts as new. It is set before the data set is attached.
    form->LastSeenTime = samples[1].ts;
    form->SetDataSet(data.get());
    // Starts on the last message already seen, or on the newest one, so the two pictures show the
    // window in both situations.
    if (show_seen) data->SetRecNo(2);
    else data->Last();
    return Shown{std::move(form)};
}

// A table definition's grid: the columns of a server structure (a hidden note, an
// enumeration, right-aligned numbers, a date-time), a block of records that widened the
// columns to their texts, and a sort by two fields marked in the titles.
struct TableGridWindow : HostForm {
    // Takes the road of real server data: it builds a structure packet and a record packet with
    // the server functions, then feeds their bodies to the table definition. The order matters:
    // grid and data set are attached, the structure is read, ModifyGrid sets up the grid, and then
    // records are added and sorted.
    TableGridWindow() : HostForm("Table grid", 560, 250) {
        grid.create(hwnd(), 8, 8, 528, 196);
        grid.SetDataSource(&source);
        table.TableName = "Orders";
        table.SetDataSet(&data);
        table.SetGrid(&adapter);

        // Codes and labels are matched by position: 1 goes with Buy and 2 with Sell. The orders
        // below carry just the code.
        const std::int32_t side_codes[] = {1, 2};
        ZYRValue side_labels[2]{};
        const char* side_texts[] = {"Buy", "Sell"};
        for (int i = 0; i < 2; ++i) {
            zyr_val_init(&side_labels[i], ZYRTYPE_STRING);
            zyr_val_set_text(&side_labels[i], side_texts[i]);
        }
        const ZYREnumeration sides{ZYRTYPE_STRING, 2, side_codes, side_labels};
        // The number after the two names holds the column's flags: 0x02 stands on the two
        // right-aligned number columns and 0x20 on the hidden one. The count passed to
        // zyr_srv_getoptions and the value count of each item must match these six rows.
        const ZYRFieldDescription columns[] = {
            {ZYRTYPE_STRING, "Item", "Item", 0, nullptr},
            {ZYRTYPE_STRING, "Side", "Side", 0, &sides},
            {ZYRTYPE_DOUBLE, "Price", "Price", 0x02, nullptr},
            {ZYRTYPE_INT, "Qty", "Quantity", 0x02, nullptr},
            {ZYRTYPE_TIME, "Placed", "Placed", 0, nullptr},
            {ZYRTYPE_STRING, "Account", "Account", 0x20, nullptr},
        };
        ZYRPacket* structure = zyr_srv_getoptions(1, 7, "", columns, 6);
        // The column descriptions point at these labels through sides, so they are cleared after
        // the packet has been built and not before.
        for (auto& v : side_labels) zyr_val_clear(&v);
        const std::uint8_t* body = zyr_pkt_body_const(structure);
        // Skips the first two bytes of the body and shortens the length by the same two. The
        // pointer leads into the packet, so the packet is freed after this call.
        table.CreateStructure(body + 2, zyr_pkt_body_size(structure) - 2, zyr_byte_order());
        zyr_pkt_free(structure);
        table.ModifyGrid();

        struct Order {
            const char* item;
            int side;
            double price;
            int qty;
            std::uint32_t placed;
        } orders[] = {{"GOLD", 1, 2030.4, 5, 978341400},       {"EURUSD", 2, 1.0834, 100000, 978447600},
                      {"GOLD", 2, 2031.1, 2, 978352200},       {"USDJPY", 1, 151.2, 50000, 978359400},
                      {"EURUSD", 1, 1.0829, 250000, 978366600}, {"BRENT", 2, 82.35, 40, 978370200}};
        std::vector<ZYRItem*> items;
        std::uint32_t id = 1;
        for (const Order& o : orders) {
            ZYRItem* item = zyr_item_new(id++, 6);
            // Prepares one value slot of the item: it is emptied, given the wanted type and
            // returned, so the matching setter can fill it. The type must fit the setter called on
            // the result.
            auto set = [&](int i, int type) {
                ZYRValue* v = zyr_item_value(item, i);
                zyr_val_clear(v);
                zyr_val_init(v, type);
                return v;
            };
            zyr_val_set_text(set(0, ZYRTYPE_STRING), o.item);
            // The Side column is declared as a string with an enumeration, yet the record holds a
            // short with the code 1 or 2.
            zyr_val_set_short(set(1, ZYRTYPE_SHORT), static_cast<std::int16_t>(o.side));
            zyr_val_set_double(set(2, ZYRTYPE_DOUBLE), o.price);
            zyr_val_set_int(set(3, ZYRTYPE_INT), o.qty);
            zyr_val_set_int(set(4, ZYRTYPE_TIME), static_cast<std::int32_t>(o.placed));
            zyr_val_set_text(set(5, ZYRTYPE_STRING), "A-17");
            items.push_back(item);
        }
        ZYRPacket* group = zyr_srv_additemgroup(1, 7, 0, 0, 0, items.data(), static_cast<int>(items.size()), nullptr);
        // The items are needed until the group packet is built from them. They are created one by
        // one in the loop, so they are freed one by one here.
        for (ZYRItem* item : items) zyr_item_free(item);
        const std::uint8_t* g = zyr_pkt_body_const(group);
        std::int16_t count;
        // The record count sits two bytes into the body. It is copied with memcpy because the
        // address need not be aligned for a 16-bit read, and taken in the machine's own byte
        // order, since the packet was made in this process.
        std::memcpy(&count, g + 2, 2);
        // The records start after four bytes, the last two of them being the count just read; the
        // length is reduced to match.
        table.AddRecords(count, g + 4, zyr_pkt_body_size(group) - 4, zyr_byte_order());
        zyr_pkt_free(group);
        // The field names are separated by a semicolon, the first one leading. Price decides where
        // Item is equal, as with the two GOLD orders at 2030.4 and 2031.1.
        table.SortGrid(0, "Item;Price");
        data.First();
        grid.SetSelectedIndex(1);
    }
    // Takes the table off the adapter and the grid off the source while they all still exist.
    ~TableGridWindow() override {
        table.SetGrid(nullptr);
        grid.SetDataSource(nullptr);
    }
    comp::TQelMemoryData data;
    fw::DataSource source{&data};
    TQelDbGrid grid;
    // Refers to grid and is in turn used by table, so it stands between them: built after the grid
    // and destroyed after the table.
    TableGridWin32 adapter{grid};
    comp::TZYRTableDef table;
};

Shown table_grid() { return Shown{std::make_unique<TableGridWindow>()}; }

// The same grid with the date editor that ModifyGrid made shown over a Placed cell.
Shown table_grid_date() {
    auto form = std::make_unique<TableGridWindow>();
    form->grid.SetSelectedIndex(5);
    form->grid.focus();
    SendMessageW(form->grid.hwnd(), WM_KEYDOWN, VK_F2, 0);
    return Shown{std::move(form)};
}

Shown profiles() {
    auto form = std::make_unique<TFrmProfiles>(sample_connection().sck);
    form->SetProfileNames({"Main", "Night session", "Scalping", "Long term"});
    form->SetDefaultProfile("Main");
    form->EdtProfilesList.select(2);
    Shown s{std::move(form)};
    return s;
}

Shown rename() {
    auto form = std::make_unique<TFrmRenameDlg>();
    form->EdtFrom.set_text("Night session");
    form->EdtTo.set_text("Evening");
    Shown s{std::move(form)};
    return s;
}

Shown input_box() {
    auto form = std::make_unique<InputQueryForm>(sample_connection().sck.GetFullServerName(), "Common options:",
                                                 "depth=10;book=on;ticks=500");
    Shown s{std::move(form)};
    return s;
}

// The options dialog over a sample folder: two sources, the server's offer of five
// items and four periods, a few items downloaded.
Shown options(int page) {
    // Keeps the data module, the dialog's logic and the folder together. dm is declared before
    // core, which is built on it and on this object as its host.
    struct Sample : shell::ItemsListHost {
        shell::TDm dm;
        shell::ItemsList core{dm, *this};
        std::filesystem::path folder;
        ~Sample() override {
            std::error_code ec;
            // The overload with an error code is used because an exception must not leave a
            // destructor. A folder that cannot be removed is simply left.
            std::filesystem::remove_all(folder, ec);
        }
    };
    auto sample = std::make_shared<Sample>();
    // The process id in the name keeps two galleries running at once from sharing, and deleting,
    // the same folder.
    sample->folder = std::filesystem::temp_directory_path() / ("dorv-gallery-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(sample->folder);
    // Joining with an empty name adds a trailing separator, the form in which the other sample
    // directory is written too.
    const std::string folder = (sample->folder / "").string();
    const auto user = fw::RegistryRoot::CurrentUser;
    const std::string kavro = std::string(shell::kDorvKey) + "\\Kavro\\";
    const char* items[][3] = {{"1", "EURUSD", "Euro / US dollar"}, {"2", "GBPUSD", "Pound / US dollar"},
                              {"3", "USDJPY", "US dollar / Yen"},   {"4", "GOLD", "Gold spot"},
                              {"5", "DAX", "DAX index"}};
    // The dialog gets its content from these registry values and not from arguments, so they are
    // written before the form is made and PrepareShow runs.
    for (int i = 0; i < 5; ++i) {
        const std::string key = kavro + "Items\\" + std::to_string(i);
        comp::WriteRegString(user, key, "ID", items[i][0]);
        comp::WriteRegString(user, key, "Name", items[i][1]);
        comp::WriteRegString(user, key, "FullName", items[i][2]);
    }
    const char* minutes[] = {"5", "60", "1440", "10080"};
    for (int i = 0; i < 4; ++i) comp::WriteRegString(user, kavro + "Intervals\\" + std::to_string(i), "Val", minutes[i]);
    // Restricts the item with ID 5, DAX, to two of the four periods: 1440 minutes, a day, and
    // 10080, a week.
    comp::WriteRegString(user, kavro + "IntervalsForItem\\0", "ItemID", "5");
    comp::WriteRegString(user, kavro + "IntervalsForItem\\0", "Intervals", "1440,10080");
    comp::WriteRegString(user, shell::kDorvKey, "MSPath", folder);
    const std::pair<std::string, const char*> sources[] = {{folder, "Kavro"}, {"C:\\MetaStock\\Ticks\\", "quyLink"}};
    for (int i = 0; i < 2; ++i) {
        const std::string key = std::string(shell::kSourcesKey) + "\\" + std::to_string(i);
        comp::WriteRegString(user, key, "Active", "True");
        comp::WriteRegString(user, key, "Directory", sources[i].first);
        comp::WriteRegString(user, key, "Source", sources[i].second);
    }
    auto form = std::make_unique<shell::win32::TFrmItemsList>(sample->core);
    form->PrepareShow();
    // Marks five cells as if they had been clicked. The text comes from the headings in the core's
    // grid, so this must follow PrepareShow. The core decides on each change, and just an accepted
    // one is copied to the visible grid.
    for (auto [col, row] : {std::pair{2, 1}, std::pair{3, 1}, std::pair{3, 2}, std::pair{1, 4}, std::pair{3, 5}})
        if (sample->core.ItemCellChanged(col, row, sample->core.Grid.cell(0, row) + ":" + sample->core.Grid.cell(col, 0), true))
            form->GrdChkItems.SetCell(col, row, sample->core.Grid.cell(col, row));
    form->Pages.set_active_page(page);
    Shown s{std::move(form)};
    s.keep = sample;
    return s;
}

Shown login_dialog() {
    const auto user = fw::RegistryRoot::CurrentUser;
    comp::WriteRegString(user, shell::kLoginKey, "UserName", "trader");
    comp::WriteRegString(user, shell::kLoginKey, "Server", "quotes.example.com:2000 main office");
    comp::WriteRegString(user, shell::kLoginKey, "UserPrefix", "d");
    comp::SaveStringsToRegistry(user, std::string(shell::kLoginKey) + "\\Servers", "Name",
                                {"quotes.example.com:2000 main office", "backup.example.com:2000"});
    auto form = std::make_unique<shell::win32::TFrmILogin>();
    // ReadStored puts the stored values into Values; the edits are then filled from there by hand.
    // The values must therefore be in the registry before this line. The password is not taken
    // from Values but set as sample text.
    form->Values.ReadStored();
    form->EdtName.set_text(form->Values.EdtName);
    form->EdtServer.set_text(form->Values.EdtServer);
    form->EdtPassword.set_text("secret");
    Shown s{std::move(form)};
    s.after_show = [] { return std::vector<HWND>{}; };
    return s;
}

// The pieces the main window's picture needs: sources by folder, a folder open (a pass
// runs); everything else does nothing.
struct SamplePieces final : shell::ProgramLog,
                            shell::SettingsPart,
                            shell::DownloadPart,
                            shell::QuotesPart,
                            shell::StubPart,
                            shell::FastDownloadPart,
                            shell::SecondSourcePart,
                            shell::ExportsPart,
                            shell::NewsPart,
                            shell::SelfUpdatePart {
    // Default options, handed out by reference through Values(). One object plays the many parts
    // the main window is wired to, so they share this state.
    shell::Options values;
    void Log(const std::string&) override {}
    void ApplyCommandLine() override {}
    void ReloadOptions() override {}
    bool SettingsChanged() override { return false; }
    void SaveSettings() override {}
    void ShowOptionsDialog() override {}
    bool OptionsDialogVisible() override { return false; }
    const shell::Options& Values() const override { return values; }
    std::string SourceOfDirectory(const std::string& folder) override {
        // Decides by folder name: "C:\\MetaStock\\Local\\" gives quyLink and other folders give
        // Kavro. The DAX row of the main window's sample is the one in such a folder, so both
        // sources appear.
        return folder.find("Local") != std::string::npos ? std::string("quyLink") : std::string("Kavro");
    }
    std::string ItemHint(const std::string& name) override { return name; }
    void Start() override {}
    void Stop() override {}
    void ScheduleTick() override {}
    void DeadlineTick() override {}
    bool FolderOpen() override { return true; }
    void CloseFolder() override {}
    bool UpdateDescription(const std::string&) override { return false; }
    void CompactFolder(const std::string&) override {}
    void StartFeedServer() override {}
    void StopFeedServer() override {}
    void CreateDdeItems() override {}
    void RequestSnapshot() override {}
    bool OmegaClientConnected() override { return false; }
    void ShowQuoteWindow(bool) override {}
    void ViewFeedClients() override {}
    void SendToClientsClicked(bool) override {}
    void StartStub() override {}
    bool StubRunning() override { return false; }
    void CloseStub() override {}
    void RefreshItems() override {}
    void SetOmegaOptions(bool) override {}
    void CheckOmegaPrerequisites() override {}
    void RegisterEnsignSymbols() override {}
    void EnsureTradingSolutionsExchange() override {}
    void OmegaExportCommand(bool) override {}
    void RepeatOmegaExport() override {}
    void RunOmegaExport() override {}
    void RefreshTradingSolutions() override {}
    void ObtainEnsignValues() override {}
    void OpenArchive() override {}
    void LoadGroups() override {}
    void CompactArchive() override {}
    void ShowNewsWindow(bool) override {}
    void EnableOptions(bool) override {}
    void QuietUpdateCheck() override {}
};

// The main window with a few options rows, one of them being downloaded, and a log.
struct MainWindowSample {
    fw::MainThreadQueue queue;
    comp::TZYRApplication app{queue};
    comp::TZYRSck sck{queue};
    shell::TDm dm;
    SamplePieces pieces;
    shell::DorvStatus status;
    // Declared last, so the window is destroyed first, while the connection, tables, pieces and
    // status it was given still exist.
    std::unique_ptr<shell::win32::TDorvWnd> window;
    MainWindowSample() {
        sck.RegisterInApplication(&app);
        struct Row {
            const char* name;
            const char* period;
            int seconds;
            bool active, expired;
            const char* folder;
        };
        // The rows vary on purpose: one inactive, one expired, one item with two periods and one
        // in another folder. The seconds must agree with the period's name, as 3600 with H1 and
        // 86400 with D1.
        const Row rows[] = {{"EURUSD", "H1", 3600, true, false, "C:\\MetaStock\\FX\\"},
                            {"EURUSD", "D1", 86400, true, false, "C:\\MetaStock\\FX\\"},
                            {"GBPUSD", "H1", 3600, true, false, "C:\\MetaStock\\FX\\"},
                            {"USDJPY", "H1", 3600, false, false, "C:\\MetaStock\\FX\\"},
                            {"USDCHF", "D1", 86400, true, true, "C:\\MetaStock\\FX\\"},
                            {"DAX", "M5", 300, true, false, "C:\\MetaStock\\Local\\"}};
        fw::DataSet& t = dm.TblOptions;
        for (const Row& r : rows) {
            t.Append();
            t.FieldByName("Name").SetAsString(r.name);
            t.FieldByName("PeriodStr").SetAsString(r.period);
            t.FieldByName("Period").SetAsInteger(r.seconds);
            t.FieldByName("Active").SetAsBoolean(r.active);
            t.FieldByName("IsExpired").SetAsBoolean(r.expired);
            t.FieldByName("IsNew").SetAsBoolean(false);
            t.FieldByName("Directory").SetAsString(r.folder);
            // A date-time counts days, so 10.0 / 24 is ten in the morning.
            t.FieldByName("LoadDate").SetAsDateTime(fw::EncodeDate(2003, 7, 15) + 10.0 / 24);
            t.Post();
        }
        window = std::make_unique<shell::win32::TDorvWnd>(app, sck, dm.TblOptions, dm.FSortField, dm.FSortOrder);
        // The window calls its parts through these references, so it is wired before the grid is
        // filled and the current row is set.
        window->Wire({pieces, pieces, pieces, pieces, pieces, pieces, pieces, pieces, pieces, status});
        window->FillOptionsGrid();
        // The key joins name, period and folder with semicolons. It must equal a row's three
        // values exactly, including the folder's last backslash.
        window->SetCurrentItem("GBPUSD;H1;C:\\MetaStock\\FX\\");
        window->ArmScheduleTimer(600000);
        window->WriteToLog("Block size sets to 512");
        window->WriteToLog("DDE enabled.");
    }
};

// dock: where the tool bar's band stands once the window is shown.
Shown main_window(shell::ToolbarDock dock) {
    auto sample = std::make_shared<MainWindowSample>();
    Shown shown{nullptr};
    shown.keep = sample;
    // The sample owns the window, so form stays null and main uses this plain pointer. It is good
    // for as long as keep holds the sample.
    shown.own_window = sample->window.get();
    // The first show empties the mark of the row being downloaded; it is put back.
    shown.after_show = [window = sample->window.get(), dock] {
        window->DockToolbar(dock);
        window->SetCurrentItem("GBPUSD;H1;C:\\MetaStock\\FX\\");
        window->ArmScheduleTimer(600000);
        // Comes last, so that the controls are refreshed from the row, timer and dock position set
        // just before.
        window->UpdateControls();
        return std::vector<HWND>{};
    };
    return shown;
}

// The quote window with three instruments, a rise, a fall and an alarm that fired twice,
// and the alarms window with two alarms.
struct QuoteWindowsSample {
    // Stands in for the real feed: quotes that LiveQuotes passes on go nowhere. NoSound does the
    // same for alarms, reporting each file as played.
    struct NoFeed : shell::QuoteFeed {
        void SendDataToMS(std::string_view, fw::DateTime, std::int32_t, std::int32_t, std::int32_t, bool, std::int32_t,
                          std::int32_t, std::int32_t) override {}
    };
    struct NoSound : shell::AlarmSound {
        void Beep() override {}
        bool PlayFile(const std::string&) override { return true; }
    };
    shell::TDm dm;
    shell::TrDm rdm{nullptr};
    NoFeed feed;
    NoSound sound;
    shell::Alarms alarms{sound, dm.TblAlarms, dm.TblAlarmsCheck};
    shell::DdeQuoteTable dde;
    shell::Options options;
    shell::LiveQuotes::Host quotes_host;
    shell::DorvStatus status;
    // Built from the members above it, so it has to stay below them. The two windows follow and
    // are destroyed before it.
    shell::LiveQuotes quotes{rdm, feed, &dde, alarms, options, quotes_host, status};
    // The options' item grid has four rows.
    struct FourRows final : shell::win32::QuoteWindowHost {
        int ItemRows() override { return 4; }
    } window_host;
    shell::win32::AlarmWindowHost alarm_host;
    std::unique_ptr<shell::win32::TFrmQuotes> quote_window;
    std::unique_ptr<shell::win32::TFrmAlarms> alarm_window;
    QuoteWindowsSample() {
        // The instrument names are stored before the quote window is built, and fill() puts its
        // prices under the same names in the same order.
        comp::SaveStringsToRegistry(comp::RegistryRoot::CurrentUser, shell::win32::kQuotesKey, "Name",
                                    {"EURUSD", "GBPUSD", "USDJPY"});
        struct Alarm {
            const char* item;
            const char* quote;
            double value;
            bool enabled;
            const char* sound;
        };
        for (const Alarm& a : {Alarm{"EURUSD", "LAST", 1.2345, true, ""},
                               Alarm{"USDJPY", "BID", 104.10, false, "C:\\Sounds\\bell.wav"}}) {
            // The casts give the list one element type, a DataSet pointer, so a single loop can
            // fill both tables with the same alarm.
            for (fw::DataSet* t : {static_cast<fw::DataSet*>(&dm.TblAlarms), static_cast<fw::DataSet*>(&dm.TblAlarmsCheck)}) {
                t->Append();
                t->FieldByName("Item").SetAsString(a.item);
                t->FieldByName("Quote").SetAsString(a.quote);
                t->FieldByName("Value").SetAsFloat(a.value);
                t->FieldByName("Enabled").SetAsBoolean(a.enabled);
                t->FieldByName("Sound").SetAsString(a.sound);
                // The counter is set in the check table alone: it belongs to the running check and
                // not to the alarm's definition.
                if (t == &dm.TblAlarmsCheck) t->FieldByName("Counter").SetAsInteger(2);
                t->Post();
            }
        }
        quote_window = std::make_unique<shell::win32::TFrmQuotes>(quotes, alarms, window_host);
        alarm_window = std::make_unique<shell::win32::TFrmAlarms>(alarms, alarm_host);
    }
    // The cells of a few quotes, after the window's show has laid out its rows.
    void fill() {
        // Writes into the rows without checking their number, so rows 0 to 3 must exist: call it
        // after the window is shown. Row 0 takes the time. A leading + or - marks a rise or a
        // fall, and the USDJPY cells have neither. The cells are changed behind the window's back,
        // hence the Repaint.
        auto& rows = quotes.handler.grid.rows();
        rows[0][0] = "11:02:37";
        rows[1] = {"EURUSD", "+1.2350", "1.2348", "1.2352"};
        rows[2] = {"GBPUSD", "-1.6148", "1.6146", "+1.6151"};
        rows[3] = {"USDJPY", "104.25", "104.23", "104.27"};
        quote_window->Repaint();
    }
};

Shown quote_window() {
    auto sample = std::make_shared<QuoteWindowsSample>();
    Shown shown{nullptr};
    shown.keep = sample;
    shown.own_window = sample->quote_window.get();
    shown.after_show = [s = sample.get()] {
        s->fill();
        return std::vector<HWND>{};
    };
    return shown;
}

Shown alarm_window() {
    auto sample = std::make_shared<QuoteWindowsSample>();
    Shown shown{nullptr};
    shown.keep = sample;
    // The same sample as quote_window, but the other of its two windows is shown.
    shown.own_window = sample->alarm_window.get();
    return shown;
}

// The converter's window at the end of a run, with sample folders and dates.
struct VantorSample {
    fw::MainThreadQueue queue;
    // The initializer installs the new queue and remembers the old one. Members are set up in
    // order, so this happens after queue exists and before the window is made.
    fw::MainThreadQueue* previous = fw::set_main_thread_queue(&queue);
    std::unique_ptr<vantor::win32::TVantorWnd> window =
        std::make_unique<vantor::win32::TVantorWnd>(std::vector<std::string>{}, nullptr);
    ~VantorSample() {
        // The window goes first, while its queue is still the installed one. Then the earlier
        // queue is put back, before this sample's own is destroyed.
        window.reset();
        fw::set_main_thread_queue(previous);
    }
};

Shown vantor_window() {
    auto sample = std::make_shared<VantorSample>();
    Shown shown{nullptr};
    shown.keep = sample;
    shown.own_window = sample->window.get();
    shown.after_show = [window = sample->window.get()] {
        vantor::VantorControls c;
        c.ms_dir = "C:\\MetaStock\\FX\\";
        c.output_dir = "C:\\Omega\\Archives\\";
        c.from = fw::EncodeDate(2003, 7, 1);
        // One minute before midnight, so the range takes in the last day and does not stop at its
        // start.
        c.to = fw::EncodeDate(2003, 7, 15) + fw::EncodeTime(23, 59, 0);
        c.selected = true;
        window->SetControls(c);
        window->ShowStatus("Export complete.");
        return std::vector<HWND>{};
    };
    return shown;
}

// The stand-in GlobalServer (tools/fake-globalserver, beside this program) with its
// Import Data wizard open, as the converter sees it at the wizard's first step.
struct FakeGlobalServerSample {
    PROCESS_INFORMATION process{};
    ~FakeGlobalServerSample() {
        // The handle is null when the process was never started, and then there is nothing to end.
        // Otherwise the process is ended and both handles are closed.
        if (!process.hProcess) return;
        TerminateProcess(process.hProcess, 0);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    HWND window_of(const wchar_t* cls, const wchar_t* caption) const {
        // Goes through the windows that match the class or caption until one belongs to the
        // started process, so a window of another program with the same name is passed over. A
        // null class or caption matches anything. Returns null when none fits.
        for (HWND w = FindWindowW(cls, caption); w; w = FindWindowExW(nullptr, w, cls, caption)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == process.dwProcessId) return w;
        }
        return nullptr;
    }
};

Shown globalserver_import_wizard() {
    auto sample = std::make_shared<FakeGlobalServerSample>();
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring command = own;
    // Replaces the file name in this program's own path: "C:\\Tools\\dorv-gallery.exe" leads to
    // "C:\\Tools\\fake-globalserver.exe". The quotes keep a folder name with spaces in one piece.
    command = L"\"" + command.substr(0, command.find_last_of(L'\\') + 1) + L"fake-globalserver.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    Shown shown{nullptr};
    shown.keep = sample;
    // CreateProcessW may write into the command line, so it gets the string's own buffer. If the
    // start fails, the sample has neither form nor after_show, nothing is photographed and the
    // program ends with exit code 1.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &sample->process))
        return shown;
    shown.after_show = [sample] {
        HWND main = nullptr, wizard = nullptr;
        // Looks up to 600 times at steps of 50 ms, about 30 seconds, and stops as soon as the
        // window is there. The wizard below gets 200 tries, about 10 seconds.
        for (int i = 0; i < 600 && !main; ++i, Sleep(50)) main = sample->window_of(L"OmegaResearchGlobalServer", nullptr);
        if (!main) return std::vector<HWND>{};
        PostMessageW(main, WM_SYSKEYDOWN, 'F', 0x20210001);
        PostMessageW(main, WM_KEYDOWN, 'I', 0x10170001);
        PostMessageW(main, WM_KEYDOWN, 'V', 0x102F0001);
        for (int i = 0; i < 200 && !wizard; ++i, Sleep(50)) wizard = sample->window_of(nullptr, L"Import Data");
        return wizard ? std::vector<HWND>{main, wizard} : std::vector<HWND>{main};
    };
    return shown;
}

// The gallery carries Dorv's version resource, so the pictures show the build's version.
shell::win32::ProgramVersion sample_version() { return shell::win32::ProgramVersion::Read(); }

Shown about() {
    auto form = std::make_unique<shell::win32::TFrmAbout>(sample_version());
    form->Caption = "Dorv";
    return Shown{std::move(form)};
}

Shown splash() { return Shown{std::make_unique<shell::win32::TFrmSplash>(sample_version())}; }

Shown input_date() {
    auto form = std::make_unique<shell::win32::TFrmInpDate>();
    form->EdtDate.UpdateEdit(fw::EncodeDate(2003, 7, 15) + 10.0 / 24);
    return Shown{std::move(form)};
}

Shown progress() {
    auto form = std::make_unique<shell::win32::TFrmProgressBar>();
    form->LblCaption.set_text("Compacting news database...");
    form->SetPosition(40);
    return Shown{std::move(form)};
}

Shown terminate_window() { return Shown{std::make_unique<shell::win32::TFrmTerminate>()}; }

// Counters of a long run.
struct StatisticsSample {
    fw::MainThreadQueue queue;
    comp::TZYRSck sck{queue};
    shell::DorvStatus status;
    std::unique_ptr<shell::win32::TFrmStat> form;
    StatisticsSample() {
        status.AddHistoryRecords(1234567);
        for (int k = 0; k < 5120; ++k) status.AddRealtimeRecord();
        // Above 2147483647, the largest signed 32-bit number, so the picture shows how the form
        // prints a count beyond that.
        sck.BytesReceived = 3000000000u;
        sck.BytesSent = 48213;
        form = std::make_unique<shell::win32::TFrmStat>(status, sck);
        // Calls the timer's handler directly, so the form has its figures at once and does not
        // depend on a first tick.
        form->TmrStatTimer();
    }
};

Shown statistics() {
    auto sample = std::make_shared<StatisticsSample>();
    Shown shown{nullptr};
    shown.keep = sample;
    shown.own_window = sample->form.get();
    return shown;
}

// The news window over an archive of three items, with two groups and a body shown.
struct NewsSample {
    // A server that is not logged in and has no table, so the news desk works from the archive on
    // disk alone.
    class OfflineServer final : public shell::news::NewsServer {
    public:
        bool LoggedIn() const override { return false; }
        fw::DataSet* NewsTable() override { return nullptr; }
        void RequestBody(std::int32_t) override {}
    };
    fw::MemoryRegistry registry;
    // Swaps in a registry held in memory and keeps the old one. This runs before the constructor's
    // body, so the groups saved there go through the replacement.
    fw::RegistryStore* previous_registry = fw::set_registry(&registry);
    std::filesystem::path folder;
    shell::Options options;
    OfflineServer server;
    std::string group_filter;
    SamplePieces pieces;
    struct Watcher final : shell::win32::NewsWindowWatcher {
        void NewsWindowClosed() override {}
    } watcher;
    std::unique_ptr<shell::news::NewsDesk> desk;
    std::unique_ptr<shell::win32::TFrmNews> window;
    NewsSample() {
        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        folder = std::filesystem::path(dir) / ("dorv-gallery-news-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(folder);
        shell::news::SaveGroups({{"Keys list: EUR,USD", ""}, {"All except: GOLD", ""}});
        const std::string archive_folder = narrow(folder.wstring()) + "\\";
        {
            // The braces close this archive before the desk opens the same folder below.
            auto archive = shell::news::NewsArchive::Open(archive_folder, nullptr);
            archive->Add({7, "2003-07-15 16:00", "EUR", "Euro rates rise after the central bank meeting", "", 2140});
            archive->Add({8, "2003-07-15 17:00", "USD", "Dollar falls against the yen", "", 860});
            archive->Add({9, "2003-07-15 18:00", "GOLD", "Gold steady ahead of the payrolls", "", 1312});
        }
        desk = std::make_unique<shell::news::NewsDesk>(options, server, group_filter);
        desk->OpenArchive(archive_folder, nullptr);
        window = std::make_unique<shell::win32::TFrmNews>(*desk, group_filter, pieces, pieces, watcher, "");
        window->LoadGroups();
    }
    ~NewsSample() {
        // The window refers to the desk, so it goes first. The desk goes before the folder is
        // deleted, since it has the archive there open. The registry is put back once both are
        // gone.
        window.reset();
        desk.reset();
        fw::set_registry(previous_registry);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// floating: the groups tool window dragged out of the window by its strip, else to the right edge.
Shown news_window(bool floating) {
    auto sample = std::make_shared<NewsSample>();
    Shown shown{nullptr};
    shown.keep = sample;
    shown.own_window = sample->window.get();
    shown.after_show = [window = sample->window.get(), floating] {
        shell::news::BodyPane pane;
        pane.strip_visible = false;
        pane.body_visible = true;
        pane.body_text = "EUR/USD rose half a cent after the meeting.\r\nThe bank left its rate unchanged and spoke of "
                         "growth in the second half.";
        window->ShowPane(pane);
        // How far the strip is dragged. Floating goes half the window's width; docking goes to
        // where the groups panel touches the right edge: in a client area 800 wide with a panel of
        // 200, that is 600.
        const int dx = floating ? window->client_width() / 2 : window->client_width() - window->PnlGroups.client_width();
        SendMessageW(window->Panel1.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 5));
        // The button is released at the start point plus dx. Floating also moves 40 pixels down,
        // from 5 to 45, while docking stays at the same height.
        SendMessageW(window->Panel1.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(10 + dx, floating ? 45 : 5));
        // Sets the size to 160 by 220 and leaves the place alone: with SWP_NOMOVE the two zeros
        // are ignored.
        if (floating) SetWindowPos(window->ToolWindowTree.hwnd(), nullptr, 0, 0, 160, 220, SWP_NOMOVE | SWP_NOZORDER);
        // The floating tool window lies outside the main one and must be named for the picture;
        // the docked one is part of it.
        return floating ? std::vector<HWND>{window->ToolWindowTree.hwnd()} : std::vector<HWND>{};
    };
    return shown;
}

const std::map<std::string, std::function<Shown()>>& windows() {
    // Holds builders, not windows: a sample is made when its entry is called, so a run sets up
    // just the one asked for. Builders with a parameter are wrapped in lambdas. The map is sorted,
    // so --list prints the names in alphabetical order.
    static const std::map<std::string, std::function<Shown()>> all = {
        {"check-grid", check_grid}, {"check-grid-color", color_check_grid}, {"detail", detail},
        {"detail-html", detail_html}, {"find", find}, {"data-grid", data_grid}, {"data-grid-multi", data_grid_multi},
        {"data-grid-editor", data_grid_editor}, {"data-grid-in-place", data_grid_in_place},
        {"data-grid-pick-list", data_grid_pick_list},
        {"data-grid-date-editor", data_grid_date_editor}, {"data-grid-date-popup", [] { return data_grid_date_popup(false); }},
        {"data-grid-date-only-popup", [] { return data_grid_date_popup(true); }}, {"memo", memo},
        {"graphic", graphic}, {"date-time-edit", date_time_edit}, {"date-time-popup", date_time_popup},
        {"history-combo", history_combo}, {"login", [] { return login(false); }},
        {"login2", [] { return login(true); }}, {"server-messages", [] { return server_messages(false); }},
        {"server-messages-seen", [] { return server_messages(true); }},
        {"table-grid", table_grid}, {"table-grid-date", table_grid_date},
        {"profiles", profiles}, {"rename", rename},
        {"input-box", input_box}, {"drop-down-box", drop_down_box},
        {"drop-down-box-open", drop_down_box_open},
        {"options", [] { return options(0); }}, {"options-sources", [] { return options(1); }},
        {"options-connection", [] { return options(2); }}, {"options-news", [] { return options(3); }},
        {"login-dialog", login_dialog},
        {"dorv-main", [] { return main_window(shell::ToolbarDock::Top); }},
        {"dorv-main-toolbar-bottom", [] { return main_window(shell::ToolbarDock::Bottom); }}, {"dorv-about", about}, {"dorv-splash", splash},
        {"dorv-input-date", input_date}, {"dorv-progress", progress}, {"dorv-terminate", terminate_window},
        {"dorv-statistics", statistics}, {"dorv-news-groups-right", [] { return news_window(false); }},
        {"dorv-news-groups-floating", [] { return news_window(true); }}, {"dorv-quotes", quote_window}, {"dorv-alarms", alarm_window},
        {"vantor", vantor_window},
        {"globalserver-import-wizard", globalserver_import_wizard},
    };
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (auto& [name, make] : windows()) std::printf("%s\n", name.c_str());
        return 0;
    }
    // Checks the name here, so the lookup with at() below cannot throw. Wrong usage gives exit
    // code 2, a picture that could not be saved 1.
    if (argc != 3 || !windows().count(argv[1])) {
        std::fprintf(stderr, "usage: dorv-gallery --list | dorv-gallery <window> <file.bmp>\n");
        return 2;
    }
    // Must come before the builder is called, because the date samples read the user's format
    // settings while they are being built.
    install_user_format_settings();
    Shown shown = windows().at(argv[1])();
    Form* form = shown.form ? shown.form.get() : shown.own_window;
    std::vector<HWND> photographed;
    // A sample without a form of this program photographs the windows it names.
    if (form) {
        // Shown before after_show runs, because the pop-ups, docking and cell contents set there
        // need a visible, laid-out window.
        form->show_form();
        photographed.push_back(form->hwnd());
    }
    if (shown.after_show) {
        for (HWND more : shown.after_show()) photographed.push_back(more);
    }
    // Let the window paint completely before it is photographed.
    DWORD until = GetTickCount() + 1500;
    // For a second and a half, messages are handled and pending painting is carried out about
    // every 20 ms. RedrawWindow gets no invalidate flag, so it paints what is already marked as
    // outdated, child windows included.
    while (GetTickCount() < until) {
        process_messages();
        for (HWND hwnd : photographed) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep(20);
    }
    // The sample is still alive at this point, so the handles are valid. They are released when
    // main returns, after the file is written.
    bool saved = save_windows(photographed, shown.printed, widen(argv[2]));
    return saved ? 0 : 1;
}
