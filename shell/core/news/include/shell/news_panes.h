// What of the news window's body pane and titles grid is kept from run to run beside its
// other settings: "PnlBody.Height" (the body pane's height in pixels, the strip
// included), "ItpWordWrap.Checked" and "EdtBody.WordWrap" (the body's "Word wrap" mark,
// which always says whether the body wraps; booleans as 0 and 1) and "GrdTitles.Widths"
// (the titles grid's column widths in pixels, in column order, as decimal numbers joined
// by commas: "100,250,100,50").
//
// Main thread only; nothing here keeps state.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "fw/registry.h"

namespace shell::news {

inline constexpr const char* kBodyHeightValue = "PnlBody.Height";
inline constexpr const char* kWordWrapCheckedValue = "ItpWordWrap.Checked";
inline constexpr const char* kBodyWordWrapValue = "EdtBody.WordWrap";
inline constexpr const char* kTitlesWidthsValue = "GrdTitles.Widths";

inline constexpr int kBodyDesignHeight = 176;
inline constexpr int kBodyMinHeight = 30;
// What the body pane leaves to the titles grid above it, at the least.
inline constexpr int kTitlesMinHeight = 60;

// Date, Title, Main key, Size.
inline constexpr std::size_t kTitlesColumns = 4;
using TitlesWidths = std::array<int, kTitlesColumns>;
inline constexpr TitlesWidths kTitlesDesignWidths = {100, 250, 100, 50};
inline constexpr int kTitlesMinColumnWidth = 8, kTitlesMaxColumnWidth = 4000;

struct NewsPanesState {
    int body_height = kBodyDesignHeight;
    bool word_wrap = false;
    TitlesWidths widths = kTitlesDesignWidths;
    bool operator==(const NewsPanesState&) const = default;
};

// The widths text as stored.
std::string TitlesWidthsText(const TitlesWidths& widths);
// The widths of a stored text: nullopt unless it holds exactly kTitlesColumns decimal
// numbers; each is brought within kTitlesMinColumnWidth..kTitlesMaxColumnWidth.
std::optional<TitlesWidths> ReadTitlesWidthsText(std::string_view text);

// The state stored under key, the design state (176 pixels, no wrap, the design widths)
// for what is missing or cannot be used. The wrap is read from "ItpWordWrap.Checked",
// else from "EdtBody.WordWrap"; a height of 0 or stored negative is unusable, others are
// not clamped here (ClampBodyHeight).
NewsPanesState LoadNewsPanesState(fw::RegistryStore& registry, std::string_view key);
// Writes the four values under key (created when missing); false when it cannot be written.
bool SaveNewsPanesState(fw::RegistryStore& registry, std::string_view key, const NewsPanesState& state);

// The height the body pane takes in a news window client_height high: at least
// kBodyMinHeight, and leaving kTitlesMinHeight (and the splitter) above it where the
// window allows.
int ClampBodyHeight(int height, int client_height, int splitter_height) noexcept;

}  // namespace shell::news
