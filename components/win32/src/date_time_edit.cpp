#include "components/win32/date_time_edit.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "components/window_rules.h"
#include "fw/message_box.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/pictures.h"

namespace comp::win32 {

using namespace fw::win32;

namespace {

constexpr COLORREF kGlyphInk = RGB(0, 0, 0);

Bitmap glyph(std::initializer_list<std::string_view> rows, COLORREF ink = kGlyphInk) {
    return picture_from_pattern(rows, {{'#', ink}});
}

// The glyphs of the pop-up's buttons, 7 pixels high.
Bitmap prev_year_glyph() { return glyph({"   #   #", "  ##  ##", " ### ###", "########", " ### ###", "  ##  ##", "   #   #"}); }
Bitmap prev_month_glyph() { return glyph({"   #", "  ##", " ###", "####", " ###", "  ##", "   #"}); }
Bitmap next_month_glyph() { return glyph({"#   ", "##  ", "### ", "####", "### ", "##  ", "#   "}); }
Bitmap next_year_glyph() { return glyph({"#   #   ", "##  ##  ", "### ### ", "########", "### ### ", "##  ##  ", "#   #   "}); }
Bitmap now_glyph() { return glyph({" ### ", "#   #", "# # #", "# ###", "#   #", " ### "}); }
Bitmap ok_glyph() {
    return glyph({"      #", "     ##", "#   ## ", "## ##  ", " ###   ", "  #    "}, RGB(0, 128, 0));
}
Bitmap cancel_glyph() { return glyph({"#    #", "##  ##", " #### ", "  ##  ", " #### ", "##  ##", "#    #"}, RGB(128, 0, 0)); }
// The edit's button: a small calendar page.
Bitmap calendar_glyph() {
    return glyph({"#########", "#########", "#       #", "# # # # #", "#       #", "# # # # #", "#       #", "#########"});
}

Bitmap drop_down_glyph() { return glyph({"#######", " ##### ", "  ###  ", "   #   "}); }
Bitmap ellipsis_glyph() { return glyph({"#  #  #"}); }

std::uint64_t tick_now() { return GetTickCount64(); }

// Monday 0 ... Sunday 6 of a day number (day 0, 30 December 1899, was a Saturday).
int monday_based_weekday(fw::DateTime day) {
    long long serial = static_cast<long long>(std::floor(day));
    return static_cast<int>(((serial + 5) % 7 + 7) % 7);
}

}  // namespace

// ---- TCalendar

void TCalendar::create(HWND parent, int x, int y, int width, int height, fw::FormatSettings settings) {
    settings_ = std::move(settings);
    GridView::create(parent, x, y, width, height);
    // No border: the pop-up's frame is the calendar's.
    set_ex_style(ex_style() & ~WS_EX_CLIENTEDGE);
    set_style(style() & ~(WS_VSCROLL | WS_HSCROLL));
    SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    set_grid_lines(false);
    set_default_col_width(width / 7);
    set_default_row_height(height / 7);
    set_fixed(0, 1);
    set_dimensions(7, 7);
    SetDate(year_, month_, day_);
}

int TCalendar::first_offset() const { return monday_based_weekday(fw::EncodeDate(year_, month_, 1)); }

int TCalendar::day_at(int col, int row) const {
    if (row < 1 || col < 0 || col > 6) return 0;
    int day = (row - 1) * 7 + col - first_offset() + 1;
    return day >= 1 && day <= fw::DaysInMonth(year_, month_) ? day : 0;
}

void TCalendar::DayCell(int day, int* col, int* row) const {
    int index = first_offset() + day - 1;
    *col = index % 7;
    *row = 1 + index / 7;
}

bool TCalendar::SetDate(int year, int month, int day) {
    fw::DateTime check = 0;
    if (!fw::TryEncodeDate(year, month, day, check)) return false;
    year_ = year;
    month_ = month;
    day_ = day;
    int col = 0, row = 0;
    DayCell(day, &col, &row);
    selecting_ = true;
    if (exists()) select_cell(col, row);
    selecting_ = false;
    if (exists()) invalidate(false);
    return true;
}

std::string TCalendar::cell_text(int col, int row) const {
    if (row == 0) return settings_.short_day_names[static_cast<size_t>((col + 1) % 7)];
    int day = day_at(col, row);
    return day ? std::to_string(day) : std::string();
}

bool TCalendar::can_select_cell(int col, int row) { return day_at(col, row) != 0; }

void TCalendar::selection_changed(int /*old_col*/, int /*old_row*/) {
    int day = day_at(col(), row());
    if (day == 0 || day == day_) return;
    day_ = day;
    if (!selecting_ && on_change) on_change();
}

void TCalendar::draw_cell(HDC dc, int col, int row, const RECT& rect, CellState state) {
    std::wstring text;
    for (char c : cell_text(col, row)) text.push_back(static_cast<unsigned char>(c));
    bool selected = row > 0 && day_at(col, row) == day_;
    COLORREF background = selected ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_WINDOW);
    COLORREF ink = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
    if (row == 0) {
        background = GetSysColor(COLOR_BTNFACE);
        ink = GetSysColor(COLOR_BTNTEXT);
    }
    Brush brush(CreateSolidBrush(background));
    FillRect(dc, &rect, brush.get());
    (void)state;
    if (text.empty()) return;
    RECT r = rect;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

bool TCalendar::key_down(UINT key) {
    if (key == VK_RETURN || key == VK_ESCAPE) {
        if (on_dialog_key) on_dialog_key(key);
        return true;
    }
    // Left and right run on over the ends of a week; up and down by a week.
    int delta = key == VK_LEFT ? -1 : key == VK_RIGHT ? 1 : key == VK_UP ? -7 : key == VK_DOWN ? 7 : 0;
    if (delta != 0) {
        int day = day_ + delta;
        if (day >= 1 && day <= fw::DaysInMonth(year_, month_)) {
            int c = 0, r = 0;
            DayCell(day, &c, &r);
            select_cell(c, r);
        }
        return true;
    }
    return GridView::key_down(key);
}

LRESULT TCalendar::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_GETDLGCODE) return DLGC_WANTARROWS | DLGC_WANTALLKEYS;
    return GridView::handle_message(message, wparam, lparam);
}

