/*
 * Shows live quotes in an owner-drawn grid, lets the user choose the items in a two-list dialog,
 * and edits alarms in a table window. The chosen names live in the registry: organizing writes
 * them, then FormShow reads them back, rebuilds the rows in quotes_ and lays the grid out again.
 * The grid reads those rows and the alarm counters afresh at each paint, so new values need just
 * an invalidate, while a new number of rows needs Layout. The alarms window works directly on
 * alarms_.TblAlarms and hands the outcome to Apply or Cancel.
 */
#include "shell/win32/quote_windows.h"

#include <commdlg.h>

#include <algorithm>

#include "components/reg.h"
#include "fw/text_forms.h"
#include "fw/win32/app.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/wide.h"
#include "shell/settings.h"

namespace shell::win32 {

using fw::win32::narrow;
using fw::win32::widen;

namespace {

constexpr UINT_PTR kClockTimer = 1;
// Positions in RxPopupMenu1 that take_shortcut passes to choose; they must follow the order of the
// add calls in the TFrmQuotes constructor.
constexpr int kItpOrganize = 0, kItpAlarms = 1;

// Drops one leading sign and everything from the first space on, so "+101.5 12" gives "101.5".
// Without a space, find returns npos and the whole rest stays; empty text stays empty.
std::string without_mark(const std::string& text) {
    std::string t = !text.empty() && (text[0] == '+' || text[0] == '-') ? text.substr(1) : text;
    return t.substr(0, t.find(' '));
}

// A one-pixel bevel inside r: sunken (shadow top-left) or raised.
void bevel(HDC dc, RECT r, bool sunken) {
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ old = SelectObject(dc, sunken ? shadow : light);
    // LineTo leaves out its end point. The second pen therefore starts on the top-right pixel that
    // the first one left undrawn, and stops short of the bottom-left pixel where the first began.
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, sunken ? light : shadow);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    // The old pen goes back first, because a pen still selected into a DC must not be deleted.
    SelectObject(dc, old);
    DeleteObject(shadow);
    DeleteObject(light);
}

// The alarm picture: a small bell.
void draw_alarm(HDC dc, int x, int y) {
    HBRUSH fill = CreateSolidBrush(RGB(255, 200, 0));
    HPEN edge = CreatePen(PS_SOLID, 1, RGB(128, 0, 0));
    HGDIOBJ old_brush = SelectObject(dc, fill);
    HGDIOBJ old_pen = SelectObject(dc, edge);
    Ellipse(dc, x + 3, y + 1, x + 13, y + 13);
    Rectangle(dc, x + 2, y + 10, x + 14, y + 13);
    Ellipse(dc, x + 6, y + 12, x + 10, y + 16);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(fill);
    DeleteObject(edge);
}

HFONT make_font(int size_pt, bool bold, HDC dc) {
    // A negative height asks GDI for the character height without internal leading: 12 points at
    // 96 dpi give -MulDiv(12, 96, 72) = -16. Sizes below 1 count as 1, since a height of 0 would
    // select a default size.
    const int height = -MulDiv(std::max(size_pt, 1), GetDeviceCaps(dc, LOGPIXELSY), 72);
    return CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                       L"Arial");
}

}  // namespace

// ---- the grid ------------------------------------------------------------------------

void QuoteGridView::create(HWND parent, int x, int y, int width, int height) {
    Style style;
    style.class_name = L"TQuoteGrid";
    style.vertical_scroll_bar = style.horizontal_scroll_bar = false;  // the cells share the area
    style.client_edge = false;
    style.tab_stop = false;
    style.background = COLOR_BTNFACE;
    GridView::create(parent, x, y, width, height, 0, style);
    set_grid_lines(false);  // each cell draws its bevel
    Layout();
}

