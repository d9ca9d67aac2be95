/*
 * Shows the news window: a tree of groups, a grid of titles and a body pane, with their menus and
 * stored settings. Selecting a group looks up its filter in filters_ and passes it to the desk,
 * which works the body pane and the detail windows through ShowPane and OpenDetail. The groups
 * pane is a single window, PnlGroups, which is either docked at a side or moved into a floating
 * tool window; layout() and layout_groups_pane() place it from groups_, groups_dock_ and
 * groups_floating_. Closing only hides the window and saves its settings, and the destructor saves
 * them again.
 */
#include "shell/win32/news_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>

#include "components/win32/detail_windows.h"
#include "fw/message_box.h"
#include "fw/registry.h"
#include "fw/text_forms.h"
#include "fw/win32/wide.h"
#include "shell/settings.h"

namespace shell::win32 {

namespace {

using fw::win32::narrow;
using fw::win32::widen;

// Identifiers of the menu bar's commands, which arrive in handle_message as WM_COMMAND. The tree's
// popup menu is addressed by position instead, as set_group_commands shows.
enum NewsMenuId : UINT {
    kNewsOptions = 100,
    kNewsGroups,
    kNewsAdd,
    kNewsDelete,
    kNewsRename,
    kNewsProperties,
    kNewsContents,
};

constexpr int kNewsStripHeight = 22, kNewsCaptionHeight = 18, kNewsSplitterWidth = 4;
// The least size a stored placement gives the news window.
constexpr int kNewsMinWidth = 320, kNewsMinHeight = 240;
// How near an edge of the news window a dragged tool window docks.
constexpr int kGroupsDockMargin = 24;

shell::news::ScreenRect screen_rect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// The client area of a window in screen coordinates.
RECT client_on_screen(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    // A RECT is laid out as two POINTs, so a count of 2 converts both corners in one call.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Falls back to 96 when there is no device context or no usable answer, so logfont_of always has a
// scale to work with.
int screen_dpi() {
    HDC dc = GetDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

LOGFONTW logfont_of(const shell::news::BodyFont& font) {
    LOGFONTW lf{};
    // A negative height asks for the height of the characters without the internal leading. A size
    // of 10 points at 96 dpi gives -13.
    lf.lfHeight = -MulDiv(font.size, screen_dpi(), 72);
    lf.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = font.italic ? TRUE : FALSE;
    lf.lfCharSet = static_cast<BYTE>(font.charset);
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    // The design font is a fixed-pitch one; where it is missing, another fixed-pitch font stands in.
    lf.lfPitchAndFamily = font == shell::news::BodyFont{} ? FIXED_PITCH | FF_MODERN : DEFAULT_PITCH | FF_DONTCARE;
    const std::wstring face = widen(font.face);
    // One place is left for the terminator, which is already there because the structure starts
    // zeroed. A longer face name is cut off.
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    return lf;
}

}  // namespace

// ---- The groups tool window's strip, splitter and floating window -------------------

void GroupsCaptionStrip::create(HWND parent, TFrmNews& news) {
    // The strip keeps a pointer to the news window for its font, its close button and its drops,
    // so the news window must outlive it.
    news_ = &news;
    Panel::create(parent, 0, 0, 100, kNewsCaptionHeight);
    set_text("   Groups");
    set_font(news.font());
    on_paint = [this](HDC dc, const RECT& client) {
        RECT band = client;
        FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &band, BDR_RAISEDINNER, BF_RECT);
        const HGDIOBJ old = SelectObject(dc, news_->font());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        // The text area ends before the close button, which WM_SIZE keeps at the right end of the
        // strip.
        band.right -= kNewsCaptionHeight;
        DrawTextW(dc, L"   Groups", -1, &band, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
    };
    BtnClosePanel.create(hwnd(), "x", 0, 2, kNewsCaptionHeight - 4, kNewsCaptionHeight - 4);
    BtnClosePanel.set_font(news.font());
    // The button runs the same command as the Groups menu item, so the menu's check mark follows.
    BtnClosePanel.on_click = [this] { news_->ItmGroupsClick(); };
}

LRESULT GroupsCaptionStrip::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE: {
            const int width = LOWORD(lparam);
            BtnClosePanel.move(std::max(0, width - kNewsCaptionHeight + 2), 2, kNewsCaptionHeight - 4,
                               kNewsCaptionHeight - 4);
            invalidate();
            break;
        }
        case WM_LBUTTONDOWN:
            pressed_ = true;
            pressed_at_ = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            ClientToScreen(hwnd(), &pressed_at_);
            // The capture brings the button release here even when the pointer has left the strip
            // by then.
            SetCapture(hwnd());
            return 0;
        case WM_LBUTTONUP: {
            if (!pressed_) break;
            pressed_ = false;
            if (GetCapture() == hwnd()) ReleaseCapture();
            // With the capture the pointer can be left of or above the strip, so the coordinates
            // must be read as signed numbers.
            POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            ClientToScreen(hwnd(), &at);
            const int dx = at.x - pressed_at_.x, dy = at.y - pressed_at_.y;
            // A click, or a drag too short to mean anything, leaves the tool window where it is.
            if (std::abs(dx) < GetSystemMetrics(SM_CXDRAG) && std::abs(dy) < GetSystemMetrics(SM_CYDRAG)) return 0;
            // Nothing moves during the drag; only the release counts. The pane's screen rectangle
            // is shifted by the whole distance, so a press at 100, 50 and a release at 400, 60
            // move it by 300 and 10, and groups_dropped decides from the result.
            RECT pane{};
            GetWindowRect(news_->PnlGroups.hwnd(), &pane);
            OffsetRect(&pane, dx, dy);
            news_->groups_dropped(pane);
            return 0;
        }
        // Losing the capture cancels the drag, so a later button release is not taken for a drop.
        case WM_CAPTURECHANGED: pressed_ = false; break;
        default: break;
    }
    return Panel::handle_message(message, wparam, lparam);
}

// With across set this is a horizontal bar dragged up and down, otherwise a vertical one dragged
// sideways. The length of 100 is only a start value; layout() gives the real one.
void PaneSplitter::create(HWND parent, bool across, std::function<void(POINT)> dragged) {
    dragged_ = std::move(dragged);
    WindowSpec spec;
    spec.class_name = across ? L"TSplitterAcross" : L"TSplitter";
    spec.parent = parent;
    spec.width = across ? 100 : kNewsSplitterWidth;
    spec.height = across ? kNewsSplitterWidth : 100;
    spec.cursor = LoadCursor(nullptr, across ? IDC_SIZENS : IDC_SIZEWE);
    create_window(spec);
}

LRESULT PaneSplitter::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_LBUTTONDOWN: SetCapture(hwnd()); return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
            // Without the capture the pointer is only passing over the bar, so no drag is
            // reported.
            if (GetCapture() != hwnd()) break;
            {
                POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
                // The callback gets the point in the parent's client coordinates. The bar's own
                // would shift during the drag, because the parent moves the bar with each report.
                // The release reports its point too, before the capture ends.
                MapWindowPoints(hwnd(), GetParent(hwnd()), &at, 1);
                if (dragged_) dragged_(at);
            }
            if (message == WM_LBUTTONUP) ReleaseCapture();
            return 0;
        default: break;
    }
    return Window::handle_message(message, wparam, lparam);
}

