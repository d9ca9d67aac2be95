// A tab control whose tabs each show one page: a panel laid over the tab's display
// area, created by add_page, with the page's controls as its children. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fw/win32/controls.h"
#include "fw/win32/window.h"

namespace shell::win32 {

class PageControl : public fw::win32::Window {
public:
    void create(HWND parent, int x, int y, int width, int height);
    // A new page behind a new tab; the page belongs to the control.
    fw::win32::Panel& add_page(const std::string& caption);
    int page_count() const noexcept { return static_cast<int>(pages_.size()); }
    fw::win32::Panel& page(int index) { return *pages_[static_cast<std::size_t>(index)]; }
    int active_page() const;
    void set_active_page(int index);

protected:
    LRESULT on_notify(NMHDR* header) override;

private:
    RECT display_area() const;
    std::vector<std::unique_ptr<fw::win32::Panel>> pages_;
    HWND parent_ = nullptr;
};

}  // namespace shell::win32
