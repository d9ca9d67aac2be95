// Shows one window of the client components with sample content and saves a picture
// of it, so that a person can look at every window: dorv-gallery <window> <file.bmp>,
// or dorv-gallery --list for the names.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "components/win32/check_grid.h"
#include "components/win32/detail_windows.h"
#include "fw/win32/app.h"
#include "fw/win32/form.h"
#include "fw/win32/handles.h"
#include "fw/win32/wide.h"

using namespace fw::win32;
using namespace components::win32;

namespace {

// A plain form that hosts a control.
class HostForm : public Form {
public:
    HostForm(const char* caption, int width, int height) {
        FormSpec spec;
        spec.caption = caption;
        spec.width = width;
        spec.height = height;
        spec.x = 40;
        spec.y = 40;
        create_form(spec);
    }
    ~HostForm() override { destroy(); }
};

// Writes the screen area of a window as a 24-bit BMP file.
bool save_window(HWND hwnd, const std::wstring& path) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    ScreenDC screen;
    MemoryDC memory;
    Bitmap bitmap(CreateCompatibleBitmap(screen.get(), w, h));
    {
        SelectObjectScope selected(memory.get(), bitmap.get());
        BitBlt(memory.get(), 0, 0, w, h, screen.get(), r.left, r.top, SRCCOPY);
    }
    BITMAPINFOHEADER info{sizeof(info), w, h, 1, 24, BI_RGB};
    int stride = ((w * 3) + 3) & ~3;
    std::string pixels(static_cast<size_t>(stride) * static_cast<size_t>(h), '\0');
    GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(h), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(out, &file, sizeof(file), &written, nullptr) && WriteFile(out, &info, sizeof(info), &written, nullptr) &&
              WriteFile(out, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
    CloseHandle(out);
    return ok;
}

struct Shown {
    std::unique_ptr<Form> form;
    std::function<void()> extra;  // keeps sample state alive
    std::shared_ptr<void> keep;
};

Shown check_grid() {
    auto host = std::make_unique<HostForm>("Check-mark grid", 330, 220);
    auto grid = std::make_shared<TQelCheckGrid>();
    grid->create(host->hwnd(), 8, 8, 300, 160);
    grid->SetDimensions(5, 6);
    const char* items[] = {"EURUSD", "GBPUSD", "USDJPY", "GOLD", "DAX"};
    const char* periods[] = {"D", "H", "N", "W"};
    for (int r = 0; r < 5; ++r) grid->SetCell(0, r + 1, items[r]);
    for (int c = 0; c < 4; ++c) grid->SetCell(c + 1, 0, periods[c]);
    grid->SetCell(1, 1, "EURUSD:D");
    grid->SetCell(2, 2, "GBPUSD:H");
    grid->SetCell(3, 3, "-");
    grid->SetCell(1, 4, "GOLD:D");
    grid->select_cell(2, 1);
    return Shown{std::move(host), nullptr, grid};
}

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

Shown detail_html() {
    auto form = std::make_unique<TFrmDetailHtm>();
    form->set_text("Record 4712");
    form->set_size(420, 300);
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring path = std::wstring(dir) + L"dorv-gallery.html";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const char html[] = "<html><body><h3>EURUSD</h3><p>Bid <b>1.08345</b>, ask <b>1.08351</b></p></body></html>";
    DWORD written = 0;
    if (f != INVALID_HANDLE_VALUE) {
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

const std::map<std::string, std::function<Shown()>>& windows() {
    static const std::map<std::string, std::function<Shown()>> all = {
        {"check-grid", check_grid}, {"check-grid-color", color_check_grid}, {"detail", detail},
        {"detail-html", detail_html}, {"find", find},
    };
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (auto& [name, make] : windows()) std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc != 3 || !windows().count(argv[1])) {
        std::fprintf(stderr, "usage: dorv-gallery --list | dorv-gallery <window> <file.bmp>\n");
        return 2;
    }
    Shown shown = windows().at(argv[1])();
    shown.form->show_form();
    // Let the window paint completely before it is photographed.
    DWORD until = GetTickCount() + 1500;
    while (GetTickCount() < until) {
        process_messages();
        RedrawWindow(shown.form->hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep(20);
    }
    bool saved = save_window(shown.form->hwnd(), widen(argv[2]));
    return saved ? 0 : 1;
}