void GroupsFloatingWindow::create(HWND owner, TFrmNews& news) {
    news_ = &news;
    FormSpec spec;
    spec.class_name = L"TToolWindowTree";
    spec.caption = "Groups";
    spec.width = shell::news::kGroupsDesignWidth;
    spec.height = 300;
    spec.border = Border::ToolWindow;
    spec.owner = owner;
    create_form(spec);
}

GroupsFloatingWindow::~GroupsFloatingWindow() { destroy(); }

LRESULT GroupsFloatingWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            // Size messages also come while the window is being created or stands empty; there is
            // something to lay out only while the groups pane lives in it.
            if (news_ && news_->groups_floating_) news_->layout_groups_pane();
            break;
        case WM_EXITSIZEMOVE:
            // The user has finished moving or resizing the window. groups_dropped docks the pane
            // when the window ended near a side and otherwise leaves it floating where it is.
            if (news_ && news_->groups_floating_) {
                RECT where{};
                GetWindowRect(hwnd(), &where);
                news_->groups_dropped(where);
            }
            break;
        default: break;
    }
    return Form::handle_message(message, wparam, lparam);
}

bool GroupsFloatingWindow::can_close() {
    // ToolWindowTreeClose: the tool window goes away and the mark with it.
    if (news_) news_->show_groups(false);
    // Refusing the close keeps the window, now hidden, ready for the next showing.
    return false;
}

// ---- TreeView ---------------------------------------------------------------------

void TreeView::create(HWND parent, int x, int y, int width, int height) {
    // TVS_SHOWSELALWAYS keeps the chosen group marked while another control has the focus, and
    // TVS_EDITLABELS is what allows edit_label to work.
    create_control(WC_TREEVIEWW, L"",
                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                       TVS_SHOWSELALWAYS | TVS_EDITLABELS,
                   0, x, y, width, height, parent);
}

// Adds a node, at the top level when parent is null. data is the number under which the news
// window finds a group's filter. The text sits in a local string because the structure wants a
// writable buffer; the control makes its own copy.
HTREEITEM TreeView::add(HTREEITEM parent, const std::string& text, LPARAM data, int image) {
    std::wstring wide = widen(text);
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent == nullptr ? TVI_ROOT : parent;
    insert.hInsertAfter = TVI_SORT;  // the tree sorts its nodes by text
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = wide.data();
    insert.item.lParam = data;
    // Using one image for both states keeps the icon steady when the node is selected.
    insert.item.iImage = insert.item.iSelectedImage = image;
    return reinterpret_cast<HTREEITEM>(send(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

void TreeView::remove(HTREEITEM item) { send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)); }

// Text beyond 1023 characters is cut off. The buffer starts zeroed, so a failed call gives an
// empty string.
std::string TreeView::item_text(HTREEITEM item) const {
    wchar_t buffer[1024] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buffer;
    tv.cchTextMax = 1024;
    send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    return narrow(buffer);
}

void TreeView::set_item_text(HTREEITEM item, const std::string& text) {
    std::wstring wide = widen(text);
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = wide.data();
    send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
}

// The structure starts zeroed, so a failed call gives 0.
LPARAM TreeView::item_data(HTREEITEM item) const {
    TVITEMW tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    return tv.lParam;
}

HTREEITEM TreeView::selected() const { return reinterpret_cast<HTREEITEM>(send(TVM_GETNEXTITEM, TVGN_CARET, 0)); }
// A selection made by code raises TVN_SELCHANGED just as a click does when it changes the selected
// node, so the listener hears of it too.
void TreeView::select(HTREEITEM item) { send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)); }
HTREEITEM TreeView::root() const { return reinterpret_cast<HTREEITEM>(send(TVM_GETNEXTITEM, TVGN_ROOT, 0)); }

// Collects the direct children in the order the tree shows them, leaving out deeper levels. A node
// without children gives an empty list.
std::vector<HTREEITEM> TreeView::children(HTREEITEM parent) const {
    std::vector<HTREEITEM> out;
    for (auto item = reinterpret_cast<HTREEITEM>(send(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
         item != nullptr; item = reinterpret_cast<HTREEITEM>(send(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item))))
        out.push_back(item);
    return out;
}

void TreeView::sort_children(HTREEITEM parent) { send(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(parent)); }
void TreeView::expand(HTREEITEM item) { send(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item)); }
void TreeView::edit_label(HTREEITEM item) {
    // The tree must have the focus before it can start editing a label.
    focus();
    send(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item));
}

