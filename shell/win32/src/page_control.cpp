/*
 * Runs a tab control whose pages are panels beside it under the same parent, not its children.
 * create must come first, since add_page needs both the tab window and parent_. A tab change
 * arrives in on_notify, which shows the matching panel and hides the others.
 */
#include "shell/win32/page_control.h"

#include <commctrl.h>

#include "fw/win32/wide.h"

namespace shell::win32 {

void PageControl::create(HWND parent, int x, int y, int width, int height) {
    INITCOMMONCONTROLSEX init{sizeof(init), ICC_TAB_CLASSES};
    InitCommonControlsEx(&init);
    parent_ = parent;
    create_control(WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, 0, x, y, width, height,
                   parent);
}

RECT PageControl::display_area() const {
    RECT r = bounds();
    // FALSE turns the control's whole rectangle into the area left for a page inside the tabs.
    SendMessageW(hwnd(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    return r;
}

fw::win32::Panel& PageControl::add_page(const std::string& caption) {
    std::wstring text = fw::win32::widen(caption);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    const int index = static_cast<int>(pages_.size());
    SendMessageW(hwnd(), TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    auto page = std::make_unique<fw::win32::Panel>();
    const RECT r = display_area();
    page->create(parent_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    page->set_font(reinterpret_cast<HFONT>(SendMessageW(parent_, WM_GETFONT, 0, 0)));
    // Page and tab control are siblings, so the page has to go on top or the tab control could
    // cover it.
    SetWindowPos(page->hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    page->show(index == active_page());
    pages_.push_back(std::move(page));
    return *pages_.back();
}

int PageControl::active_page() const { return static_cast<int>(SendMessageW(hwnd(), TCM_GETCURSEL, 0, 0)); }

void PageControl::set_active_page(int index) {
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the call from on_notify cannot loop.
    SendMessageW(hwnd(), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    for (int i = 0; i < page_count(); ++i) page(i).show(i == index);
}

LRESULT PageControl::on_notify(NMHDR* header) {
    if (header->code == TCN_SELCHANGE) set_active_page(active_page());
    return 0;
}

}  // namespace shell::win32
