/*
 * Builds the small forms: about box, splash, date prompt, progress bar, terminate notice and
 * statistics. Constructors create the window with its children, and destructors destroy it while
 * those members still exist. The about box and splash hold a ProgramVersion from the executable's
 * version resource and put it into their labels on activation. The date prompt is modal and yields
 * a value only after its OK handler has accepted the text, while the statistics form copies
 * counters from objects it merely refers to, on a timer that starts switched off.
 */
#include "shell/win32/small_dialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/wide.h"
#include "shell/main_window.h"

namespace shell::win32 {
namespace {

using fw::win32::Form;
using fw::win32::Label;

constexpr UINT_PTR kStatTimer = 1;

// Looks a text up first under the language and code page that the resource names, then under a
// fixed fallback block. A pair 0x0409 and 0x04b0 gives the path
// \StringFileInfo\040904b0\FileVersion. Returns empty text if neither block has the entry.
std::string version_string(const std::vector<BYTE>& block, const wchar_t* name) {
    struct Translation {
        WORD language, code_page;
    };
    Translation* translations = nullptr;
    UINT size = 0;
    std::vector<std::wstring> paths;
    // For this query size counts bytes, so it is checked against one whole pair before
    // translations[0] is read; for the texts below it counts characters.
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size) &&
        size >= sizeof(Translation)) {
        // The fixed part takes 25 characters, which leaves 38 for name before the terminator; the
        // longest one used here, LegalCopyright, has 14.
        wchar_t path[64];
        swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language, translations[0].code_page,
                 name);
        paths.emplace_back(path);
    }
    paths.push_back(std::wstring(L"\\StringFileInfo\\040904b0\\") + name);
    for (const std::wstring& path : paths) {
        wchar_t* text = nullptr;
        // text points into block, so it is copied into a string of its own before block can go
        // away.
        if (VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &size) && text && size > 0)
            return fw::win32::narrow(text);
    }
    return {};
}

// The small dialogs' labels show texts they are given (a version, a caption, a count).
void center_label(Label& label, HWND parent, std::string_view text, int x, int y, int w, int h, HFONT font,
                  Label::Alignment alignment = Label::Alignment::Left, bool wrap = false) {
    label.create_data(parent, text, x, y, w, h, alignment, wrap);
    if (font) label.set_font(font);
}

}  // namespace

// Reads the running program's own version resource. A missing or unreadable resource gives an
// empty ProgramVersion rather than an error, so callers must cope with empty texts.
ProgramVersion ProgramVersion::Read() {
    ProgramVersion v;
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result that fills the buffer means the path was cut short, and a cut path would name the
    // wrong file.
    if (n == 0 || n >= MAX_PATH) return v;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return v;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path, 0, size, block.data())) return v;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        v.file_version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                         std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                         std::to_string(LOWORD(fixed->dwFileVersionLS));
    }
    const std::string text = version_string(block, L"FileVersion");
    // The resource's text wins over the numbers, which remain as the fallback when the text is
    // absent.
    if (!text.empty()) v.file_version = text;
    v.copyright = version_string(block, L"LegalCopyright");
    return v;
}

TFrmAbout::TFrmAbout(ProgramVersion version) : version_(std::move(version)) {
    create_form(fw::win32::dialog_form_spec(L"TFrmAbout", "About", 300, 210));
    bold_ = fw::win32::make_font(L"MS Sans Serif", -11, true);
    small_ = fw::win32::make_font(L"Small Fonts", -9);
    ImgIcon.create(hwnd(), 12, 12, 32, 32);
    ImgIcon.on_paint = [](HDC dc, const RECT&) {
        HICON icon = LoadIconW(fw::win32::module_instance(), MAKEINTRESOURCEW(1));
        // Falls back to the system's application icon if the program has no icon 1. Icons from
        // LoadIcon are shared, so drawing repeatedly needs no cleanup.
        DrawIcon(dc, 0, 0, icon ? icon : LoadIconW(nullptr, IDI_APPLICATION));
    };
    center_label(Lbl0, hwnd(), "", 56, 12, 232, 16, bold_.get(), Label::Alignment::Center);
    Lbl0.show(false);
    center_label(Lbl1, hwnd(), "", 56, 16, 232, 44, bold_.get(), Label::Alignment::Left, true);
    PnlNotice.create(hwnd(), 12, 68, 276, 92, fw::win32::Panel::Bevel::Lowered, 4);
    center_label(LblNotice, PnlNotice.hwnd(),
                 "This program is protected by copyright law. It may be used only under the terms of its licence "
                 "agreement; copying it or any part of it in any other way is not allowed. Market data shown or "
                 "saved by the program belong to their providers and are for the licensed user's own use.",
                 6, 6, 264, 80, small_.get(), Label::Alignment::Left, true);
    fw::win32::make_dialog_button(hwnd(), fw::win32::close_button(BtnOk, "OK"), (300 - fw::win32::kButtonWidth) / 2,
                                  172);
}

