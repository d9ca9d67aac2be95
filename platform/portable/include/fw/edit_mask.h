// Edit masks of the masked edits: a mask text "mask;save;blank" says which character
// each position of an edit takes, which positions are fixed literals, whether the text
// an edit hands out keeps those literals, and which character shows an empty position.
//
// The mask part, one position per character unless noted:
//   L  a letter, required          l  a letter, optional
//   A  a letter or digit, required a  a letter or digit, optional
//   C  any character, required     c  any character, optional
//   0  a digit, required           9  a digit, optional
//   #  a digit, '+' or '-', optional
//   :  the locale's time separator /  the locale's date separator
//   _  a blank (a literal space)   \x the character x as a literal
//   any other character: itself, as a literal
// and, taking no position:
//   >  letters that follow become upper case     <  ... lower case
//   <> (together) letters keep the case typed     !  the stored text loses leading
//      blanks instead of trailing ones (optional characters are missed at the front)
// The save part: "0" drops the literals from the text handed out, anything else (or
// none) keeps them. The blank part: its first character shows an empty position ('_'
// when there is none). A ';' inside the mask part is written "\;".
//
// Texts are UTF-16, one position per code unit, as the edit windows hold them. Every
// mask text is usable: a lone '\' at the end, empty or overlong parts are read as above.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct MaskSlot {
    enum class Kind : unsigned char { Literal, Letter, AlphaNumeric, Any, Digit, DigitOrSign };
    enum class Case : unsigned char { AsTyped, Upper, Lower };
    Kind kind = Kind::Literal;
    bool required = false;
    Case letter_case = Case::AsTyped;
    char16_t literal = 0;  // the character of a literal position
};

class EditMask {
public:
    // No mask: a plain edit.
    EditMask() = default;
    // time_separator and date_separator are what ':' and '/' stand for.
    explicit EditMask(std::string_view mask_text, char16_t time_separator = u':', char16_t date_separator = u'/');

    // A mask part was given (an empty mask part leaves the edit plain).
    bool IsMasked() const noexcept { return masked_; }
    const std::vector<MaskSlot>& Slots() const noexcept { return slots_; }
    std::size_t Size() const noexcept { return slots_.size(); }
    bool SaveLiterals() const noexcept { return save_literals_; }
    char16_t Blank() const noexcept { return blank_; }
    bool LeadingBlanks() const noexcept { return leading_blanks_; }

    // The character an input position keeps for ch typed there (its case applied), or
    // none when the position refuses ch (and at literal positions).
    std::optional<char16_t> Accept(std::size_t position, char16_t ch) const;

    // The edit text that shows a stored text (see TextOf): literals in place, empty
    // positions as the blank character, characters a position refuses left empty.
    std::u16string EditTextOf(std::u16string_view stored) const;
    // The stored text of an edit text: with the literals when the mask saves them (empty
    // positions as spaces), otherwise the input positions alone with the empty ones at
    // the end (or, with '!', at the front) removed and those between as spaces.
    std::u16string TextOf(std::u16string_view edit_text) const;
    // The first required position left empty, or none when the text is complete.
    std::optional<std::size_t> FirstMissing(std::u16string_view edit_text) const;

    // The first input position at or after position (Size() when none), and the last
    // one before it (none when none).
    std::size_t NextInput(std::size_t position) const;
    std::optional<std::size_t> PreviousInput(std::size_t position) const;

    // Editing an edit text: the selection [start, start + length) and what it becomes.
    struct Change {
        std::u16string text;
        std::size_t caret = 0;
    };
    // A typed character replaces the selection's input characters (they become empty)
    // and goes into the next input position; typing a literal's own character steps
    // over it. None: refused, nothing changes.
    std::optional<Change> Type(std::u16string_view edit_text, std::size_t start, std::size_t length,
                               char16_t ch) const;
    // Backspace (backward) and Delete: the selection's input characters, or else the
    // input character before (backward) or at the caret, become empty.
    Change Erase(std::u16string_view edit_text, std::size_t start, std::size_t length, bool backward) const;
    // Pasted text: typed character by character; characters refused are left out.
    Change Paste(std::u16string_view edit_text, std::size_t start, std::size_t length,
                 std::u16string_view pasted) const;

private:
    bool is_input(std::size_t position) const {
        return position < slots_.size() && slots_[position].kind != MaskSlot::Kind::Literal;
    }
    // The edit text made exactly as long as the mask, literals in place.
    std::u16string normalised(std::u16string_view edit_text) const;
    void clear_range(std::u16string& text, std::size_t start, std::size_t length) const;
    // Types ch at change's caret; false when refused (change is then as it was).
    bool type_into(Change& change, char16_t ch) const;

    std::vector<MaskSlot> slots_;
    bool masked_ = false;
    bool save_literals_ = true;
    bool leading_blanks_ = false;
    char16_t blank_ = u'_';
};

}  // namespace fw
