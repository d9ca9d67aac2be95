// Edit masks come from forms and stored settings. Each input is a mask text, a zero
// byte, then a text to show, type, paste and erase through the mask; every answer must
// stay within the mask's positions.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fw/edit_mask.h"
#include "fw/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view mask_text = input.substr(0, split);
    const std::u16string text =
        split == std::string_view::npos ? std::u16string() : fw::Utf8ToUtf16(input.substr(split + 1));
    const fw::EditMask mask(mask_text, u'.', u'-');
    const std::size_t slots = mask.Size();
    auto check = [&](const std::u16string& edit_text, std::size_t caret) {
        if (edit_text.size() != slots || caret > slots) std::abort();
    };

    std::u16string shown = mask.EditTextOf(text);
    check(shown, 0);
    const std::u16string stored = mask.TextOf(shown);
    if (stored.size() > slots) std::abort();
    check(mask.EditTextOf(stored), 0);
    if (const auto missing = mask.FirstMissing(text); missing && *missing >= slots) std::abort();

    std::size_t caret = 0;
    for (std::size_t i = 0; i < text.size() && i < 256; ++i) {
        const char16_t ch = text[i];
        if (ch == 8 || ch == 127) {
            const auto change = mask.Erase(shown, caret, ch == 127 ? 2 : 0, ch == 8);
            shown = change.text;
            caret = change.caret;
        } else if (const auto change = mask.Type(shown, caret, i % 3 == 0 ? 1 : 0, ch)) {
            shown = change->text;
            caret = change->caret;
        }
        check(shown, caret);
        if (ch == u'\n') caret = 0;
    }
    const auto pasted = mask.Paste(shown, text.size() % (slots + 2), 1, text);
    check(pasted.text, pasted.caret);
    return 0;
}