TFrmAbout::~TFrmAbout() { destroy(); }

// The texts are set here and not in the constructor, so Caption can still be changed between
// creating the form and showing it.
void TFrmAbout::on_activate() {
    Lbl0.set_text(Caption);
    Lbl1.set_text(shell::AboutVersionText(version_.file_version, version_.copyright));
}

TFrmSplash::TFrmSplash(ProgramVersion version) : version_(std::move(version)) {
    FormSpec spec;
    spec.class_name = L"TFrmSplash";
    spec.width = 263;
    spec.height = 136;
    spec.border = Border::None;
    spec.position = Position::ScreenCenter;
    create_form(spec);
    // Puts the window above ordinary ones without activating it, so the focus stays where it was.
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    bold_ = fw::win32::make_font(L"MS Sans Serif", -11, true);
    title_ = fw::win32::make_font(L"Arial", -28, true, true);
    Image1.create(hwnd(), 4, 4, 255, 128, fw::win32::Panel::Bevel::None);
    // The painter keeps this raw handle, so title_ has to hold the same font as long as the
    // picture can be painted.
    HFONT title = title_.get();
    Image1.on_paint = [this, title](HDC dc, const RECT& r) {
        // The splash picture: a blue gradient with the program's name.
        for (int y = r.top; y < r.bottom; ++y) {
            // The shade runs from 60 at the top to just under 200 at the bottom. In a picture 128
            // pixels high, row 64 gets 60 + 140 * 64 / 128 = 130, hence RGB(10, 65, 130).
            const int shade = 60 + 140 * (y - r.top) / std::max<LONG>(1, r.bottom - r.top);
            HBRUSH brush = CreateSolidBrush(RGB(10, shade / 2, shade));
            RECT line{r.left, y, r.right, y + 1};
            FillRect(dc, &line, brush);
            DeleteObject(brush);
        }
        HGDIOBJ old = SelectObject(dc, title);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT text{r.left + 12, r.top + 16, r.right, r.top + 60};
        DrawTextW(dc, L"ZYR Dorv", -1, &text, DT_LEFT | DT_SINGLELINE);
        // Lbl1's text, right-aligned over the picture.
        SelectObject(dc, bold_.get());
        // The text is read at paint time, which is why on_activate invalidates the picture after
        // changing the hidden label.
        const std::wstring version = fw::win32::widen(Lbl1.text());
        RECT area{r.left + 20, r.top + 84, r.right - 7, r.bottom - 8};
        DrawTextW(dc, version.c_str(), -1, &area, DT_RIGHT | DT_WORDBREAK);
        // One restore is enough for both fonts, because old was saved before the first of them was
        // selected.
        SelectObject(dc, old);
    };
    // Holds the text; the picture draws it, so it shows over the picture's colours.
    center_label(Lbl1, Image1.hwnd(), "", 20, 84, 228, 36, bold_.get(), Label::Alignment::Right, true);
    Lbl1.show(false);
}

TFrmSplash::~TFrmSplash() { destroy(); }

