/*
 * Parses an input mask into one slot per character position and applies it to edit text, which has
 * a literal or an input character, or blank_ for an empty input, at each slot. The constructor
 * fills slots_ and the options; the other methods are const and work on text handed in. Editing
 * calls first run the text through normalised, then clear the selection and place characters
 * through type_into, where Accept decides what fits. EditTextOf and TextOf convert between the
 * stored form and the edit form.
 */
#include "fw/edit_mask.h"

#include <algorithm>

#include "fw/utf16.h"

namespace fw {

namespace {

bool is_digit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// Letters of the scripts a trader's names use: ASCII, Latin-1 and the Latin extensions,
// Greek and Cyrillic (not the multiplication and division signs of Latin-1).
bool is_letter(char16_t ch) {
    if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) return true;
    if (ch >= 0xC0 && ch <= 0x24F) return ch != 0xD7 && ch != 0xF7;
    return (ch >= 0x386 && ch <= 0x3FF) || (ch >= 0x400 && ch <= 0x52F);
}

char16_t to_upper(char16_t ch) {
    if (ch >= u'a' && ch <= u'z') return static_cast<char16_t>(ch - 32);
    // U+00FF is left out because its capital lies at U+0178, not 32 below. Letters outside these
    // three ranges, Greek among them, come back unchanged.
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return static_cast<char16_t>(ch - 32);
    if (ch >= 0x430 && ch <= 0x44F) return static_cast<char16_t>(ch - 32);
    return ch;
}

char16_t to_lower(char16_t ch) {
    if (ch >= u'A' && ch <= u'Z') return static_cast<char16_t>(ch + 32);
    if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7) return static_cast<char16_t>(ch + 32);
    if (ch >= 0x410 && ch <= 0x42F) return static_cast<char16_t>(ch + 32);
    return ch;
}

// A slot holds one UTF-16 unit, so half of a surrogate pair must not get into one; Accept refuses
// both halves.
bool is_surrogate(char16_t ch) { return ch >= 0xD800 && ch <= 0xDFFF; }

}  // namespace

EditMask::EditMask(std::string_view mask_text, char16_t time_separator, char16_t date_separator) {
    const std::u16string text = Utf8ToUtf16(mask_text);
    // The mask part ends at the first ';' that no '\' makes a literal.
    std::size_t end = 0;
    while (end < text.size() && text[end] != u';') end += text[end] == u'\\' ? 2 : 1;
    // A mask ending in a lone '\' makes the scan step one past the end, so the result is brought
    // back to the text's size.
    end = std::min(end, text.size());
    masked_ = end > 0;
    if (end < text.size()) {
        const std::u16string_view rest = std::u16string_view(text).substr(end + 1);
        const std::size_t next = rest.find(u';');
        const std::u16string_view save = rest.substr(0, next);
        // Only a leading '0' turns the saving of literals off; an empty field leaves it on. In
        // "00;;*" the save field is empty, so literals are saved, and blank_ becomes '*'.
        save_literals_ = save.empty() || save.front() != u'0';
        if (next != std::u16string_view::npos && next + 1 < rest.size()) blank_ = rest[next + 1];
    }

    // The case in force is copied into each input slot as it is made, so '>' and '<' affect only
    // the slots after them.
    MaskSlot::Case letter_case = MaskSlot::Case::AsTyped;
    auto input = [&](MaskSlot::Kind kind, bool required) {
        MaskSlot slot;
        slot.kind = kind;
        slot.required = required;
        slot.letter_case = letter_case;
        slots_.push_back(slot);
    };
    auto literal = [&](char16_t ch) {
        MaskSlot slot;
        slot.literal = ch;
        slots_.push_back(slot);
    };
    for (std::size_t i = 0; i < end; ++i) {
        const char16_t ch = text[i];
        switch (ch) {
            case u'!': leading_blanks_ = true; break;
            case u'>':
            case u'<':
                // "<>" and "><" both end case conversion, and the second character is skipped so
                // that it does not start a new one. In ">LL<>L" the first two letters become
                // capitals and the third stays as typed.
                if (i + 1 < end && text[i + 1] == (ch == u'>' ? u'<' : u'>')) {
                    letter_case = MaskSlot::Case::AsTyped;
                    ++i;
                } else {
                    letter_case = ch == u'>' ? MaskSlot::Case::Upper : MaskSlot::Case::Lower;
                }
                break;
            case u'\\':
                // The character after '\' becomes a literal whatever it means elsewhere: "\0"
                // shows a fixed 0. A '\' at the very end adds no slot.
                if (i + 1 < end) literal(text[++i]);
                break;
            case u'L': input(MaskSlot::Kind::Letter, true); break;
            case u'l': input(MaskSlot::Kind::Letter, false); break;
            case u'A': input(MaskSlot::Kind::AlphaNumeric, true); break;
            case u'a': input(MaskSlot::Kind::AlphaNumeric, false); break;
            case u'C': input(MaskSlot::Kind::Any, true); break;
            case u'c': input(MaskSlot::Kind::Any, false); break;
            case u'0': input(MaskSlot::Kind::Digit, true); break;
            case u'9': input(MaskSlot::Kind::Digit, false); break;
            case u'#': input(MaskSlot::Kind::DigitOrSign, false); break;
            case u':': literal(time_separator); break;
            case u'/': literal(date_separator); break;
            case u'_': literal(u' '); break;
            default: literal(ch); break;
        }
    }
}

