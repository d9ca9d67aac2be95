// The stored font of the news window's body: any text either is refused or reads back
// into a font whose own text form reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/body_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<shell::news::BodyFont> font = shell::news::ReadBodyFontText(text);
    if (!font) return 0;
    if (font->size < shell::news::kBodyFontMinSize || font->size > shell::news::kBodyFontMaxSize) std::abort();
    if (font->charset < 0 || font->charset > 255 || font->face.empty()) std::abort();
    if (shell::news::ReadBodyFontText(shell::news::BodyFontText(*font)) != font) std::abort();
    return 0;
}