// Shares the client area among four columns and the current rows, and must run again whenever the
// window size or the row count changes. The last column and row take what the division leaves
// over, less one pixel for each gap between cells. With a client area of 402 by 102 and four rows,
// w is 100 and h is 25; the last column gets 402 - 300 - 3 = 99 and the last row 102 - 75 - 3 =
// 24.
void QuoteGridView::Layout() {
    const auto& rows = quotes_.handler.grid.rows();
    const int cols = 4;
    // An empty grid still counts as one row, which keeps the height division from dividing by
    // zero.
    const int n_rows = std::max<int>(1, int(rows.size()));
    const int w = std::max(1, (client_width() - 2) / cols);
    const int h = std::max(1, (client_height() - 2) / n_rows);
    set_dimensions(cols, n_rows);
    set_fixed(1, 1);
    for (int c = 0; c < cols; ++c) set_col_width(c, c + 1 < cols ? w : std::max(1, client_width() - w * (cols - 1) - cols + 1));
    for (int r = 0; r < n_rows; ++r)
        set_row_height(r, r + 1 < n_rows ? h : std::max(1, client_height() - h * (n_rows - 1) - n_rows + 1));
    // The tighter direction sets the size: w 100 and h 25 give min(14, 12) = 12 points. draw_cell
    // derives the counter's size from this value too.
    font_size_ = std::max(1, std::min(w / 7, h / 2));
    fw::win32::ScreenDC screen;
    font_ = fw::win32::FontHandle(make_font(font_size_, true, screen.get()));
    invalidate();
}

// Gives the grid as plain text, with tabs between cells and line feeds between rows, for the
// WM_GETTEXT answers. Cells keep their sign and anything after the space, which draw_cell strips.
// An alarm with counter 3 adds " [alarm 3]", one with counter 0 adds " [alarm]".
std::string QuoteGridView::CellsText() const {
    const auto& rows = quotes_.handler.grid.rows();
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r) out += "\n";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            out += (c ? "\t" : "") + rows[r][c];
            // The alarm mark drawn in the cell, and its counter.
            if (r == 0 || c == 0) continue;
            // The row's first cell and the column's heading together identify the alarm; a
            // negative answer means there is nothing to mark.
            const int check = alarms_.CheckRow(rows[r][0], rows[0][c]);
            if (check < 0) continue;
            const int counter = alarms_.Counter(check);
            out += counter > 0 ? " [alarm " + std::to_string(counter) + "]" : std::string(" [alarm]");
        }
    }
    return out;
}

// Paints in layers, each over the one before: face colour, bevel, sign colour, text, then the
// counter and bell. Row 0 and column 0 are headings, which get a raised bevel and no colour or
// alarm mark.
void QuoteGridView::draw_cell(HDC dc, int c, int r, const RECT& cell, CellState /*state*/) {
    const auto& rows = quotes_.handler.grid.rows();
    FillRect(dc, &cell, GetSysColorBrush(COLOR_BTNFACE));
    // Layout keeps four columns and at least one row even when the data has fewer, so a cell may
    // have no text behind it.
    if (std::size_t(r) >= rows.size() || std::size_t(c) >= rows[std::size_t(r)].size()) return;
    SelectObject(dc, font_.get());
    SetBkMode(dc, TRANSPARENT);
    const bool data = r > 0 && c > 0;
    const std::string& text = rows[std::size_t(r)][std::size_t(c)];
    RECT inner{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
    bevel(dc, inner, data);
    // The sign is shown as a colour, green for plus and red for minus, and left out of the text.
    // The fill stays one pixel inside the bevel so that it does not paint over it.
    if (data && !text.empty() && (text[0] == '+' || text[0] == '-')) {
        fw::win32::Brush mark(CreateSolidBrush(text[0] == '+' ? RGB(0, 255, 0) : RGB(255, 112, 112)));
        RECT fill{inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1};
        FillRect(dc, &fill, mark.get());
    }
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    const std::wstring shown = widen(without_mark(text));
    RECT text_area = cell;
    DrawTextW(dc, shown.c_str(), int(shown.size()), &text_area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (!data) return;
    const int check = alarms_.CheckRow(rows[std::size_t(r)][0], rows[0][std::size_t(c)]);
    if (check < 0) return;
    if (const int counter = alarms_.Counter(check); counter > 0) {
        // Counters 1 to 9 appear as a small digit, higher ones as a large star. With font_size_ 12
        // the digit is 8 points and starts 8 pixels from the right edge (16 / 3 + 3), while the
        // star is 24 points and starts 19 pixels from it.
        const int size = counter > 9 ? font_size_ * 2 : font_size_ * 2 / 3;
        fw::win32::FontHandle small_font(make_font(size, false, dc));
        fw::win32::SelectObjectScope selected(dc, small_font.get());
        SetTextColor(dc, RGB(128, 0, 0));
        const std::wstring mark = counter > 9 ? L"*" : widen(std::to_string(counter));
        TextOutW(dc, cell.right - size * 2 / 3 - 3, cell.top, mark.c_str(), int(mark.size()));
    }
    draw_alarm(dc, cell.right - 16, cell.bottom - 16);
}

LRESULT QuoteGridView::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE: {
            // The base class handles the new size first; Layout then measures the client area and
            // replaces the column widths and row heights.
            const LRESULT result = GridView::handle_message(message, wparam, lparam);
            Layout();
            return result;
        }
        // The length is that of the widened text, because WM_GETTEXT counts wide characters and
        // not bytes of the narrow string.
        case WM_GETTEXTLENGTH: return LRESULT(widen(CellsText()).size());
        case WM_GETTEXT: return fw::win32::answer_get_text(widen(CellsText()), wparam, lparam);
        case WM_CONTEXTMENU:
            // The form's pop-up menu serves the grid as well.
            return SendMessageW(GetParent(hwnd()), WM_CONTEXTMENU, wparam, lparam);
        default: return GridView::handle_message(message, wparam, lparam);
    }
}