std::optional<char16_t> EditMask::Accept(std::size_t position, char16_t ch) const {
    // The position test must come before slots_ is indexed, because NextInput may hand over
    // slots_.size() when no input is left.
    if (!is_input(position) || ch < 32 || is_surrogate(ch)) return std::nullopt;
    const MaskSlot& slot = slots_[position];
    // A space empties an optional position.
    if (ch == u' ' && slot.kind != MaskSlot::Kind::Any) {
        // In a required slot a space is refused rather than taken as empty; for the kind Any it is
        // an ordinary character and never gets here.
        if (slot.required) return std::nullopt;
        return blank_;
    }
    bool ok = false;
    switch (slot.kind) {
        case MaskSlot::Kind::Letter: ok = is_letter(ch); break;
        case MaskSlot::Kind::AlphaNumeric: ok = is_letter(ch) || is_digit(ch); break;
        case MaskSlot::Kind::Any: ok = true; break;
        case MaskSlot::Kind::Digit: ok = is_digit(ch); break;
        case MaskSlot::Kind::DigitOrSign: ok = is_digit(ch) || ch == u'+' || ch == u'-'; break;
        case MaskSlot::Kind::Literal: ok = false; break;
    }
    if (!ok) return std::nullopt;
    switch (slot.letter_case) {
        case MaskSlot::Case::Upper: return to_upper(ch);
        case MaskSlot::Case::Lower: return to_lower(ch);
        case MaskSlot::Case::AsTyped: break;
    }
    return ch;
}

std::u16string EditMask::normalised(std::u16string_view edit_text) const {
    // Starting from blanks gives the result exactly one character per slot, whatever the length of
    // the input. With the mask "00/00", '/' as date separator and '_' as blank, "1x" becomes
    // "1_/__": the x is refused and the literal is put back.
    std::u16string out(slots_.size(), blank_);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!is_input(i)) out[i] = slots_[i].literal;
        else if (i < edit_text.size() && (edit_text[i] == blank_ || Accept(i, edit_text[i])))
            out[i] = edit_text[i] == blank_ ? blank_ : *Accept(i, edit_text[i]);
    }
    return out;
}

std::u16string EditMask::EditTextOf(std::u16string_view stored) const {
    std::u16string out = normalised(u"");
    auto place = [&](std::size_t position, char16_t ch) {
        if (ch == u' ' && slots_[position].kind != MaskSlot::Kind::Any) return;  // an empty position
        if (const auto accepted = Accept(position, ch)) out[position] = *accepted;
    };
    if (save_literals_) {
        // Position by position: the stored text holds the literals too.
        for (std::size_t i = 0; i < slots_.size() && i < stored.size(); ++i)
            if (is_input(i)) place(i, stored[i]);
        return out;
    }
    std::vector<std::size_t> inputs;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (is_input(i)) inputs.push_back(i);
    const std::size_t n = std::min(inputs.size(), stored.size());
    // With '!' a short text fills the last positions, otherwise the first.
    const std::size_t first_input = leading_blanks_ ? inputs.size() - n : 0;
    // A text that is too long loses its start with '!' and its end without. For three optional
    // digits, "12" gives "_12" with '!' and "12_" without; "1234" gives "234" and "123".
    const std::size_t first_char = leading_blanks_ ? stored.size() - n : 0;
    for (std::size_t k = 0; k < n; ++k) place(inputs[first_input + k], stored[first_char + k]);
    return out;
}

