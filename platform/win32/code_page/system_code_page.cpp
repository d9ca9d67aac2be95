// The system's ANSI code page through Windows' own conversions.
#include <windows.h>

#include "fw/code_page.h"
#include "fw/text_compare.h"
#include "fw/win32/code_page.h"

namespace fw::win32 {

namespace {

// Windows is asked twice, first without a buffer for the length and then to fill it. An empty text
// returns early because the call treats a size of 0 as an error.
std::wstring wide_of_utf8(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8_of_wide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

WindowsCodePage::WindowsCodePage(unsigned code_page)
    : code_page_(code_page == CP_ACP ? GetACP() : code_page), ascii_as_is_(false) {
    // Both probes run while ascii_as_is_ is still false and so go through Windows. Were it true
    // already, they would return the text untouched and prove nothing.
    std::string ascii;
    // Stops short of 0x7F, which is added afterwards: where char is signed, that is its largest
    // value and a loop including it would not end.
    for (char c = 1; c < 0x7F; ++c) ascii += c;
    ascii += '\x7F';
    ascii_as_is_ = ToUtf8(ascii) == ascii && FromUtf8(ascii) == ascii;
}

std::string WindowsCodePage::ToUtf8(std::string_view bytes) const {
    if (bytes.empty()) return {};
    if (ascii_as_is_ && IsAscii(bytes)) return std::string(bytes);
    const int size = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(code_page_, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(code_page_, 0, bytes.data(), size, wide.data(), n);
    return utf8_of_wide(wide);
}

std::string WindowsCodePage::FromUtf8(std::string_view utf8, bool* lossy) const {
    if (ascii_as_is_ && IsAscii(utf8)) return std::string(utf8);
    const std::wstring wide = wide_of_utf8(utf8);
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    // UTF-8 and UTF-7 take neither flags nor a replacement flag; every other code page is
    // asked not to change a missing letter into a look-alike.
    const bool unicode = code_page_ == CP_UTF8 || code_page_ == CP_UTF7;
    const DWORD flags = unicode ? 0 : WC_NO_BEST_FIT_CHARS;
    // Stays FALSE for UTF-8 and UTF-7, which are given no flag to set, so lossy is not raised for
    // them.
    BOOL replaced = FALSE;
    BOOL* replaced_flag = unicode ? nullptr : &replaced;
    const int n = WideCharToMultiByte(code_page_, flags, wide.data(), size, nullptr, 0, nullptr, replaced_flag);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(code_page_, flags, wide.data(), size, out.data(), n, nullptr, replaced_flag);
    // Only ever raised, never cleared: a caller can collect it over several calls but must set it
    // to false first.
    if (replaced && lossy != nullptr) *lossy = true;
    return out;
}

}  // namespace fw::win32

namespace fw {

// Built on the first call and kept, so the code page is looked up and probed once.
const CodePage& SystemCodePage() {
    static const win32::WindowsCodePage page(CP_ACP);
    return page;
}

}  // namespace fw

namespace fw {

// Orders by the user's locale, not by bytes, and maps the CSTR_ results to -1, 0 and 1.
int CompareLocaleText(std::string_view a, std::string_view b, bool ignore_case) {
    const std::wstring wa = win32::wide_of_utf8(a), wb = win32::wide_of_utf8(b);
    const int r = CompareStringW(LOCALE_USER_DEFAULT, ignore_case ? NORM_IGNORECASE : 0, wa.c_str(), int(wa.size()),
                                 wb.c_str(), int(wb.size()));
    return r == CSTR_LESS_THAN ? -1 : r == CSTR_GREATER_THAN ? 1 : 0;
}

}  // namespace fw
