// A Windows code page through MultiByteToWideChar and WideCharToMultiByte.
#pragma once

#include "fw/code_page.h"

namespace fw::win32 {

class WindowsCodePage final : public CodePage {
public:
    // 0 (CP_ACP) is the system's ANSI code page.
    explicit WindowsCodePage(unsigned code_page);
    std::string ToUtf8(std::string_view bytes) const override;
    std::string FromUtf8(std::string_view utf8, bool* lossy = nullptr) const override;
    unsigned Number() const { return code_page_; }

private:
    unsigned code_page_;
    bool ascii_as_is_;  // the code page's bytes below 0x80 are ASCII's (not so in UTF-7 or EBCDIC)
};

}  // namespace fw::win32