LRESULT TreeView::on_notify(NMHDR* header) {
    switch (header->code) {
        case TVN_SELCHANGEDW:
            if (events_) events_->TreeSelectionChanged();
            return 0;
        case TVN_BEGINLABELEDITW: {
            auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
            return info->item.hItem == root() ? TRUE : FALSE;  // "All" keeps its name
        }
        case TVN_ENDLABELEDITW: {
            auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
            // No text means that the edit was cancelled, so no rename is reported.
            if (info->item.pszText == nullptr) return FALSE;
            const std::string text = narrow(info->item.pszText);
            if (events_) events_->TreeItemRenamed(info->item.hItem, text);
            return TRUE;
        }
        case NM_RCLICK: {
            POINT p;
            GetCursorPos(&p);
            TVHITTESTINFO hit{};
            hit.pt = p;
            ScreenToClient(hwnd(), &hit.pt);
            // A right click does not move the selection by itself, while the menu's commands act
            // on the selected node, so the node under the pointer is selected first. p stays in
            // screen coordinates for the menu; only hit.pt is converted to the tree's own.
            if (auto item = reinterpret_cast<HTREEITEM>(send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))))
                select(item);
            if (events_) events_->TreeContextMenu(p.x, p.y);
            return TRUE;
        }
        default: return 0;
    }
}

// ---- TFrmFilter -------------------------------------------------------------------

TFrmFilter::TFrmFilter() : EdtFrom(fw::user_format_settings()), EdtTo(fw::user_format_settings()) {
    FormSpec spec;
    spec.class_name = L"TFrmFilter";
    spec.caption = "Group description";
    spec.width = 330;
    spec.height = 300;
    spec.client_size = true;
    spec.border = Border::Dialog;
    spec.position = Position::ScreenCenter;
    create_form(spec);
    LblMainKey.create(hwnd(), "Main key:", 8, 8, 100, 16);
    EdtKeyOp.create(hwnd(), 8, 26, 150, 200, 0, true);
    // Row 1 must be the keys list, because fill() and read() translate between row number and
    // operation.
    for (const char* text : shell::news::kKeyOpTexts) EdtKeyOp.add_item(text);
    EdtKeyOp.on_select = [this] { BtnOk.enable(!EdtKeyOp.text().empty() || EdtKeyOp.selected_index() >= 0); };
    EdtKeysList.create(hwnd(), 8, 54, 150, 110);
    EdtKeysList.on_select = [this] {
        if (EdtKeysList.selected_index() >= 0) EdtNewKey.set_text(EdtKeysList.item(EdtKeysList.selected_index()));
    };
    EdtNewKey.SaveItems = true;
    EdtNewKey.AddNewEdits = true;
    EdtNewKey.RegPath = "Software\\Kavro\\Dorv 3.0\\Keys";
    EdtNewKey.MaxLines = 10;
    EdtNewKey.create(hwnd(), 168, 54, 150, 200);
    BtnAdd.create(hwnd(), "&Add", 168, 82, 75, 23);
    BtnReplace.create(hwnd(), "&Replace", 168, 110, 75, 23);
    BtnDelete.create(hwnd(), "&Delete", 168, 138, 75, 23);
    // Empty text is ignored; a key that is already in the list can be added again.
    BtnAdd.on_click = [this] {
        if (!EdtNewKey.text().empty()) EdtKeysList.add_item(EdtNewKey.text());
    };
    // The list is refilled with the changed copy. Clearing it drops the selection, so the row is
    // selected again and can be replaced once more.
    BtnReplace.on_click = [this] {
        const int at = EdtKeysList.selected_index();
        if (EdtNewKey.text().empty() || at < 0) return;
        std::vector<std::string> items = EdtKeysList.items();
        items[std::size_t(at)] = EdtNewKey.text();
        EdtKeysList.clear_items();
        for (const std::string& item : items) EdtKeysList.add_item(item);
        EdtKeysList.select(at);
    };
    // After the refill no row is selected, so a second Delete does nothing until the user picks
    // another row.
    BtnDelete.on_click = [this] {
        const int at = EdtKeysList.selected_index();
        if (at < 0) return;
        std::vector<std::string> items = EdtKeysList.items();
        items.erase(items.begin() + at);
        EdtKeysList.clear_items();
        for (const std::string& item : items) EdtKeysList.add_item(item);
    };
    LblDates.create(hwnd(), "Dates between", 8, 172, 120, 16);
    EdtFrom.create(hwnd(), 8, 190, 130, 22);
    LblAnd.create(hwnd(), "and", 146, 194, 24, 16);
    EdtTo.create(hwnd(), 174, 190, 130, 22);
    LblTitle.create(hwnd(), "Title contains", 8, 220, 120, 16);
    EdtInTitle.create(hwnd(), 8, 238, 296, 22);
    BtnOk.create(hwnd(), "OK", 148, 268, 75, 25);
    BtnOk.set_default(true);
    BtnOk.on_click = [this] { BtnOkClick(); };
    BtnCancel.create(hwnd(), "Cancel", 230, 268, 75, 25);
    BtnCancel.modal_result = fw::win32::ModalResult::Cancel;
    BtnCancel.is_cancel = true;
    // Filling the controls needs all of them, so it comes last.
    FormCreate();
}

TFrmFilter::~TFrmFilter() { destroy(); }

void TFrmFilter::FormCreate() { fill(shell::news::ResetFilterDialog(fw::Now())); }

