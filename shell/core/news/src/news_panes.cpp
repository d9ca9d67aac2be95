/*
 * Keeps the layout of the news panes in the registry: the body height, the word wrap and the
 * widths of the title columns. Loading starts from the default state and replaces a value only
 * when its stored form can be used, so one damaged value does not spoil the others. The widths
 * travel as one comma-separated text, which is taken whole or not at all.
 */
#include "shell/news_panes.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "shell/toolbar_dock.h"

namespace shell::news {

std::string TitlesWidthsText(const TitlesWidths& widths) {
    std::string text;
    for (const int width : widths) {
        if (!text.empty()) text += ',';
        text += std::to_string(width);
    }
    return text;
}

std::optional<TitlesWidths> ReadTitlesWidthsText(std::string_view text) {
    TitlesWidths widths{};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i > 0) {
            if (at == end || *at != ',') return std::nullopt;
            ++at;
        }
        // Digits only: no sign, no blanks; a number too large for an int is the widest.
        if (at == end || *at < '0' || *at > '9') return std::nullopt;
        long long value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        // On overflow from_chars leaves value untouched, so the widest width is set here and the
        // rest of the digits are skipped to reach the comma.
        if (error == std::errc::result_out_of_range) {
            value = kTitlesMaxColumnWidth;
            at = std::find_if(at, end, [](char c) { return c < '0' || c > '9'; });
        } else {
            at = next;
        }
        // The clamp comes before the cast: 3000000000 fits a long long but not an int, and becomes
        // the widest width.
        widths[i] = static_cast<int>(std::clamp<long long>(value, kTitlesMinColumnWidth, kTitlesMaxColumnWidth));
    }
    // Text left after the last width, such as one more ",80", refuses the whole list.
    if (at != end) return std::nullopt;
    return widths;
}

NewsPanesState LoadNewsPanesState(fw::RegistryStore& registry, std::string_view key) {
    NewsPanesState state;
    auto values = registry.Open(fw::RegistryRoot::CurrentUser, key, false);
    if (!values) return state;
    if (const int height = shell::StoredCount(values->ReadInteger(kBodyHeightValue)); height > 0)
        state.body_height = height;
    // The checked mark wins; the body's own wrap value is consulted only when the mark does not
    // read as a boolean.
    if (std::optional<bool> checked = shell::StoredBool(values->ReadInteger(kWordWrapCheckedValue)))
        state.word_wrap = *checked;
    else if (std::optional<bool> wrap = shell::StoredBool(values->ReadInteger(kBodyWordWrapValue)))
        state.word_wrap = *wrap;
    if (std::optional<std::string> text = values->ReadString(kTitlesWidthsValue))
        if (std::optional<TitlesWidths> widths = ReadTitlesWidthsText(*text)) state.widths = *widths;
    return state;
}

bool SaveNewsPanesState(fw::RegistryStore& registry, std::string_view key, const NewsPanesState& state) {
    auto values = registry.Open(fw::RegistryRoot::CurrentUser, key, true);
    if (!values) return false;
    // A negative height is stored as 0 instead of turning into a huge unsigned number.
    bool written = values->WriteInteger(kBodyHeightValue, static_cast<std::uint32_t>(std::max(0, state.body_height)));
    // Each call stands before "&& written", so a failed write does not stop the later ones but
    // still makes the result false.
    written = values->WriteInteger(kWordWrapCheckedValue, state.word_wrap ? 1u : 0u) && written;
    written = values->WriteInteger(kBodyWordWrapValue, state.word_wrap ? 1u : 0u) && written;
    written = values->WriteString(kTitlesWidthsValue, TitlesWidthsText(state.widths)) && written;
    return written;
}

int ClampBodyHeight(int height, int client_height, int splitter_height) noexcept {
    // The outer max keeps the upper limit from falling below the lower one, which std::clamp
    // requires. In a window too low for both panes the body keeps its least height.
    const int highest = std::max(kBodyMinHeight, client_height - splitter_height - kTitlesMinHeight);
    return std::clamp(height, kBodyMinHeight, highest);
}

}  // namespace shell::news