// ---- TFrmDateTimePopup

TFrmDateTimePopup::TFrmDateTimePopup(HWND owner, fw::FormatSettings settings) : settings_(std::move(settings)) {
    FormSpec spec;
    spec.class_name = L"TFrmDateTimePopup";
    spec.border = Border::None;
    spec.width = kClientWidth;
    spec.height = kClientHeight;
    spec.client_size = true;
    spec.minimize_box = spec.maximize_box = false;
    spec.owner = owner;
    create_form(spec);

    BtnPrevYear.create(hwnd(), 3, 3, 13, 13);
    BtnPrevMonth.create(hwnd(), 17, 3, 13, 13);
    BtnNextMonth.create(hwnd(), 154, 3, 13, 13);
    BtnNextYear.create(hwnd(), 168, 3, 13, 13);
    BtnNow.create(hwnd(), 3, 17, 13, 13);
    BtnOk.create(hwnd(), 154, 17, 13, 13);
    BtnCancel.create(hwnd(), 168, 17, 13, 13);
    BtnPrevYear.set_glyph(prev_year_glyph());
    BtnPrevMonth.set_glyph(prev_month_glyph());
    BtnNextMonth.set_glyph(next_month_glyph());
    BtnNextYear.set_glyph(next_year_glyph());
    BtnNow.set_glyph(now_glyph());
    BtnOk.set_glyph(ok_glyph());
    BtnCancel.set_glyph(cancel_glyph());
    for (SpeedButton* b : {&BtnPrevYear, &BtnPrevMonth, &BtnNextMonth, &BtnNextYear, &BtnNow, &BtnOk, &BtnCancel})
        b->set_repeat(b != &BtnOk && b != &BtnCancel);
    BtnPrevYear.on_click = [this] { BtnPrevYearClick(); };
    BtnPrevMonth.on_click = [this] { BtnPrevMonthClick(); };
    BtnNextMonth.on_click = [this] { BtnNextMonthClick(); };
    BtnNextYear.on_click = [this] { BtnNextYearClick(); };
    BtnNow.on_click = [this] { BtnNowClick(); };
    BtnOk.on_click = [this] { BtnOkClick(); };
    BtnCancel.on_click = [this] { close(); };

    LblMY.create_data(hwnd(), "", 31, 4, 122, 13, Label::Alignment::Center);
    EdtDay.create(hwnd(), 3, 31, 178, 105, settings_);
    EdtDay.on_dialog_key = [this](UINT key) {
        if (key == VK_RETURN) BtnOkClick();
        else close();
    };

    colon_font_ = make_font(L"Arial", -19, true);
    EdtH.create(hwnd(), 12, 137, 46, 21, 0, 23);
    Label1.create(hwnd(), ":", 59, 136, 10, 22, Label::Alignment::Center);
    EdtM.create(hwnd(), 69, 137, 46, 21, 0, 59);
    Label2.create(hwnd(), ":", 116, 136, 10, 22, Label::Alignment::Center);
    EdtS.create(hwnd(), 126, 137, 46, 21, 0, 59);
    Label1.set_font(colon_font_.get());
    Label2.set_font(colon_font_.get());
}

TFrmDateTimePopup::~TFrmDateTimePopup() { destroy(); }