void TFrmFilter::fill(const shell::news::FilterDialogValues& v) {
    EdtKeyOp.select(v.key_op == shell::news::FilterDialogValues::KeysList ? 1 : 0);
    EdtKeysList.clear_items();
    for (const std::string& key : v.keys) EdtKeysList.add_item(key);
    EdtNewKey.set_text("");
    EdtFrom.UpdateEdit(v.from);
    EdtTo.UpdateEdit(v.to);
    // UpdateEdit has already written a date at this point; an open bound has to be emptied after
    // it.
    if (v.from_blank) EdtFrom.set_text("");
    if (v.to_blank) EdtTo.set_text("");
    EdtInTitle.set_text(v.in_title);
    BtnOk.enable(true);
}

// Turns the controls back into values. A row other than 1, including no selection, reads as
// AllExcept. from and to are read even when their boxes are blank, so the two blank flags must be
// looked at before the dates.
shell::news::FilterDialogValues TFrmFilter::read() const {
    shell::news::FilterDialogValues v;
    v.key_op = EdtKeyOp.selected_index() == 1 ? shell::news::FilterDialogValues::KeysList
                                               : shell::news::FilterDialogValues::AllExcept;
    v.keys = EdtKeysList.items();
    v.from_blank = fw::Trim(EdtFrom.text()).empty();
    v.to_blank = fw::Trim(EdtTo.text()).empty();
    v.from = EdtFrom.DateTimeValue();
    v.to = EdtTo.DateTimeValue();
    v.in_title = EdtInTitle.text();
    return v;
}

void TFrmFilter::BtnOkClick() {
    EdtFrom.TheDate();
    EdtTo.TheDate();
    // An empty string means that the values are acceptable. Otherwise the text is shown and the
    // dialog stays open with the input as it was.
    const std::string problem = shell::news::CheckFilterDialog(read());
    if (!problem.empty()) {
        fw::ShowInfo(problem);
        EdtKeysList.focus();
        return;
    }
    end_modal(fw::win32::ModalResult::Ok);
}

// values is both input and output and must not be null. It is written only after OK, so a
// cancelled dialog leaves the caller's values alone. Filling first also removes what an earlier
// use left in the controls.
bool TFrmFilter::Execute(HWND owner, shell::news::FilterDialogValues* values) {
    fill(*values);
    if (show_modal(owner) != fw::win32::ModalResult::Ok) return false;
    *values = read();
    return true;
}

// ---- TFrmNews ---------------------------------------------------------------------

TFrmNews::TFrmNews(shell::news::NewsDesk& desk, std::string& group_filter, shell::SettingsPart& settings,
                   shell::DownloadPart& download, NewsWindowWatcher& watcher, std::string program_folder)
    : SrcNewsDbfView(&desk.View()),
      desk_(desk),
      group_filter_(group_filter),
      settings_(settings),
      download_(download),
      watcher_(watcher),
      program_folder_(std::move(program_folder)) {
    FormSpec spec;
    spec.class_name = L"TFrmNews";
    spec.caption = "News";
    spec.width = 640;
    spec.height = 440;
    spec.client_size = true;
    spec.app_window = true;
    create_form(spec);

    menu_ = CreateMenu();
    HMENU window = CreatePopupMenu(), toolbars = CreatePopupMenu(), help = CreatePopupMenu();
    group_menu_ = CreatePopupMenu();
    AppendMenuW(window, MF_STRING, kNewsOptions, L"&Options");
    AppendMenuW(toolbars, MF_STRING | MF_CHECKED, kNewsGroups, L"&Groups");
    AppendMenuW(window, MF_POPUP, reinterpret_cast<UINT_PTR>(toolbars), L"Tool&bars");
    // The group commands start greyed; ApplyGroupSelection enables those that suit the selected
    // node.
    AppendMenuW(group_menu_, MF_STRING | MF_GRAYED, kNewsAdd, L"&Add");
    AppendMenuW(group_menu_, MF_STRING | MF_GRAYED, kNewsDelete, L"&Delete");
    AppendMenuW(group_menu_, MF_STRING | MF_GRAYED, kNewsRename, L"Re&name");
    AppendMenuW(group_menu_, MF_STRING | MF_GRAYED, kNewsProperties, L"&Properties");
    AppendMenuW(help, MF_STRING, kNewsContents, L"&Contents\tF1");
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(window), L"&Window");
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(group_menu_), L"&Group");
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
    // From here the window owns the menu bar with its submenus, and they are destroyed along with
    // it.
    SetMenu(hwnd(), menu_);

    FormStorage1.Root = shell::kFormStorageKey;
    FormStorage1.RestoreFormPlacement(hwnd(), kNewsMinWidth, kNewsMinHeight);
    // The stored states are loaded before the panes are built, because the pane width, the check
    // mark, the column widths and the word wrap all come from them.
    panes_ = shell::news::LoadNewsPanesState(fw::registry(), FormStorage1.Key());
    groups_ = shell::news::LoadGroupsToolState(fw::registry(), FormStorage1.Key());
    if (!groups_.visible) CheckMenuItem(menu_, kNewsGroups, MF_BYCOMMAND | MF_UNCHECKED);
    ToolWindowTree.create(hwnd(), *this);
    PnlGroups.create(hwnd(), 0, 0, groups_.width, 300);
    Panel1.create(PnlGroups.hwnd(), *this);
    TreeGroups.create(PnlGroups.hwnd(), 0, kNewsCaptionHeight, groups_.width, 300);
    PnlGroups.on_resize = [this] { layout_groups_pane(); };
    Splitter1.create(hwnd(), false, [this](POINT at) { groups_splitter_dragged(at.x); });
    // The root node is added before the events are connected, so nothing the tree reports about it
    // reaches a half-built window.
    all_node_ = TreeGroups.add(nullptr, "All", 0, 0);
    TreeGroups.set_events(*this);
    // set_group_commands enables these entries by position, 0 for Add and 1 to 3 for the others,
    // so their order matters.
    TreePopup.add("Add", [this] { ItmAddClick(); });
    TreePopup.add("Delete", [this] { ItmDeleteClick(); });
    TreePopup.add("Rename", [this] { ItmRenameClick(); });
    TreePopup.add("Properties", [this] { ItmPropertiesClick(); });

    GrdTitles.create(hwnd(), groups_.width + kNewsSplitterWidth, 0, 480, 240);
    GrdTitles.set_grid_options(fw::win32::dgTitles | fw::win32::dgColumnResize | fw::win32::dgColLines |
                               fw::win32::dgRowLines | fw::win32::dgRowSelect | fw::win32::dgAlwaysShowSelection);
    GrdTitles.SetDataSource(&SrcNewsDbfView);
    std::vector<fw::win32::DBGridColumn> columns(4);
    columns[0] = {"DATE", "Date"};
    columns[1] = {"HEAD", "Title"};
    columns[2] = {"MAINKEY", "Main key"};
    columns[3] = {"BODYLEN", "Size"};
    // The stored widths go by column position, as SaveSettings writes them, so moving a column
    // here would give it another one's width.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        columns[i].Width = panes_.widths[i];
        columns[i].ReadOnly = true;
    }
    GrdTitles.SetColumns(columns);
    GrdTitles.OnDblClick = [this] { desk_.TitleDoubleClicked(); };

    Splitter2.create(hwnd(), true, [this](POINT at) { body_splitter_dragged(at.y); });
    PnlClick.create(hwnd(), shell::news::kClickForBody, groups_.width + kNewsSplitterWidth, 244, 480, kNewsStripHeight);
    PnlClick.on_click = [this] { PnlClickClick(); };
    fw::win32::RichEdit::Options body;
    body.word_wrap = panes_.word_wrap;
    EdtBody.create(hwnd(), groups_.width + kNewsSplitterWidth, 244 + kNewsStripHeight, 480, 150, body);
    // The body starts hidden with only the strip in view, until ShowPane says otherwise.
    EdtBody.show(false);
    set_body_font(shell::news::LoadBodyFont(fw::registry(), FormStorage1.Key()));
    EdtBody.on_link_click = [this](const std::string& link, UINT button) {
        comp::win32::handle_link_click(hwnd(), link, button, comp::win32::shell_open_link);
    };
    BodyPopup.add("Copy", [this] { EdtBody.copy_selection(); });
    BodyPopup.add("Select all", [this] { EdtBody.select_all(); });
    word_wrap_item_ = BodyPopup.add("Word wrap", [this] { ItpWordWrapClick(); }, panes_.word_wrap);
    BodyPopup.add_separator();
    BodyPopup.add("Font", [this] { ItpFontClick(); });
    EdtBody.on_context_menu = [this](int x, int y) { BodyPopup.popup(hwnd(), x, y); };
    layout();
    // The desk gets the window last, so whatever it calls finds all the panes in place.
    desk_.SetWindow(this);
}