// ---- "Select items" --------------------------------------------------------------------

TDualListDialog::TDualListDialog() {
    create_form(fw::win32::dialog_form_spec(L"TDualListDialog", "Select items", 400, 300));
    // Each label just before its list, so that its access key moves the focus there.
    LblAvailable.create(hwnd(), "&Available", 8, 8, 150, 16);
    LstAvailable.create(hwnd(), 8, 26, 160, 228);
    LblSelected.create(hwnd(), "&Selected", 232, 8, 150, 16);
    LstSelected.create(hwnd(), 232, 26, 160, 228);
    BtnInclude.create(hwnd(), ">", 180, 80, 40, 25);
    BtnExclude.create(hwnd(), "<", 180, 120, 40, 25);
    BtnInclude.on_click = [this] { move_selected(LstAvailable, LstSelected); };
    BtnExclude.on_click = [this] { move_selected(LstSelected, LstAvailable); };
    // These copy the click handlers, so they have to come after the handlers are assigned.
    LstAvailable.on_double_click = BtnInclude.on_click;
    LstSelected.on_double_click = BtnExclude.on_click;
    fw::win32::make_button_row(hwnd(), 232, 266,
                               {fw::win32::ok_button(BtnOk), fw::win32::cancel_button(BtnCancel)}, 10);
}

// Destroys the window here, while the controls it contains still exist as members.
TDualListDialog::~TDualListDialog() { destroy(); }

// Moves the selected entry to the end of the other list, or does nothing without a selection. The
// source list is refilled from a copy, which keeps the order of the remaining entries.
void TDualListDialog::move_selected(fw::win32::ListBox& from, fw::win32::ListBox& to) {
    const int k = from.selected_index();
    if (k < 0) return;
    to.add_item(from.item(k));
    std::vector<std::string> rest = from.items();
    rest.erase(rest.begin() + k);
    from.clear_items();
    for (const std::string& s : rest) from.add_item(s);
    // Selects the entry that moved up into the gap, so repeated clicks move one after another.
    // Taking entry 2 of 0 to 2 leaves two, and min(2, 1) selects the new last one; an emptied list
    // gives -1.
    from.select(std::min(k, from.count() - 1));
}

// Offers on the left just those available items not already selected, so no item starts in both
// lists. *selected is both input and result, and it is overwritten only after OK; on false the
// caller's list is untouched.
bool TDualListDialog::Execute(HWND owner, const std::vector<std::string>& available,
                              std::vector<std::string>* selected) {
    LstAvailable.clear_items();
    LstSelected.clear_items();
    for (const std::string& s : available)
        if (std::find(selected->begin(), selected->end(), s) == selected->end()) LstAvailable.add_item(s);
    for (const std::string& s : *selected) LstSelected.add_item(s);
    if (show_modal(owner) != fw::win32::ModalResult::Ok) return false;
    *selected = LstSelected.items();
    return true;
}

