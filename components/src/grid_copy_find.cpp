/*
 * Builds the text for copying grid records and searches a data set for a text. Both read the
 * fields of the current record by name, so they move the set's cursor through the records.
 * Searches that ignore case compare both sides after search_upper, which decodes UTF-8, maps each
 * character to one capital and encodes it again.
 */
#include "components/grid_copy_find.h"

#include <algorithm>
#include <cstdint>

#include "fw/utf16.h"

namespace comp {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns 0 length for a byte that does not
// start a well-formed sequence.
size_t decode(std::string_view text, size_t i, char32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so none of
    // them is a lead byte.
    const size_t len = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || i + len > text.size()) return 0;
    // The mask keeps the payload bits of the lead byte. For C3 A9 that is 3, and 3 << 6 | 0x29
    // gives U+00E9.
    cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are no UTF-8.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

char32_t upper(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // F7 is the division sign, which has no capital.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;   // Latin-1
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {                                // Latin Extended-A
        // In these two runs the capitals have odd codes, so 0x13A becomes 0x139; in the rest of
        // the block they are even and 0x101 becomes 0x100.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    // Both small sigmas must give the same capital; subtracting 32 here would give 0x3A2, which is
    // no letter.
    if (c == 0x3C2) return 0x3A3;                                 // Greek (final sigma)
    if (c >= 0x3B1 && c <= 0x3C9) return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;                  // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x4FF)) && c % 2 == 1)
        return c - 1;
    return c;
}

// A name the set does not have reads as empty text, so the copied line keeps its column.
std::string field_text(const fw::DataSet& set, const std::string& name) {
    const fw::Field* field = set.FindField(name);
    return field ? field->AsString() : std::string();
}

void add_record_line(const fw::DataSet& set, const std::vector<GridColumnText>& columns, std::string& out) {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out += '\t';
        out += field_text(set, columns[i].field_name);
    }
    out += '\r';
}

}  // namespace

std::string search_upper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t len = decode(text, i, cp);
        // A byte that is not valid UTF-8 is copied unchanged and the scan goes on with the next
        // one, so broken text can still be matched.
        if (len == 0) {
            out += text[i++];
            continue;
        }
        fw::AppendUtf8(out, upper(cp));
        i += len;
    }
    return out;
}

bool text_matches(std::string_view field_text, const SearchOptions& options) {
    // Every text holds the empty one: an empty search matches only empty fields, and only
    // as an entire field.
    if (options.text.empty()) return options.entire_field && field_text.empty();
    if (options.case_sensitive) {
        return options.entire_field ? field_text == options.text : field_text.find(options.text) != std::string_view::npos;
    }
    const std::string have = search_upper(field_text), want = search_upper(options.text);
    return options.entire_field ? have == want : have.find(want) != std::string::npos;
}

// A null selection copies all records, while an empty one gives only the title line. Titles and
// values are separated by tabs, and each line ends with a carriage return.
std::string grid_copy_text(fw::DataSet& set, const std::vector<GridColumnText>& columns,
                           const std::vector<fw::Bookmark>* selection) {
    if (!set.Active()) return {};
    std::string out;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out += '\t';
        out += columns[i].title;
    }
    out += '\r';
    if (selection) {
        // The selected records in the set's order.
        std::vector<std::pair<int, fw::Bookmark>> selected;
        for (const fw::Bookmark& b : *selection) {
            const int position = set.BookmarkPosition(b);
            // A negative position marks a bookmark that is left out of the copy.
            if (position >= 0) selected.emplace_back(position, b);
        }
        std::sort(selected.begin(), selected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : selected) {
            set.GotoBookmark(entry.second);
            add_record_line(set, columns, out);
        }
        // After copying a selection, the cursor stays on its first record in set order; the full
        // copy below goes back to where it was.
        if (!selected.empty()) set.GotoBookmark(selected.front().second);
        return out;
    }
    const fw::Bookmark was = set.GetBookmark();
    {
        fw::ControlsDisabledScope disabled(set);
        try {
            for (set.First(); !set.Eof(); set.Next()) add_record_line(set, columns, out);
        } catch (...) {
            if (was) set.GotoBookmark(was);
            throw;
        }
        if (was) set.GotoBookmark(was);
    }
    return out;
}

// Returns the index in field_names of the first matching field and leaves the cursor on its
// record. The search runs from the current record, or the one after it with next, to the end
// without wrapping round. A further match in the same record is not found by next, as it moves on
// first.
std::optional<size_t> find_in_data_set(fw::DataSet& set, const std::vector<std::string>& field_names,
                                       const SearchOptions& options, bool next) {
    if (!set.Active()) return std::nullopt;
    fw::ControlsDisabledScope disabled(set);
    const fw::Bookmark was = set.GetBookmark();
    try {
        if (next) set.Next();
        for (; !set.Eof(); set.Next()) {
            for (size_t c = 0; c < field_names.size(); ++c)
                if (text_matches(field_text(set, field_names[c]), options)) return c;
        }
    } catch (...) {
        if (was) set.GotoBookmark(was);
        throw;
    }
    // Without a match the cursor returns to its starting record, while the controls are still
    // disabled.
    if (was) set.GotoBookmark(was);
    return std::nullopt;
}

std::string search_not_found_text(std::string_view search_text) {
    return "Search string \"" + std::string(search_text) + "\" not found.";
}

}  // namespace comp