// The settings are read from live windows, so they are saved first. Then the desk forgets this
// window, the detail windows go together with their fonts, and the grid lets go of its data source
// before destroy() ends the window itself.
TFrmNews::~TFrmNews() {
    SaveSettings();
    desk_.SetWindow(nullptr);
    details_.clear();
    GrdTitles.SetDataSource(nullptr);
    destroy();
}

// Places the panes from the client size. With a width of 1000 and a pane of 200 docked on the
// left, the splitter takes 200 to 204 and the content gets the remaining 796. On the right the
// same is mirrored, and with the pane hidden or floating the content takes the whole width.
void TFrmNews::layout() {
    const int width = client_width(), height = client_height();
    const bool docked = groups_.visible && !groups_floating_;
    // Only this local value is clamped. The wanted width in groups_ stays, so the pane gets it
    // back when a narrow window grows again.
    const int groups_width = shell::news::ClampGroupsWidth(groups_.width, width);
    int left = 0, right = width;
    if (docked) {
        if (groups_dock_ == shell::news::GroupsDock::Left) {
            PnlGroups.move(0, 0, groups_width, height);
            Splitter1.move(groups_width, 0, kNewsSplitterWidth, height);
            left = groups_width + kNewsSplitterWidth;
        } else {
            PnlGroups.move(width - groups_width, 0, groups_width, height);
            Splitter1.move(width - groups_width - kNewsSplitterWidth, 0, kNewsSplitterWidth, height);
            right = width - groups_width - kNewsSplitterWidth;
        }
    }
    // While the pane floats it belongs to the tool window, so its visibility is left alone here.
    if (!groups_floating_) PnlGroups.show(docked);
    Splitter1.show(docked);
    const int content = std::max(0, right - left);
    const int body_height = shell::news::ClampBodyHeight(panes_.body_height, height, kNewsSplitterWidth);
    // The grid gets what the body area and the splitter leave. With a height of 600 and a body
    // area of 200 it is 396 high, the splitter ends at 400, the strip at 422, and the text takes
    // the rest.
    const int grid_height = std::max(0, height - body_height - kNewsSplitterWidth);
    GrdTitles.move(left, 0, content, grid_height);
    Splitter2.move(left, grid_height, content, kNewsSplitterWidth);
    PnlClick.move(left, grid_height + kNewsSplitterWidth, content, kNewsStripHeight);
    // The strip's height is part of the body area: when the strip is hidden, the text moves up and
    // fills its place.
    const int body_top = grid_height + kNewsSplitterWidth + (PnlClick.visible() ? kNewsStripHeight : 0);
    EdtBody.move(left, body_top, content, std::max(0, height - body_top));
}