// ---- the quote window ------------------------------------------------------------------

TFrmQuotes::TFrmQuotes(shell::LiveQuotes& quotes, shell::Alarms& alarms, QuoteWindowHost& host)
    : GrdQuotes(quotes, alarms), quotes_(quotes), host_(host) {
    FormSpec spec;
    spec.class_name = L"TFrmQuotes";
    spec.caption = "Quote spreadsheet";
    spec.width = 360;
    spec.height = 200;
    spec.min_width = 200;
    spec.app_window = true;
    create_form(spec);
    GrdQuotes.create(hwnd(), 0, 0, client_width(), client_height());
    GrdQuotes.set_align(fw::win32::Align::Client);
    FormStorage1.Root = shell::kFormStorageKey;
    RxPopupMenu1.add("&Organize\tCtrl+O", [this] { ItpOrganizeClick(); });
    RxPopupMenu1.add("&Alarms\tCtrl+A", [this] { ItpAlarmsClick(); });
    // Ticks twice a second so that a clock showing seconds does not visibly skip one.
    SetTimer(hwnd(), kClockTimer, 500, nullptr);
}

TFrmQuotes::~TFrmQuotes() {
    // KillTimer and the saving of the placement both need a live window, so they come before
    // destroy.
    if (exists()) {
        KillTimer(hwnd(), kClockTimer);
        // The program ends with the window open.
        if (visible()) FormStorage1.SaveFormPlacement(hwnd());
    }
    destroy();
}

void TFrmQuotes::on_show() {
    // Placement is restored on the first show only; later shows leave the window where the user
    // put it but still reload the items.
    if (!placed_) {
        placed_ = true;
        // Its first show: where it was last, or beside the main window.
        if (!FormStorage1.RestoreFormPlacement(hwnd(), 200, 0)) fw::win32::place_beside(hwnd(), fw::win32::main_window());
    }
    FormShow();
}

fw::win32::Form::CloseAction TFrmQuotes::on_close(CloseAction action) {
    // A refused close leaves the window open, so there is no final placement to save yet.
    if (action != CloseAction::None) FormStorage1.SaveFormPlacement(hwnd());
    return action;
}

// Rebuilds the grid from the names saved in the registry. If reading throws, the grid is built
// from whatever names holds by then, possibly none, and the window still opens.
void TFrmQuotes::FormShow() {
    std::vector<std::string> names;
    try {
        comp::LoadStringsFromRegistry(fw::RegistryRoot::CurrentUser, kQuotesKey, "Name", names);
    } catch (...) {
    }
    quotes_.ShowGrid(names, host_.ItemRows());
    // The number of rows may have changed, and the row heights and font size depend on it.
    FormResize();
}

void TFrmQuotes::FormResize() {
    // The grid takes its new size from the form first, since Layout measures the grid's client
    // area.
    arrange_children();
    GrdQuotes.Layout();
}

// Writes the server's time into the grid's top-left cell. Nothing happens before login or without
// rows; if getting or formatting the time throws, the cell keeps its last text.
void TFrmQuotes::Timer1Timer() {
    if (!host_.LoggedIn()) return;
    auto& rows = quotes_.handler.grid.rows();
    if (rows.empty()) return;
    try {
        const fw::DateTime now = host_.ServerTime();
        rows[0][0] = fw::FormatDateTime("h:nn:ss", now, fw::user_format_settings());
        // Invalidates without erasing, because draw_cell fills each cell itself and an erase would
        // flicker at every tick.
        GrdQuotes.invalidate(false);
    } catch (...) {
    }
}

// The order matters: the choice is saved first because FormShow reads it back from the registry,
// and the host creates its DDE items once the grid has the new names. Cancel leaves everything as
// it was.
void TFrmQuotes::ItpOrganizeClick() {
    std::vector<std::string> selected = quotes_.handler.grid.Names();
    const std::vector<std::string> available = host_.AvailableItems();
    if (!DualListDialog1.Execute(hwnd(), available, &selected)) return;
    comp::SaveStringsToRegistry(fw::RegistryRoot::CurrentUser, kQuotesKey, "Name", selected);
    FormShow();
    host_.CreateDdeItems();
}

