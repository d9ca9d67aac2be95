// Dorv's windows at the default font: every caption and every text they are made to
// show fits its control, as the window system measures it in the control's own font.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "in_process_dorv.h"
#include "components/reg.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "fw/testing/win32/in_process.h"
#include "fw/testing/win32/window_driver.h"
#include "fw/text_forms.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/main_thread_window.h"
#include "fw/win32/registry.h"
#include "fw/win32/wide.h"
#include "shell/data_modules.h"
#include "shell/dorv_status.h"
#include "shell/items_list.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "shell/win32/dorv_wnd.h"
#include "shell/win32/items_list_form.h"
#include "shell/win32/login_dialog.h"
#include "shell/win32/small_dialogs.h"

namespace {

using fw::RegistryRoot;

constexpr const char* kRoot = "Software\\DorvTests\\texts_fit_test";

struct Fit {
    std::string what;
    long need = 0;  // the text's extent
    long room = 0;  // the control's room for it
};

using fw::testing::win32::children;
using fw::testing::win32::class_of;
using fw::testing::win32::text_of;

int client_width(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r.right;
}

// Each label whose text is not empty: its text in its font against its width.
std::vector<Fit> labels_of(HWND parent) {
    std::vector<Fit> fits;
    for (HWND child : children(parent)) {
        const std::string text = text_of(child);
        if (class_of(child) != "Static" || text.empty() || !(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
        const bool caption = (GetWindowLongW(child, GWL_STYLE) & SS_NOPREFIX) == 0;
        fits.push_back({"label \"" + text + "\"", fw::win32::text_extent(child, text, caption).cx, client_width(child)});
    }
    return fits;
}

// The columns of a picture of `width` x `height` 32-bit pixels that hold anything but the
// colour of its top right pixel: the first and the last, from column `from` on; -1 for none.
std::pair<int, int> ink_columns(const std::vector<DWORD>& pixels, int width, int height, int from) {
    const DWORD background = pixels[static_cast<size_t>(width - 1)];
    int first = -1, last = -1;
    for (int x = from; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (pixels[static_cast<size_t>(y * width + x)] != background) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

// Draws into a fresh `width` x `height` picture and returns its pixels.
template <typename Draw>
std::vector<DWORD> picture(int width, int height, Draw draw) {
    std::vector<DWORD> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all{0, 0, width, height};
    FillRect(memory, &all, GetSysColorBrush(COLOR_BTNFACE));
    draw(memory);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SelectObject(memory, old);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Each check box drawn disabled: the width its caption's ink takes in the box against the
// width the same caption takes drawn disabled with all the room it wants. Wine draws a
// disabled caption in other glyphs than it measures, so a width that fits when enabled
// may cut it off.
std::vector<Fit> disabled_check_boxes_of(HWND parent) {
    std::vector<Fit> fits;
    for (HWND child : children(parent)) {
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        const LONG kind = style & BS_TYPEMASK;
        if (class_of(child) != "Button" || (kind != BS_AUTOCHECKBOX && kind != BS_CHECKBOX)) continue;
        const bool was_enabled = IsWindowEnabled(child);
        EnableWindow(child, FALSE);
        RECT client{};
        GetClientRect(child, &client);
        const auto drawn = picture(client.right, client.bottom, [&](HDC dc) {
            SendMessageW(child, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        });
        EnableWindow(child, was_enabled);
        const std::wstring caption = fw::win32::widen(text_of(child));
        constexpr int kRoom = 1000;
        const auto alone = picture(kRoom, client.bottom, [&](HDC dc) {
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(child, WM_GETFONT, 0, 0)));
            DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(caption.c_str()), WPARAM(caption.size()), 0, 0,
                       kRoom, client.bottom, DST_PREFIXTEXT | DSS_DISABLED);
            SelectObject(dc, old);
        });
        // The box takes the first 13 columns of the check box.
        const auto [text_first, text_last] = ink_columns(drawn, client.right, client.bottom, 14);
        const auto [alone_first, alone_last] = ink_columns(alone, kRoom, client.bottom, 0);
        fits.push_back({"disabled check box \"" + text_of(child) + "\"", alone_last - alone_first,
                        text_last - text_first});
    }
    return fits;
}

class TextsFit : public shell_test::InProcessDorv {
protected:
    TextsFit() : InProcessDorv(kRoot) {}
};

TEST_F(TextsFit, EveryTextOfTheWindowsFitsItsControl) {
    // The widest load date the grid shows: two-digit fields, an evening.
    const fw::DateTime late = fw::EncodeDate(2026, 12, 28) + fw::EncodeTime(22, 58, 58);
    const std::vector<std::pair<const char*, std::function<std::vector<Fit>()>>> cases = {
        {"statistics",
         [this] {
             shell::DorvStatus status;
             status.AddHistoryRecords(1234567890);
             sck.BytesReceived = sck.BytesSent = 999999999999u;
             shell::win32::TFrmStat form(status, sck);
             form.TmrStatTimer();
             return labels_of(form.hwnd());
         }},
        {"options, news page",
         [this] {
             shell::ItemsListHost program;
             shell::ItemsList core{dm, program};
             shell::win32::TFrmItemsList form(core);
             std::vector<Fit> fits;
             for (int page = 0; page < form.Pages.page_count(); ++page) {
                 form.Pages.set_active_page(page);
                 for (const Fit& f : labels_of(form.Pages.page(page).hwnd())) fits.push_back(f);
                 for (const Fit& f : disabled_check_boxes_of(form.Pages.page(page).hwnd())) fits.push_back(f);
             }
             return fits;
         }},
        {"login dialog",
         [] {
             const std::string server = "quotes.example.com:2000 main office";
             comp::WriteRegString(RegistryRoot::CurrentUser, shell::kLoginKey, "Server", server);
             comp::SaveStringsToRegistry(RegistryRoot::CurrentUser, std::string(shell::kLoginKey) + "\\Servers",
                                         "Name", {server, "backup.example.com:2000"});
             shell::win32::TFrmILogin form;
             std::vector<Fit> fits;
             fw::testing::win32::later([&] {
                 fits = labels_of(form.hwnd());
                 COMBOBOXINFO info{};
                 info.cbSize = sizeof info;
                 GetComboBoxInfo(form.EdtServer.hwnd(), &info);
                 fits.push_back({"server " + server, fw::win32::text_extent(form.EdtServer.hwnd(), server).cx,
                                 info.rcItem.right - info.rcItem.left});
                 fw::testing::win32::click(form.BtnCancel);
             });
             form.RunLoginDialog(nullptr);
             return fits;
         }},
        {"main window",
         [&] {
             fw::DataSet& t = dm.TblOptions;
             t.Append();
             t.FieldByName("Name").SetAsString("EURUSD");
             t.FieldByName("PeriodStr").SetAsString("H1");
             t.FieldByName("Period").SetAsInteger(3600);
             t.FieldByName("Active").SetAsBoolean(true);
             t.FieldByName("IsExpired").SetAsBoolean(false);
             t.FieldByName("IsNew").SetAsBoolean(false);
             t.FieldByName("Directory").SetAsString("C:\\MetaStock\\");
             t.FieldByName("LoadDate").SetAsDateTime(late);
             t.Post();
             shell::win32::TDorvWnd window(app, sck, dm.TblOptions, dm.FSortField, dm.FSortOrder);
             std::vector<Fit> fits;
             int widths[6];
             for (int c = 0; c < 6; ++c) widths[c] = shell::kGridColumnWidths[c];
             for (HWND child : children(window.hwnd())) {
                 if (class_of(child) == "DorvOptionsGrid") {
                     // The date column takes what the other columns leave of the grid.
                     const std::string date = fw::DateTimeToStr(late, fw::user_format_settings());
                     fits.push_back({"load date " + date, fw::win32::text_extent(child, date).cx + 4,
                                     shell::LoadDateColumnWidth(client_width(child) + 15, widths)});
                 } else if (class_of(child) == "Edit" && (GetWindowLongW(child, GWL_STYLE) & ES_MULTILINE)) {
                     // Two lines of the log, as the edit sets them out.
                     SetWindowTextW(child, L"[12/28/2026 10:58:58 PM] first\r\n[12/28/2026 10:58:58 PM] second");
                     const LRESULT second_line = SendMessageW(child, EM_LINEINDEX, 1, 0);
                     const LRESULT first = SendMessageW(child, EM_POSFROMCHAR, 0, 0);
                     const LRESULT second = SendMessageW(child, EM_POSFROMCHAR, WPARAM(second_line), 0);
                     const int pitch = short(HIWORD(second)) - short(HIWORD(first));
                     RECT r{};
                     SendMessageW(child, EM_GETRECT, 0, LPARAM(&r));
                     fits.push_back({"two lines of the log (pitch " + std::to_string(pitch) + ")",
                                     short(HIWORD(first)) + 2 * pitch, r.bottom});
                 }
             }
             EXPECT_EQ(fits.size(), 2u);
             return fits;
         }},
    };
    for (const auto& [name, measure] : cases)
        for (const Fit& f : measure()) EXPECT_LE(f.need, f.room) << name << ": " << f.what;
}

}  // namespace