void TFrmDateTimePopup::show_month() {
    LblMY.set_text(settings_.long_month_names[static_cast<size_t>(ShownMonth - 1)] + ", " + std::to_string(ShownYear));
}

void TFrmDateTimePopup::RefreshDate() {
    fw::DateParts date = fw::DecodeDate(PopupValue);
    fw::TimeParts time = fw::DecodeTime(PopupValue);
    EdtDay.SetDate(date.year, date.month, date.day);
    ShownMonth = date.month;
    ShownYear = date.year;
    show_month();
    EdtH.set_value(time.hour);
    EdtM.set_value(time.minute);
    EdtS.set_value(time.second);
}

void TFrmDateTimePopup::step(int years, int months) {
    ShownDate shown{ShownYear, ShownMonth, EdtDay.Day()};
    ShownDate next = months != 0 ? step_month(shown, months) : step_year(shown, years);
    ShownYear = next.year;
    ShownMonth = next.month;
    show_month();
    EdtDay.SetDate(next.year, next.month, next.day);
}

void TFrmDateTimePopup::BtnNowClick() {
    PopupValue = OwnerEdit ? OwnerEdit->GetCurrentDateTime() : fw::Now();
    RefreshDate();
}

void TFrmDateTimePopup::BtnOkClick() {
    fw::DateTime date = 0, time = 0;
    if (fw::TryEncodeDate(ShownYear, ShownMonth, EdtDay.Day(), date) &&
        fw::TryEncodeTime(EdtH.value(), EdtM.value(), EdtS.value(), 0, time)) {
        PopupValue = fw::CombineDateTime(date, time);
        if (OwnerEdit) OwnerEdit->PopupAccepted(PopupValue);
    }
    close();
}

void TFrmDateTimePopup::SetDateOnly(bool date_only) {
    for (Window* w : std::initializer_list<Window*>{&EdtH, &EdtM, &EdtS, &Label1, &Label2}) w->show(!date_only);
}

void TFrmDateTimePopup::on_show() { RefreshDate(); }

bool TFrmDateTimePopup::can_close() {
    ClosedAt = tick_now();
    if (OwnerEdit && OwnerEdit->exists()) OwnerEdit->focus();
    return true;
}

Form::CloseAction TFrmDateTimePopup::on_close(CloseAction /*action*/) {
    // Hidden, not freed: the edit frees it when it opens the next one.
    return CloseAction::Hide;
}

void TFrmDateTimePopup::on_deactivate() {
    if (visible()) close();
}

LRESULT TFrmDateTimePopup::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            // Enter and Esc from the time boxes, as the dialog manager turns them into commands.
            if (lparam == 0 && HIWORD(wparam) == 0 && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
                if (LOWORD(wparam) == IDOK) BtnOkClick();
                else close();
                return 0;
            }
            break;
        case WM_PAINT: {
            PaintScope scope(hwnd());
            RECT r{};
            GetClientRect(hwnd(), &r);
            FillRect(scope.dc(), &r, GetSysColorBrush(COLOR_BTNFACE));
            // The frame: a dark line round a raised bevel.
            FrameRect(scope.dc(), &r, GetSysColorBrush(COLOR_WINDOWFRAME));
            InflateRect(&r, -1, -1);
            DrawEdge(scope.dc(), &r, BDR_RAISEDINNER, BF_RECT);
            return 0;
        }
        default: break;
    }
    return Form::handle_message(message, wparam, lparam);
}

// ---- TQelDateTimeEdit

TQelDateTimeEdit::TQelDateTimeEdit(fw::FormatSettings settings) : text_(settings), settings_(std::move(settings)) {}

TQelDateTimeEdit::~TQelDateTimeEdit() {
    popup_.reset();
    destroy();
}

void TQelDateTimeEdit::create(HWND parent, int x, int y, int width, int height, int id) {
    Edit::create(parent, x, y, width, height, id);
    set_style(style() | WS_CLIPCHILDREN);
    button_.create(hwnd(), 0, 0, 1, 1);
    SetGlyphKind(glyph_kind_);
    button_.on_click = [this] { ButtonClick(); };
    place_button();
    UpdateEdit(InitialDateTime());
}

void TQelDateTimeEdit::SetGlyphKind(GlyphKind kind) {
    glyph_kind_ = kind;
    if (!button_.exists()) return;
    switch (kind) {
        case GlyphKind::gkCustom: break;
        case GlyphKind::gkDefault: button_.set_glyph(calendar_glyph()); break;
        case GlyphKind::gkDropDown: button_.set_glyph(drop_down_glyph()); break;
        case GlyphKind::gkEllipsis: button_.set_glyph(ellipsis_glyph()); break;
    }
}