void TFrmSplash::on_activate() {
    Lbl1.set_text(shell::SplashVersionText(version_.file_version, version_.copyright));
    Image1.invalidate();
    // Shown at once: start-up goes on without the message loop for a while.
    RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

TFrmInpDate::TFrmInpDate() : EdtDate(fw::user_format_settings()), settings_(fw::user_format_settings()) {
    create_form(fw::win32::dialog_form_spec(L"TFrmInpDate", "Input date", 236, 76));
    EdtDate.create(hwnd(), 12, 12, 212, 21);
    EdtDate.SetGlyphKind(comp::win32::GlyphKind::gkEllipsis);
    // The row ends at the edit's right edge.
    fw::win32::make_button_row(hwnd(), fw::win32::button_row_left(224, 2, 6), 44,
                               {fw::win32::ok_button(BtnOk, "OK", fw::win32::ModalResult::None),
                                fw::win32::cancel_button(BtnCancel)},
                               6);
    BtnOk.on_click = [this] { BtnOkClick(); };
}

TFrmInpDate::~TFrmInpDate() { destroy(); }

// Shows preset for editing and returns the entered value, or nullopt if the dialog ends in any way
// but OK. The edit is filled on each call, so text from an earlier run does not remain.
std::optional<fw::DateTime> TFrmInpDate::Execute(HWND owner, fw::DateTime preset) {
    EdtDate.UpdateEdit(preset);
    EdtDate.focus();
    if (show_modal(owner) != fw::win32::ModalResult::Ok) return std::nullopt;
    return EdtDate.DateTimeValue();
}

// The OK button does not end the dialog by itself; only this handler does, once the text passes. A
// refusal returns without ending it, so the user can correct the date.
void TFrmInpDate::BtnOkClick() {
    // Moving the focus makes the edit handle being left before its text is read, also when Enter
    // was pressed inside it.
    BtnOk.focus();
    if (const std::optional<std::string> refusal = shell::InputDateRefusal(EdtDate.text(), settings_)) {
        // Leaving the edit has already said so when the user typed the text; a text that
        // came otherwise (pasted) is refused here.
        if (!EdtDate.focused()) {
            EdtDate.focus();
            fw::show_message(*refusal, fw::MessageIcon::None);
        }
        return;
    }
    end_modal(fw::win32::ModalResult::Ok);
}

TFrmProgressBar::TFrmProgressBar() {
    create_form(fw::win32::dialog_form_spec(L"TFrmProgressBar", "Progress", 300, 64));
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    bold_ = fw::win32::make_font(L"MS Sans Serif", -11, true);
    center_label(LblCaption, hwnd(), "", 12, 10, 276, 16, bold_.get());
    Bar1 = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 12, 32, 276, 18, hwnd(),
                           nullptr, fw::win32::module_instance(), nullptr);
    // The range 0 to 100 lets SetPosition pass a percentage straight through; the control limits
    // values outside it to the nearest end.
    SendMessageW(Bar1, PBM_SETRANGE32, 0, 100);
}

TFrmProgressBar::~TFrmProgressBar() { destroy(); }

void TFrmProgressBar::SetPosition(int percent) { SendMessageW(Bar1, PBM_SETPOS, static_cast<WPARAM>(percent), 0); }

TFrmTerminate::TFrmTerminate() {
    FormSpec spec;
    spec.class_name = L"TFrmTerminate";
    spec.caption = "Terminate";
    spec.width = 320;
    spec.height = 60;
    spec.border = Border::None;
    spec.position = Position::ScreenCenter;
    create_form(spec);
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    bold_ = fw::win32::make_font(L"MS Sans Serif", -11, true);
    Panel1.create(hwnd(), 0, 0, 320, 60, fw::win32::Panel::Bevel::Raised, 2);
    center_label(LblText, Panel1.hwnd(), "Terminating download process. Please, wait...", 8, 21, 304, 18, bold_.get(),
                 Label::Alignment::Center);
}

TFrmTerminate::~TFrmTerminate() { destroy(); }

// Paints the window and its children before returning, so the notice appears even if the message
// loop does not run for a while.
void TFrmTerminate::on_activate() { RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }

