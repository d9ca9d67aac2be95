/*
 * Draws the icons for message levels and runs the window that shows server messages one record at
 * a time. The labels, the text and the navigator are bound to SrcMsg, and a change of record leads
 * to SrcMsgDataChange, which sets the colours, the caption and the icon. Closing the window stores
 * the time of the last message in LastSeenTime, and the next data change uses it to grey out
 * messages already seen. The window is hidden rather than freed, so this state carries over to the
 * next showing.
 */
#include "components/win32/server_messages.h"

#include <optional>

#include "components/window_rules.h"
#include "components/win32/detail_windows.h"
#include "fw/win32/pictures.h"

namespace comp::win32 {

using namespace fw::win32;

namespace {

// The coordinates in draw_level_icon are written for 32 by 32 pixels and do not scale with this
// constant.
constexpr int kIconSize = 32;
constexpr int kMinWidth = 300, kMinHeight = 200;

// Keeps a pen and a brush selected in a device context for as long as the object lives. The
// destructor puts the old objects back before the members delete the new ones, since GDI objects
// must not be deleted while selected. The members are initialised in declaration order, so the pen
// and brush must stay declared ahead of the old handles.
class Gdi {
public:
    Gdi(HDC dc, COLORREF pen, int pen_width, COLORREF brush)
        : pen_(CreatePen(PS_SOLID, pen_width, pen)), brush_(CreateSolidBrush(brush)),
          old_pen_(SelectObject(dc, pen_.get())), old_brush_(SelectObject(dc, brush_.get())), dc_(dc) {}
    ~Gdi() {
        SelectObject(dc_, old_pen_);
        SelectObject(dc_, old_brush_);
    }
    Gdi(const Gdi&) = delete;
    Gdi& operator=(const Gdi&) = delete;

private:
    Pen pen_;
    Brush brush_;
    HGDIOBJ old_pen_, old_brush_;
    HDC dc_;
};

// The right and bottom edges are not painted: left 14 and right 18 fill columns 14 to 17.
void fill(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
    RECT r{left, top, right, bottom};
    Brush brush(CreateSolidBrush(color));
    FillRect(dc, &r, brush.get());
}

void line(HDC dc, int x1, int y1, int x2, int y2, COLORREF color, int width) {
    // LineTo uses only the pen. The brush is there because Gdi takes one.
    Gdi gdi(dc, color, width, color);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

// An exclamation mark in a column from x (4 pixels wide).
void exclamation(HDC dc, int x, int top, int bottom, COLORREF color) {
    // With top 8 and bottom 24, the bar covers rows 8 to 16, rows 17 to 19 stay empty and the dot
    // covers rows 20 to 23.
    fill(dc, x, top, x + 4, bottom - 7, color);
    fill(dc, x, bottom - 4, x + 4, bottom, color);
}

// Later shapes cover earlier ones, so the order of the calls within a case matters. An index
// without a case draws nothing.
void draw_level_icon(HDC dc, int index) {
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
    switch (index) {
        case 0: {  // panic: a stop sign
            const POINT octagon[] = {{10, 1}, {21, 1}, {30, 10}, {30, 21}, {21, 30}, {10, 30}, {1, 21}, {1, 10}};
            {
                Gdi gdi(dc, RGB(96, 0, 0), 1, RGB(176, 0, 0));
                Polygon(dc, octagon, 8);
            }
            // Lies three pixels inside the outer octagon and has the same red fill, so only its
            // white outline shows, as a ring.
            const POINT inner[] = {{11, 4}, {20, 4}, {27, 11}, {27, 20}, {20, 27}, {11, 27}, {4, 20}, {4, 11}};
            {
                Gdi gdi(dc, white, 1, RGB(176, 0, 0));
                Polygon(dc, inner, 8);
            }
            // The two marks cover columns 10 to 13 and 18 to 21, which centres the pair in the 32
            // columns.
            exclamation(dc, 10, 8, 24, white);
            exclamation(dc, 18, 8, 24, white);
            break;
        }
        case 1: {  // error: a red disc with a white cross
            {
                Gdi gdi(dc, RGB(128, 0, 0), 1, RGB(224, 32, 32));
                Ellipse(dc, 1, 1, 31, 31);
            }
            line(dc, 10, 10, 21, 21, white, 4);
            line(dc, 21, 10, 10, 21, white, 4);
            break;
        }
        case 2: {  // warning: a yellow triangle with an exclamation mark
            // The tip has two points, at 15 and 16, because the middle of columns 0 to 31 falls
            // between them.
            const POINT triangle[] = {{15, 1}, {16, 1}, {31, 29}, {0, 29}};
            {
                Gdi gdi(dc, RGB(96, 80, 0), 1, RGB(255, 212, 0));
                Polygon(dc, triangle, 4);
            }
            exclamation(dc, 14, 10, 26, black);
            break;
        }
        case 3: {  // notice and info: a blue disc with an i
            {
                Gdi gdi(dc, RGB(0, 32, 112), 1, RGB(32, 96, 208));
                Ellipse(dc, 1, 1, 31, 31);
            }
            fill(dc, 14, 6, 18, 10, white);
            fill(dc, 14, 12, 18, 25, white);
            fill(dc, 12, 12, 14, 14, white);
            fill(dc, 12, 23, 20, 25, white);
            break;
        }
        case 4: {  // debug: a green bug
            const COLORREF leg = RGB(0, 64, 0);
            // The legs and feelers come before the head and body, so that the ellipses cover their
            // inner ends.
            for (int y : {13, 18, 23}) {
                line(dc, 5, y - 3, 11, y, leg, 2);
                line(dc, 26, y - 3, 20, y, leg, 2);
            }
            line(dc, 13, 6, 10, 2, leg, 1);
            line(dc, 18, 6, 21, 2, leg, 1);
            {
                Gdi gdi(dc, leg, 1, RGB(0, 96, 0));
                Ellipse(dc, 11, 4, 21, 12);
            }
            {
                Gdi gdi(dc, leg, 1, RGB(48, 160, 48));
                Ellipse(dc, 9, 9, 23, 30);
            }
            line(dc, 16, 11, 16, 29, leg, 1);
            break;
        }
        default: break;
    }
}

}  // namespace

// Returns an empty Bitmap for an index out of range or when the bitmap cannot be created.
Bitmap level_icon(int index) {
    if (index < 0 || index >= kLevelIconCount) return Bitmap();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kIconSize;
    // A negative height makes the bitmap top-down, with row 0 first in memory.
    info.bmiHeader.biHeight = -kIconSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    Bitmap icon(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!icon) return icon;
    MemoryDC dc;
    SelectObjectScope selected(dc.get(), icon.get());
    // Pixels the icon does not touch keep this colour, which show_level names as the transparent
    // one when it sets the picture.
    fill(dc.get(), 0, 0, kIconSize, kIconSize, kPictureTransparent);
    draw_level_icon(dc.get(), index);
    // GDI may hold drawing calls back in a batch. Flushing makes sure the pixels are in the
    // bitmap's memory before anyone reads them there.
    GdiFlush();
    return icon;
}

TFrmSrvMsg2::TFrmSrvMsg2() {
    FormSpec spec;
    spec.class_name = L"TFrmSrvMsg2";
    spec.caption = "Message";
    spec.x = 190;
    spec.y = 84;
    spec.width = 352;
    spec.height = 375;
    spec.min_width = kMinWidth;
    spec.min_height = kMinHeight;
    create_form(spec);
    // A taskbar button of its own and nothing else of the usual extended style.
    set_ex_style(WS_EX_APPWINDOW);
    // Windows caches the frame, so a changed style needs SWP_FRAMECHANGED to take effect. The
    // other flags leave position, size, order and activation alone.
    SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    const int width = client_width(), height = client_height();
    Panel1.create(hwnd(), 0, 0, width, height);
    Panel1.set_align(Align::Client);
    Panel3.create(Panel1.hwnd(), 0, 0, width, 44, Panel::Bevel::Lowered, 5);
    Panel3.set_align(Align::Top);

    constexpr int kInset = 6, kNavigatorWidth = 80, kNavigatorHeight = 20;
    ImgLevel.create(Panel3.hwnd(), kInset, kInset, kIconSize, kIconSize, true);
    // Kept in a member because the labels are given only the handle, so the font has to last as
    // long as they use it.
    label_font_ = make_font(L"Arial", -13, true, true);
    const int text_left = kInset + kIconSize + 6;
    // Leaves a gap of 6 before the navigator. With a client width of 352, the text starts at 44
    // and is 352 - 44 - 80 - 6 - 6 = 216 wide, so it ends at 260, and the navigator starts at 266.
    const int text_width = width - text_left - kNavigatorWidth - kInset - 6;
    LblDate.create_data(Panel3.hwnd(), "", text_left, kInset, text_width, 16);
    LblCaption.create_data(Panel3.hwnd(), "", text_left, kInset + 16, text_width, 16, Label::Alignment::Left, true);
    // Opaque on the panel's plain face: it looks the same as a see-through label and
    // leaves no old text behind when the record changes.
    for (DBText* label : {&LblDate, &LblCaption}) {
        label->set_font(label_font_.get());
        label->set_anchors(Anchors{true, true, true, false});
    }
    DBNavigator1.create(Panel3.hwnd(), width - kInset - kNavigatorWidth, (44 - kNavigatorHeight) / 2, kNavigatorWidth,
                        kNavigatorHeight);
    DBNavigator1.set_anchors(Anchors{false, true, true, false});

    RichEdit::Options body;
    body.read_only = true;
    body.want_tabs = true;
    // Must agree with the unchecked start of the "Word wrap" menu item below, because
    // ItpWordWrapClick works out the new state from the menu's check mark.
    body.word_wrap = false;
    body.border = true;
    EdtBody.create(Panel1.hwnd(), 0, 44, width, height - 44, body);
    EdtBody.set_align(Align::Client);
    EdtBody.on_link_click = [this](const std::string& link, UINT button) {
        // The choice is made at the time of the click, so open_link may be set after the window is
        // built.
        handle_link_click(hwnd(), link, button, open_link ? open_link : shell_open_link);
    };
    ItpCopy = RxPopupMenu1.add("Copy", [this] { EdtBody.copy_selection(); });
    ItpSelectAll = RxPopupMenu1.add("Select all", [this] { EdtBody.select_all(); });
    ItpWordWrap = RxPopupMenu1.add("Word wrap", [this] { ItpWordWrapClick(); }, false);
    EdtBody.on_context_menu = [this](int x, int y) { RxPopupMenu1.popup(hwnd(), x, y); };

    LblDate.SetDataField("TS");
    LblCaption.SetDataField("Subject");
    EdtBody.SetDataField("Text");
    LblDate.SetDataSource(&SrcMsg);
    LblCaption.SetDataSource(&SrcMsg);
    EdtBody.SetDataSource(&SrcMsg);
    DBNavigator1.SetDataSource(&SrcMsg);
    // Last, so that the controls show the record before the handler colours it.
    source_link_.SetDataSource(&SrcMsg);

    // The placement is restored before the children are arranged, so the layout fits the restored
    // size.
    FormStorage1.RestoreFormPlacement(hwnd(), kMinWidth, kMinHeight);
    arrange_children();
    Panel1.arrange_children();
}

// The window is destroyed while the members that its handlers use still exist.
TFrmSrvMsg2::~TFrmSrvMsg2() { destroy(); }

// Works in two stages that fail differently. If the time or subject cannot be read, the old icon
// stays. Once those are done the icon is cleared first, so a level that cannot be read leaves it
// blank instead of showing the previous record's.
void TFrmSrvMsg2::SrcMsgDataChange() {
    if (!exists()) return;
    fw::DataSet* set = SrcMsg.GetDataSet();
    try {
        if (!set || !set->Active()) return;
        const fw::DateTime ts = set->FieldByName("TS").AsDateTime();
        // A message stamped exactly at LastSeenTime counts as seen. With LastSeenTime at 0, later
        // stamps get the normal text colour.
        const COLORREF color = GetSysColor(ts <= LastSeenTime ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
        LblCaption.set_text_color(color);
        EdtBody.set_text_color(color);
        set_text(set->FieldByName("Subject").AsString());
    } catch (const std::exception&) {
        return;  // the icon stays as it was
    }
    ImgLevel.clear();
    level_icon_ = -1;
    try {
        show_level();
    } catch (const std::exception&) {
        // A level that cannot be read shows no icon.
    }
}

// Text levels and numeric levels go through different overloads of level_icon_index. If there is
// no matching index, the icon stays cleared and level_icon_ stays -1, as the caller left them.
void TFrmSrvMsg2::show_level() {
    const fw::Field& level = SrcMsg.GetDataSet()->FieldByName("Level");
    const std::optional<int> index = level.DataType() == fw::FieldType::ftString
                                         ? level_icon_index(level.AsString())
                                         : level_icon_index(static_cast<long long>(level.AsInteger()));
    if (!index) return;
    ImgLevel.set_picture(level_icon(*index), kPictureTransparent);
    level_icon_ = *index;
}

void TFrmSrvMsg2::ItpWordWrapClick() {
    const bool wrap = !RxPopupMenu1.checked(ItpWordWrap);
    RxPopupMenu1.set_checked(ItpWordWrap, wrap);
    EdtBody.set_word_wrap(wrap);
}

// The placement is not saved when the action is None, but the seen time is updated either way.
// Last() moves the data set itself, so the controls bound to it move to the last record too. With
// a data set that is missing, inactive, empty or failing, LastSeenTime ends at 0.
Form::CloseAction TFrmSrvMsg2::on_close(CloseAction action) {
    if (action != CloseAction::None) FormStorage1.SaveFormPlacement(hwnd());
    // Everything up to the newest message counts as seen from now on.
    fw::DataSet* set = SrcMsg.GetDataSet();
    LastSeenTime = 0;
    try {
        if (set && set->Active()) {
            set->Last();
            if (!set->IsEmpty()) LastSeenTime = set->FieldByName("TS").AsDateTime();
        }
    } catch (const std::exception&) {
        LastSeenTime = 0;
    }
    return action;  // hidden, never freed
}

}  // namespace comp::win32