void TQelDateTimeEdit::EscapePressed() {
    text_.Escape();
    show_text();
    select_all();
}

int TQelDateTimeEdit::WidthForText() const {
    int widest = 0;
    for (int hour : {10, 22}) {
        const fw::DateTime sample = fw::EncodeDate(2026, 12, 28) + fw::EncodeTime(hour, 58, 58);
        widest = std::max<int>(widest, fw::win32::text_extent(hwnd(), fw::FormatDateTime(TextFormat(), sample, settings_)).cx);
    }
    const RECT outer = bounds();
    const DWORD margins = static_cast<DWORD>(send(EM_GETMARGINS));
    return widest + (outer.right - outer.left - client_width()) + LOWORD(margins) + HIWORD(margins) + 2;
}

void TQelDateTimeEdit::place_button() {
    int width = GetSystemMetrics(SM_CXVSCROLL);
    int w = client_width(), h = client_height();
    button_.move(w - width, 0, width, h);
    send(EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, width + 2));
}

void TQelDateTimeEdit::show_text() {
    showing_text_ = true;
    set_masked_text(text_.text());
    showing_text_ = false;
}

void TQelDateTimeEdit::UpdateEdit(fw::DateTime value) {
    if (text_.UpdateEdit(value)) show_text();
}

fw::DateTime TQelDateTimeEdit::TheDate() {
    text_.SetText(masked_text());
    bool shown = visible();
    DateTimeText::Reading reading = text_.TheDate();
    // A hidden edit reports nothing; the failure is reported once it is shown and left.
    if (reading.report && !shown) text_.Typed(masked_text());
    if (reading.report && shown) {
        focus();
        fw::show_message(reading.message_text, fw::MessageIcon::None);
    }
    return reading.value;
}

void TQelDateTimeEdit::DoExit() {
    TheDate();
    if (on_exit) on_exit();
}

void TQelDateTimeEdit::FocusLost(HWND to) {
    // The form's own controls read the value as the focus reaches them (a dialog's OK),
    // so the exit runs at once.
    if (fw::win32::focus_stays_in_form(hwnd(), to)) DoExit();
}

void TQelDateTimeEdit::ButtonClick() {
    if (on_button_click) on_button_click();
    // The click that closed the pop-up by taking the focus away does not open it again.
    if (popup_ && popup_->ClosedAt != 0 && tick_now() - popup_->ClosedAt < 250) return;
    popup_.reset();
    TheDate();
    popup_ = std::make_unique<TFrmDateTimePopup>(GetAncestor(hwnd(), GA_ROOT), settings_);

    RECT window{};
    GetWindowRect(popup_->hwnd(), &window);
    int popup_width = window.right - window.left, popup_height = window.bottom - window.top;
    POINT anchor{client_width() - popup_width, client_height()};
    ClientToScreen(hwnd(), &anchor);
    POINT top{0, 0};
    ClientToScreen(hwnd(), &top);
    MONITORINFO monitor{sizeof(monitor)};
    GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONEAREST), &monitor);
    Point at = date_popup_position(Point{anchor.x, anchor.y}, top.y, popup_height, monitor.rcMonitor.bottom);

    popup_->PopupValue = DateTimeValue();
    popup_->OwnerEdit = this;
    PreparePopup(*popup_);
    popup_->move(at.x, at.y, popup_width, popup_height);
    popup_->show_form();
    popup_->EdtDay.focus();
}

LRESULT TQelDateTimeEdit::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CHAR: {
            if (wparam == VK_ESCAPE) {
                EscapePressed();
                return 0;
            }
            LRESULT r = MaskEdit::handle_message(message, wparam, lparam);
            text_.Typed(masked_text());
            return r;
        }
        case WM_GETDLGCODE: {
            LRESULT code = MaskEdit::handle_message(message, wparam, lparam);
            // Esc restores the text the user is typing over before it may close the dialog.
            auto* msg = reinterpret_cast<MSG*>(lparam);
            if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && text_.TypedSinceUpdate())
                code |= DLGC_WANTMESSAGE;
            return code;
        }
        case WM_SYSKEYDOWN:
            if (wparam == VK_DOWN) {
                ButtonClick();
                return 0;
            }
            break;
        case WM_KILLFOCUS: {
            LRESULT r = Window::handle_message(message, wparam, lparam);
            FocusLost(reinterpret_cast<HWND>(wparam));
            return r;
        }
        case WM_SIZE: {
            LRESULT r = MaskEdit::handle_message(message, wparam, lparam);
            if (button_.exists()) place_button();
            return r;
        }
        default: break;
    }
    LRESULT r = MaskEdit::handle_message(message, wparam, lparam);
    if (message == WM_SETTEXT && !showing_text_) text_.SetText(masked_text());
    return r;
}

}  // namespace comp::win32