void TFrmQuotes::ItpAlarmsClick() {
    host_.ShowAlarms();
}

void TFrmQuotes::Repaint() {
    if (exists()) GrdQuotes.invalidate(false);
}

// Tells the host about the closing as part of the question, and never refuses.
bool TFrmQuotes::can_close() {
    host_.QuoteWindowClosed();
    return true;
}

LRESULT TFrmQuotes::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_TIMER:
            if (wparam == kClockTimer) {
                Timer1Timer();
                return 0;
            }
            break;
        case WM_SIZE: {
            const LRESULT r = Form::handle_message(message, wparam, lparam);
            FormResize();
            return r;
        }
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            info->ptMinTrackSize.x = 200;
            // Allows 25 pixels for each row plus 50 for the rest of the window, so three rows give
            // a minimum height of 125. The limit follows the row count as it stands when the user
            // resizes.
            info->ptMinTrackSize.y = LONG(quotes_.handler.grid.rows().size() * 25 + 50);
            return 0;
        }
        case WM_CONTEXTMENU: {
            // The casts to short keep the sign: a monitor left of or above the primary one has
            // negative coordinates. The pair -1, -1 means the menu was asked for from the
            // keyboard, so it opens near the window's corner.
            int x = short(LOWORD(lparam)), y = short(HIWORD(lparam));
            if (x == -1 && y == -1) {
                RECT r;
                GetWindowRect(hwnd(), &r);
                x = r.left + 10;
                y = r.top + 10;
            }
            RxPopupMenu1.popup(hwnd(), x, y);
            return 0;
        }
        default: break;
    }
    return Form::handle_message(message, wparam, lparam);
}

bool TFrmQuotes::take_shortcut(const MSG& key) {
    // GetKeyState is negative while a key is down, so this demands Ctrl without Alt. AltGr, which
    // Windows reports as Ctrl and Alt together, is thus left to normal typing.
    if (key.message != WM_KEYDOWN || GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_MENU) < 0) return false;
    if (key.wParam == 'O') {
        RxPopupMenu1.choose(kItpOrganize);
        return true;
    }
    if (key.wParam == 'A') {
        RxPopupMenu1.choose(kItpAlarms);
        return true;
    }
    return false;
}

// ---- the alarms window -----------------------------------------------------------------