std::u16string EditMask::TextOf(std::u16string_view edit_text) const {
    const std::u16string text = normalised(edit_text);
    if (save_literals_) {
        std::u16string out = text;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (is_input(i) && out[i] == blank_) out[i] = u' ';
        return out;
    }
    std::u16string inputs;
    std::vector<bool> empty;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (is_input(i)) {
            inputs.push_back(text[i]);
            empty.push_back(text[i] == blank_);
        }
    // Blanks are trimmed only on the side where EditTextOf leaves them, so a short text survives
    // the round trip. Blanks further in become spaces to keep the later characters in place: "1_3"
    // is stored as "1 3".
    std::size_t from = 0, to = inputs.size();
    if (leading_blanks_) {
        while (from < to && empty[from]) ++from;
    } else {
        while (to > from && empty[to - 1]) --to;
    }
    std::u16string out;
    for (std::size_t k = from; k < to; ++k) out.push_back(empty[k] ? u' ' : inputs[k]);
    return out;
}

std::optional<std::size_t> EditMask::FirstMissing(std::u16string_view edit_text) const {
    // Normalising first means that a character its slot does not accept also counts as missing.
    const std::u16string text = normalised(edit_text);
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (is_input(i) && slots_[i].required && text[i] == blank_) return i;
    return std::nullopt;
}

// Returns position itself when that is an input, and slots_.size() when none follows, so callers
// must check before indexing.
std::size_t EditMask::NextInput(std::size_t position) const {
    while (position < slots_.size() && !is_input(position)) ++position;
    return std::min(position, slots_.size());
}

std::optional<std::size_t> EditMask::PreviousInput(std::size_t position) const {
    // The search starts below position, so an input at position itself is not found; a position
    // past the end is treated as the end.
    position = std::min(position, slots_.size());
    while (position > 0) {
        --position;
        if (is_input(position)) return position;
    }
    return std::nullopt;
}

void EditMask::clear_range(std::u16string& text, std::size_t start, std::size_t length) const {
    // Capping length before the addition keeps a huge value, used for "to the end", from
    // overflowing the sum.
    const std::size_t end = std::min(text.size(), start + std::min(length, text.size()));
    for (std::size_t i = start; i < end; ++i)
        if (is_input(i)) text[i] = blank_;
}

bool EditMask::type_into(Change& change, char16_t ch) const {
    const std::size_t at = change.caret;
    // Typing the literal under the caret steps over it. In "00/00" with the caret at 2, '/' moves
    // it to 3, while '5' is stored at 3 and moves it to 4.
    if (at < slots_.size() && !is_input(at) && slots_[at].literal == ch) {
        change.caret = NextInput(at + 1);
        return true;
    }
    const std::size_t position = NextInput(at);
    const auto accepted = Accept(position, ch);
    // A refused character leaves both text and caret as they were, which lets Paste carry on with
    // the next one.
    if (!accepted) return false;
    change.text[position] = *accepted;
    change.caret = NextInput(position + 1);
    return true;
}

std::optional<EditMask::Change> EditMask::Type(std::u16string_view edit_text, std::size_t start, std::size_t length,
                                               char16_t ch) const {
    Change change{normalised(edit_text), std::min(start, slots_.size())};
    clear_range(change.text, change.caret, length);
    // On refusal the cleared selection is dropped with the working copy, so a wrong key does not
    // delete what was selected.
    if (!type_into(change, ch)) return std::nullopt;
    return change;
}

EditMask::Change EditMask::Erase(std::u16string_view edit_text, std::size_t start, std::size_t length,
                                 bool backward) const {
    Change change{normalised(edit_text), std::min(start, slots_.size())};
    if (length > 0) {
        clear_range(change.text, change.caret, length);
        return change;
    }
    if (backward) {
        // Literals are passed over: in "00/00" with the caret at 3, the digit at 1 is cleared and
        // the caret moves there.
        if (const auto position = PreviousInput(change.caret)) {
            change.text[*position] = blank_;
            change.caret = *position;
        }
    } else if (const std::size_t position = NextInput(change.caret); position < slots_.size()) {
        // Erasing forward leaves the caret where it was, even when the cleared input lies behind a
        // literal.
        change.text[position] = blank_;
    }
    return change;
}

EditMask::Change EditMask::Paste(std::u16string_view edit_text, std::size_t start, std::size_t length,
                                 std::u16string_view pasted) const {
    Change change{normalised(edit_text), std::min(start, slots_.size())};
    clear_range(change.text, change.caret, length);
    for (const char16_t ch : pasted) {
        if (change.caret >= slots_.size()) break;
        // The result is ignored, so characters that do not fit are skipped. Pasting "12/34" into
        // an empty "00/00" puts the caret at 3 after the 2; the '/' is refused there, and 3 and 4
        // fill the rest.
        type_into(change, ch);
    }
    return change;
}

}  // namespace fw
