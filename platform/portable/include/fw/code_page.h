// The 8-bit code pages of what lies outside the program: the files other programs read
// (MetaStock's masters, the item lists, the news archive, the export files), the market
// data server's 8-bit texts and the local feed's packets. Inside the program every text
// is UTF-8; a text is converted once, where it comes in or goes out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fw {

class CodePage {
public:
    virtual ~CodePage() = default;
    // The code page's bytes as UTF-8; a byte that stands for no character becomes U+FFFD.
    virtual std::string ToUtf8(std::string_view bytes) const = 0;
    // The UTF-8 text in the code page. A character the code page lacks becomes its
    // replacement character ('?'), and lossy (when given) is set.
    virtual std::string FromUtf8(std::string_view utf8, bool* lossy = nullptr) const = 0;
};

// Whether every byte of the text is below 0x80: such a text reads the same in UTF-8 and in
// any code page whose first half is ASCII (every Windows ANSI code page), so it is never
// converted.
bool IsAscii(std::string_view text);

// The code page's form of the longest run of whole characters from the start of the
// UTF-8 text that takes at most max_bytes (a field of that many bytes in a file).
std::string FitToCodePage(const CodePage& page, std::string_view utf8, std::size_t max_bytes, bool* lossy = nullptr);
// The longest start of the UTF-8 text, whole characters, whose code-page form takes at
// most max_bytes.
std::string CutForCodePage(const CodePage& page, std::string_view utf8, std::size_t max_bytes);

// Windows-1251 (Cyrillic), from its table.
const CodePage& Windows1251();

// The system's ANSI code page, in which the machine's other programs and the server
// keep their 8-bit texts: Windows' own (CP_ACP) in the Windows build; UTF-8 elsewhere,
// where 8-bit texts are UTF-8 (a malformed sequence becomes U+FFFD).
const CodePage& SystemCodePage();

}  // namespace fw