TFrmAlarms::TFrmAlarms(shell::Alarms& alarms, AlarmWindowHost& host)
    : alarms_(alarms), host_(host), SrcAlarms(&alarms.TblAlarms) {
    FormSpec spec;
    spec.class_name = L"TFrmAlarms";
    spec.caption = "Alarms";
    spec.width = 480;
    spec.height = 260;
    spec.client_size = true;
    create_form(spec);
    // The navigator's buttons.
    BtnAdd.create(hwnd(), "+", 4, 4, 25, 22);
    BtnDelete.create(hwnd(), "-", 30, 4, 25, 22);
    BtnPost.create(hwnd(), "Post", 56, 4, 40, 22);
    BtnCancelEdit.create(hwnd(), "Undo", 97, 4, 40, 22);
    EdtSound.create(hwnd(), "Sound...", 150, 4, 70, 22);
    // The handlers below capture the table itself through this reference, not the local name, so
    // alarms_ has to outlive the window.
    auto& t = alarms_.TblAlarms;
    BtnAdd.on_click = [&t] { t.Append(); };
    BtnDelete.on_click = [this, &t] {
        // With no record there is nothing to delete, so the user is not asked either.
        if (t.IsEmpty()) return;
        if (MessageBoxW(hwnd(), L"Delete record?", L"Confirm", MB_OKCANCEL | MB_ICONQUESTION) == IDOK) t.Delete();
    };
    BtnPost.on_click = [&t] {
        // Posting is valid only while a record is being edited or inserted; in other states the
        // click does nothing.
        if (t.State() == fw::DataSetState::Edit || t.State() == fw::DataSetState::Insert) t.Post();
    };
    BtnCancelEdit.on_click = [&t] {
        if (t.State() == fw::DataSetState::Edit || t.State() == fw::DataSetState::Insert) t.Cancel();
    };
    EdtSound.on_click = [this] { EdtSoundButtonClick(); };
    GrdAlarms.create(hwnd(), 4, 30, 472, 190);
    GrdAlarms.set_anchors({true, true, true, true});
    GrdAlarms.set_grid_options(fw::win32::dgEditing | fw::win32::dgTitles | fw::win32::dgIndicator |
                               fw::win32::dgColumnResize | fw::win32::dgColLines | fw::win32::dgRowLines |
                               fw::win32::dgAlwaysShowSelection | fw::win32::dgConfirmDelete);
    GrdAlarms.SetDataSource(&SrcAlarms);
    std::vector<fw::win32::DBGridColumn> columns(5);
    columns[0].FieldName = "Item";
    columns[0].Width = 60;
    columns[1].FieldName = "Quote";
    columns[1].Width = 50;
    columns[1].PickList = {"LAST", "BID", "ASK"};
    columns[2].FieldName = "Value";
    columns[3].FieldName = "Enabled";
    columns[4].FieldName = "Sound";
    columns[4].Width = 200;
    GrdAlarms.SetColumns(columns);
    // ModalResult::None leaves the closing to the click handlers, which must first apply or cancel
    // the changes.
    fw::win32::make_button_row(hwnd(), 236, 228,
                               {fw::win32::plain_button(BtnSave, "&Apply"),
                                fw::win32::cancel_button(BtnClose, "&Cancel", fw::win32::ModalResult::None),
                                fw::win32::ok_button(BtnOk, "&OK", fw::win32::ModalResult::None)},
                               7);
    for (auto* b : {&BtnSave, &BtnClose, &BtnOk}) b->set_anchors({false, false, true, true});
    BtnSave.on_click = [this] { BtnSaveClick(); };
    BtnClose.on_click = [this] { BtnCloseClick(); };
    BtnOk.on_click = [this] { BtnOkClick(); };
}

TFrmAlarms::~TFrmAlarms() {
    // The grid lets go of SrcAlarms before the window and the members are torn down.
    GrdAlarms.SetDataSource(nullptr);
    destroy();
}

void TFrmAlarms::on_show() {
    if (!placed_) {
        placed_ = true;
        fw::win32::place_beside(hwnd(), host_.OpensBeside());
    }
    FormShow();
}

// Refreshes the choices of the "Item" column at each show, as the host's items may have changed
// since. SetColumns takes the whole set, so the other columns are read and handed back with it.
void TFrmAlarms::FormShow() {
    std::vector<fw::win32::DBGridColumn> columns = GrdAlarms.Columns();
    if (columns.empty()) return;
    columns[0].PickList =
        shell::AlarmItemPickList(host_.ItemGridColumn());
    GrdAlarms.SetColumns(columns);
}

void TFrmAlarms::EdtSoundButtonClick() {
    wchar_t file[MAX_PATH] = L"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd();
    // The filter is a list of label and pattern pairs ended by two nulls; the literal's own
    // terminator supplies the second.
    ofn.lpstrFilter = L"All files\0*.*\0Sound\0*.wav\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = L"Select sound file";
    ofn.lpstrDefExt = L"*.*";
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&ofn)) return;
    auto& t = alarms_.TblAlarms;
    // A field can be set only while its record is being edited, so the current record is opened
    // for editing, or a new one appended when the table is empty. An edit already under way simply
    // continues.
    if (t.State() != fw::DataSetState::Edit && t.State() != fw::DataSetState::Insert) {
        if (t.IsEmpty()) t.Append();
        else t.Edit();
    }
    t.FieldByName("Sound").SetAsString(narrow(file));
}

void TFrmAlarms::BtnSaveClick() {
    // Text still in the cell editor has not reached the table yet, so it is committed before
    // Apply. If the grid refuses it, nothing is applied.
    if (GrdAlarms.EditorMode() && !GrdAlarms.commit_editor()) return;
    alarms_.Apply();
}

void TFrmAlarms::BtnOkClick() {
    BtnSaveClick();
    close();
}

void TFrmAlarms::BtnCloseClick() {
    // Drops the pending changes before the window goes, so the next show does not start with them.
    alarms_.Cancel();
    close();
}

}  // namespace shell::win32