void TFrmNews::relayout_and_repaint() {
    layout();
    layout_groups_pane();
    // Children that moved across the window repaint whole, not only where they grew.
    RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TFrmNews::layout_groups_pane() {
    // The pane fills the client area of the floating window. Resizing it can bring control back
    // here through on_resize, which settles because the second move changes no size. The exists()
    // tests cover calls made before both windows have been created.
    if (groups_floating_ && PnlGroups.exists() && ToolWindowTree.exists())
        PnlGroups.move(0, 0, ToolWindowTree.client_width(), ToolWindowTree.client_height());
    // ToolWindowTreeRecreated: the caption strip shows while the tool window is docked only.
    const int width = PnlGroups.client_width(), height = PnlGroups.client_height();
    const int top = groups_floating_ ? 0 : kNewsCaptionHeight;
    Panel1.show(!groups_floating_);
    Panel1.move(0, 0, width, kNewsCaptionHeight);
    TreeGroups.move(0, top, width, std::max(0, height - top));
}

// Decides where a dragged groups pane ends up. Near a side of the client area it docks there,
// whether it was docked or floating. Elsewhere a docked pane starts to float, and one that floats
// already stays as the user left it.
void TFrmNews::groups_dropped(const RECT& dragged) {
    const std::optional<shell::news::GroupsDock> side =
        shell::news::DockForDrop(screen_rect(dragged), screen_rect(client_on_screen(hwnd())), kGroupsDockMargin);
    if (side)
        dock_groups(*side);
    else if (!groups_floating_)
        float_groups(dragged);
}

void TFrmNews::dock_groups(shell::news::GroupsDock side) {
    groups_dock_ = side;
    if (groups_floating_) {
        // The flag is cleared before the pane changes its parent and the tool window is hidden,
        // because the messages these steps cause are handled according to it.
        groups_floating_ = false;
        SetParent(PnlGroups.hwnd(), hwnd());
        ToolWindowTree.show(false);
    }
    relayout_and_repaint();
}

void TFrmNews::float_groups(const RECT& where) {
    groups_floating_ = true;
    // The floating window's client area takes the pane's size.
    RECT frame{0, 0, std::max<LONG>(where.right - where.left, shell::news::kGroupsMinWidth),
               std::max<LONG>(where.bottom - where.top, 60)};
    // The frame grows outward from 0, 0, so its left and top become negative. With -8 and -31, a
    // pane dropped at 500, 100 puts the window at 492, 69, and its client area begins exactly
    // where the pane was dropped.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(ToolWindowTree.style()), FALSE,
                       static_cast<DWORD>(ToolWindowTree.ex_style()));
    SetParent(PnlGroups.hwnd(), ToolWindowTree.hwnd());
    SetWindowPos(ToolWindowTree.hwnd(), nullptr, where.left + frame.left, where.top + frame.top, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // layout() may have hidden the pane earlier and does not touch it while it floats, so it is
    // shown here. From then on the tool window's own visibility decides.
    PnlGroups.show(true);
    relayout_and_repaint();
    if (groups_.visible && visible()) ShowWindow(ToolWindowTree.hwnd(), SW_SHOWNA);
}

// Keeps the stored flag, the menu's check mark and the windows in step, so changes of visibility
// should go through here.
void TFrmNews::show_groups(bool shown) {
    groups_.visible = shown;
    CheckMenuItem(menu_, kNewsGroups, MF_BYCOMMAND | (shown ? MF_CHECKED : MF_UNCHECKED));
    // The tool window shows only while the news window does, and without taking the activation
    // from it.
    if (groups_floating_) ShowWindow(ToolWindowTree.hwnd(), shown && visible() ? SW_SHOWNA : SW_HIDE);
    relayout_and_repaint();
}

void TFrmNews::ItmGroupsClick() { show_groups(!groups_.visible); }

void TFrmNews::groups_splitter_dragged(int client_x) {
    // For a pane on the right the width is measured from the right edge: with a client width of
    // 1000, a pointer at 700 gives 300. The clamp then applies to both sides.
    const int width = groups_dock_ == shell::news::GroupsDock::Left ? client_x : client_width() - client_x;
    // Splitter1CanResize: the tool window takes the new width.
    groups_.width = shell::news::ClampGroupsWidth(width, client_width());
    layout();
}

// With a client height of 600, a pointer at 396 leaves 600 - 396 - 4 = 200 for the body, before
// the clamp.
void TFrmNews::body_splitter_dragged(int client_y) {
    // The body pane takes what lies under the splitter.
    panes_.body_height = shell::news::ClampBodyHeight(client_height() - client_y - kNewsSplitterWidth, client_height(),
                                                      kNewsSplitterWidth);
    layout();
}

void TFrmNews::ItpWordWrapClick() {
    panes_.word_wrap = !panes_.word_wrap;
    EdtBody.set_word_wrap(panes_.word_wrap);
    BodyPopup.set_checked(word_wrap_item_, panes_.word_wrap);
}

// The caller owns the returned font. The body keeps its font in body_font_, and each detail window
// gets a separate one.
HFONT TFrmNews::make_body_font() const {
    const LOGFONTW lf = logfont_of(body_font_value_);
    return CreateFontIndirectW(&lf);
}

void TFrmNews::set_body_font(const shell::news::BodyFont& font) {
    body_font_value_ = font;
    body_font_.reset(make_body_font());
    EdtBody.set_font(body_font_.get());
}

void TFrmNews::ItpFontClick() {
    // This structure is both the start value and the result of the font dialog, which changes it
    // when the user accepts.
    LOGFONTW lf = logfont_of(body_font_value_);
    CHOOSEFONTW choose{};
    choose.lStructSize = sizeof(choose);
    choose.hwndOwner = hwnd();
    choose.lpLogFont = &lf;
    choose.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE;
    choose.nSizeMin = shell::news::kBodyFontMinSize;
    choose.nSizeMax = shell::news::kBodyFontMaxSize;
    if (!ChooseFontW(&choose)) return;
    shell::news::BodyFont font;
    font.face = narrow(lf.lfFaceName);
    // The dialog gives the size in tenths of a point, so half a point is added before dividing:
    // 105 becomes 11. The clamp keeps the result within the limits given above.
    font.size = std::clamp((choose.iPointSize + 5) / 10, shell::news::kBodyFontMinSize, shell::news::kBodyFontMaxSize);
    font.bold = lf.lfWeight >= FW_SEMIBOLD;
    font.italic = lf.lfItalic != 0;
    font.charset = lf.lfCharSet;
    // A face the stored form cannot hold keeps the body as it is.
    if (!shell::news::ReadBodyFontText(shell::news::BodyFontText(font))) return;
    set_body_font(font);
}

void TFrmNews::SaveSettings() {
    FormStorage1.SaveFormPlacement(hwnd());
    // The user's drags set the grid's widths without telling its columns.
    const std::vector<fw::win32::DBGridColumn>& columns = GrdTitles.Columns();
    // The loop is bounded by both lengths, since the stored widths and the grid's columns are
    // separate lists. A column without a positive grid position keeps the width it was set up
    // with.
    for (std::size_t i = 0; i < panes_.widths.size() && i < columns.size(); ++i) {
        const int col = GrdTitles.grid_col_of(static_cast<int>(i));
        panes_.widths[i] = col > 0 ? GrdTitles.col_width(col) : columns[i].Width;
    }
    shell::news::SaveNewsPanesState(fw::registry(), FormStorage1.Key(), panes_);
    shell::news::SaveGroupsToolState(fw::registry(), FormStorage1.Key(), groups_);
    shell::news::SaveBodyFont(fw::registry(), FormStorage1.Key(), body_font_value_);
}

// Text that is absent leaves the body's present text in place, while an empty one clears it. The
// layout comes last because the strip's visibility decides where the body begins.
void TFrmNews::ShowPane(const shell::news::BodyPane& pane) {
    PnlClick.set_text(pane.strip_text);
    PnlClick.show(pane.strip_visible);
    if (pane.body_text) EdtBody.set_text(*pane.body_text);
    EdtBody.show(pane.body_visible);
    layout();
}

// Opens a separate window for one news text. The window and its font are stored together in
// details_, so the font lives as long as the window that uses it, and a later change of the body
// font does not affect it.
void TFrmNews::OpenDetail(const std::string& caption, const std::string& body) {
    auto detail = std::make_unique<comp::win32::TFrmDetail>();
    comp::win32::TFrmDetail* window = detail.get();
    window->set_text(caption);
    fw::win32::FontHandle font(make_body_font());
    window->EdtBody.set_font(font.get());
    // When the window is freed, its entry goes and takes the font with it. The loop has to stop
    // right after the erase, which makes the iterator invalid.
    window->on_freed = [this](fw::win32::Form& freed) {
        for (auto it = details_.begin(); it != details_.end(); ++it)
            if (it->window.get() == &freed) {
                details_.erase(it);
                break;
            }
    };
    details_.push_back({std::move(detail), std::move(font)});
    window->show_form();
    window->EdtBody.set_text(body);
}

void TFrmNews::TreeItemRenamed(HTREEITEM, const std::string&) {
    // The control takes the new text once this returns: save after it.
    PostMessageW(hwnd(), WM_APP + 1, 0, 0);
}

void TFrmNews::TreeContextMenu(int x, int y) { TreePopup.popup(hwnd(), x, y); }

void TFrmNews::StartDownload() {
    download_.Start();
}

// Sets the same states in two menus: the menu bar's by command identifier and the tree's popup by
// position, where 0 is Add and 1 to 3 are Delete, Rename and Properties.
void TFrmNews::set_group_commands(bool add, bool group) {
    EnableMenuItem(group_menu_, kNewsAdd, MF_BYCOMMAND | (add ? MF_ENABLED : MF_GRAYED));
    for (UINT id : {kNewsDelete, kNewsRename, kNewsProperties})
        EnableMenuItem(group_menu_, id, MF_BYCOMMAND | (group ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(TreePopup.handle(), 0, MF_BYPOSITION | (add ? MF_ENABLED : MF_GRAYED));
    for (UINT at : {1u, 2u, 3u}) EnableMenuItem(TreePopup.handle(), at, MF_BYPOSITION | (group ? MF_ENABLED : MF_GRAYED));
}

// Enables the commands for the selected node and passes its filter to the desk. "All" allows only
// Add and has an empty filter, while a group allows the other three. Without a selection all are
// greyed and the filter is empty.
void TFrmNews::ApplyGroupSelection() {
    const HTREEITEM node = TreeGroups.selected();
    if (node == nullptr) {
        set_group_commands(false, false);
        desk_.ApplyFilter("");
        return;
    }
    const bool is_root = node == all_node_;
    set_group_commands(is_root, !is_root);
    // find() is used and not the index operator, so looking up a node without a filter adds no
    // entry to the map.
    const auto it = filters_.find(TreeGroups.item_data(node));
    desk_.ApplyFilter(is_root || it == filters_.end() ? std::string() : it->second);
}

void TFrmNews::EnableOptions(bool enabled) {
    // The flag is kept besides the greyed menu item because the command handler tests it as well.
    options_enabled_ = enabled;
    if (menu_) EnableMenuItem(menu_, kNewsOptions, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// F1 takes the same way as the Help menu's command. The result tells the caller whether the key
// was used.
bool TFrmNews::take_shortcut(const MSG& key) {
    if (key.message != WM_KEYDOWN || key.wParam != VK_F1) return false;
    SendMessageW(hwnd(), WM_COMMAND, kNewsContents, 0);
    return true;
}

// Adds the stored groups under "All" without clearing the tree first, so a second call would show
// each of them twice.
void TFrmNews::LoadGroups() {
    for (const shell::news::NewsGroup& group : shell::news::LoadGroups()) {
        // The number only links a node to its filter while the program runs. It is not stored with
        // the group, and counting upward keeps a deleted group's number from being used again.
        const LPARAM data = next_data_++;
        filters_[data] = group.filter;
        TreeGroups.add(all_node_, group.name, data, 1);
    }
    TreeGroups.expand(all_node_);
}

// Writes the whole list anew from the tree, in the order shown, with each node's current text as
// the name. An edit of a filter must therefore be in filters_ before this is called.
void TFrmNews::SaveGroups() {
    std::vector<shell::news::NewsGroup> groups;
    for (HTREEITEM node : TreeGroups.children(all_node_))
        groups.push_back({TreeGroups.item_text(node), filters_[TreeGroups.item_data(node)]});
    shell::news::SaveGroups(groups);
}

void TFrmNews::ItmAddClick() {
    if (TreeGroups.selected() != all_node_) return;
    FrmFilter.FormCreate();
    shell::news::FilterDialogValues values = shell::news::ResetFilterDialog(fw::Now());
    if (!FrmFilter.Execute(hwnd(), &values)) return;
    const LPARAM data = next_data_++;
    filters_[data] = shell::news::BuildGroupFilter(values);
    const HTREEITEM node = TreeGroups.add(all_node_, shell::news::MakeGroupName(values), data, 1);
    TreeGroups.expand(all_node_);
    TreeGroups.select(node);
    // The group is stored under its generated name before the label edit starts, so it is kept
    // even when the user cancels the edit. A new name causes another save through TreeItemRenamed.
    SaveGroups();
    TreeGroups.edit_label(node);
}

void TFrmNews::ItmDeleteClick() {
    const HTREEITEM node = TreeGroups.selected();
    if (node == nullptr || node == all_node_) return;
    if (fw::show_message("Are you sure you want to delete \"" + TreeGroups.item_text(node) + "\" group?",
                         fw::MessageIcon::Question, fw::MessageButtons::YesNo) != fw::MessageAnswer::Yes)
        return;
    // The key is read from the node, so the filter must go before the node does. Removing the
    // selected node makes the tree choose another, which is reported as a selection change.
    filters_.erase(TreeGroups.item_data(node));
    TreeGroups.remove(node);
    SaveGroups();
}

void TFrmNews::ItmRenameClick() {
    const HTREEITEM node = TreeGroups.selected();
    if (node != nullptr && node != all_node_) TreeGroups.edit_label(node);
}

void TFrmNews::ItmPropertiesClick() {
    const HTREEITEM node = TreeGroups.selected();
    if (node == nullptr || node == all_node_) return;
    shell::news::FilterDialogValues values =
        shell::news::FillFilterDialog(group_filter_, fw::Now(), *fw::shared_user_format_settings());
    if (!FrmFilter.Execute(hwnd(), &values)) return;
    filters_[TreeGroups.item_data(node)] = shell::news::BuildGroupFilter(values);
    SaveGroups();
    // The selected node is still the same, so the tree reports no change and the new filter has to
    // be applied from here.
    ApplyGroupSelection();
}

// Closing hides the window, saves its settings and tells the watcher. The false result keeps the
// window and its contents for the next showing.
bool TFrmNews::can_close() {
    show(false);
    SaveSettings();
    watcher_.NewsWindowClosed();
    return false;
}

void TFrmNews::on_show() {
    // The stored maximized state counts for the first showing only; later the window comes back as
    // the user left it.
    if (placement_shown_) return;
    placement_shown_ = true;
    FormStorage1.ShowMaximizedIfStored(hwnd());
}

void TFrmNews::on_activate() {
    if (!first_activation_) return;
    first_activation_ = false;
    TreeGroups.select(all_node_);
    // The filter is applied explicitly because selecting a node that is already selected raises no
    // notice.
    ApplyGroupSelection();
}

LRESULT TFrmNews::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            layout();
            break;
        case WM_SHOWWINDOW:
            // The floating tool window goes and comes with the news window.
            if (groups_floating_ && groups_.visible) ShowWindow(ToolWindowTree.hwnd(), wparam ? SW_SHOWNA : SW_HIDE);
            break;
        // Posted by TreeItemRenamed, so it arrives when the tree already holds the new text that
        // SaveGroups reads.
        case WM_APP + 1:
            SaveGroups();
            return 0;
        case WM_LBUTTONUP:  // the body pane around the strip
            break;
        case WM_COMMAND:
            // Menu commands have no window in lparam, while a control sends its handle, so notices
            // from controls with the same numbers are not mistaken for commands.
            if (lparam == 0) {
                switch (LOWORD(wparam)) {
                    case kNewsOptions:
                        if (options_enabled_) watcher_.RunOptionsCommand(settings_);
                        return 0;
                    case kNewsGroups: ItmGroupsClick(); return 0;
                    case kNewsAdd: ItmAddClick(); return 0;
                    case kNewsDelete: ItmDeleteClick(); return 0;
                    case kNewsRename: ItmRenameClick(); return 0;
                    case kNewsProperties: ItmPropertiesClick(); return 0;
                    case kNewsContents: {
                        // The file name is appended directly, so program_folder_ must end with a
                        // path separator. The same folder becomes the working directory of the
                        // program that opens the page.
                        const std::wstring folder = widen(program_folder_);
                        ShellExecuteW(hwnd(), nullptr, (folder + L"zyrdorv.html").c_str(), nullptr, folder.c_str(),
                                      SW_SHOWNORMAL);
                        return 0;
                    }
                    default: break;
                }
            }
            break;
        default: break;
    }
    return Form::handle_message(message, wparam, lparam);
}

}  // namespace shell::win32