// Keeps references to both counter sources, so they have to outlive the form. The counts read "0"
// until the first timer tick.
TFrmStat::TFrmStat(const shell::DorvStatus& status, const comp::TZYRSck& sck) : status_(status), sck_(sck) {
    FormSpec spec;
    spec.class_name = L"TFrmStat";
    spec.caption = "Statistics";
    spec.width = 320;
    spec.height = 150;
    spec.client_size = true;
    spec.border = Border::ToolWindow;
    spec.position = Position::ScreenCenter;
    create_form(spec);
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    static const char* const captions[] = {"History records received from Kavro:", "Realtime records received from Kavro:",
                                           "Bytes received from Kavro:", "Bytes sent to Kavro:",
                                           "Records received from QuyLink:"};
    // In the same order as captions: LblARRecords stands beside the history caption and
    // LblAHRecords beside the realtime one. TmrStatTimer fills the labels by that pairing, so the
    // two places must change together.
    Label* values[] = {&LblARRecords, &LblAHRecords, &LblARBytes, &LblASBytes, &LblSRecords};
    // The captions' column is as wide as the widest caption in the form's font; the
    // counts' column holds thirteen digits with their separators.
    const int caption_width = std::max(200, fw::win32::widest_text(hwnd(), {captions[0], captions[1], captions[2],
                                                                             captions[3], captions[4]}, true) + 2);
    const int value_width = std::max<int>(100, fw::win32::text_extent(hwnd(), "9,999,999,999,999").cx + 2);
    // Adds a margin of 10 on each side. With the minimum columns, 10 + 200 + 100 + 10 is exactly
    // 320; longer captions or a larger font widen the window instead of cutting the text.
    const int client_width = std::max(320, 10 + caption_width + value_width + 10);
    fw::win32::set_client_size(hwnd(), client_width, 150);
    for (int i = 0; i < 5; ++i) {
        Captions[i].create(hwnd(), captions[i], 10, 10 + i * 20, caption_width, 16);
        values[i]->create_data(hwnd(), "0", client_width - 10 - value_width, 10 + i * 20, value_width, 16,
                               Label::Alignment::Right);
    }
    fw::win32::make_dialog_button(hwnd(), fw::win32::close_button(Button1, "&Close", fw::win32::ModalResult::None),
                                  (client_width - fw::win32::kButtonWidth) / 2, 114);
    Button1.on_click = [this] { Button1Click(); };
}

TFrmStat::~TFrmStat() {
    // Stopping the timer needs the window handle, so it comes before destroy.
    SetTimerEnabled(false);
    destroy();
}

void TFrmStat::SetTimerEnabled(bool enabled) {
    // Repeated calls with the same value do nothing, and so does a call without a window, which
    // leaves timer_on_ as it was.
    if (enabled == timer_on_ || !exists()) return;
    timer_on_ = enabled;
    if (enabled) SetTimer(hwnd(), kStatTimer, 1000, nullptr);
    else KillTimer(hwnd(), kStatTimer);
}

void TFrmStat::TmrStatTimer() {
    // Fetched once per tick, so all five counts are formatted alike.
    const fw::FormatSettings settings = fw::user_format_settings();
    const auto show = [&](Label& label, std::uint64_t value) { label.set_text(shell::CounterText(value, settings)); };
    show(LblARRecords, status_.HistoryRecords());
    show(LblAHRecords, status_.RealtimeRecords());
    show(LblARBytes, sck_.BytesReceived);
    show(LblASBytes, sck_.BytesSent);
    show(LblSRecords, status_.SecondSourceRecords());
}

// The button has no modal result of its own, so this handler closes the form, after stopping the
// updates that a closed window does not need.
void TFrmStat::Button1Click() {
    SetTimerEnabled(false);
    close();
}

LRESULT TFrmStat::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // Only this form's own timer is taken here; other timer messages go on to the base class.
    if (message == WM_TIMER && wparam == kStatTimer) {
        TmrStatTimer();
        return 0;
    }
    return Form::handle_message(message, wparam, lparam);
}

}  // namespace shell::win32
