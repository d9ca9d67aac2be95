// The font of the news window's body (EdtBody), which its detail windows take too, and its
// stored form "EdtBody.Font": a string "face,size,style,charset" such as
// "Courier New,10,,1" or "Lucida Console,12,BI,0" -- the face name (1 to 31 UTF-16
// units, no control characters; it may hold commas, the other fields being the last
// three), the size in points (1 to 1638), the style as B (bold) and I (italic) in that
// order or empty, and the character set (0 to 255). A value that does not read back
// whole gives the design font, "Courier New" of 10 points.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fw/registry.h"

namespace shell::news {

inline constexpr const char* kBodyFontValue = "EdtBody.Font";
inline constexpr int kBodyFontMinSize = 1, kBodyFontMaxSize = 1638;
inline constexpr int kBodyFontMaxFaceUnits = 31;

struct BodyFont {
    std::string face = "Courier New";
    int size = 10;  // points
    bool bold = false, italic = false;
    int charset = 1;  // the default character set
    bool operator==(const BodyFont&) const = default;
};

std::string BodyFontText(const BodyFont& font);
std::optional<BodyFont> ReadBodyFontText(std::string_view text);

// The font stored under key, or the design font when there is none that reads back.
BodyFont LoadBodyFont(fw::RegistryStore& registry, std::string_view key);
// False when the value cannot be written.
bool SaveBodyFont(fw::RegistryStore& registry, std::string_view key, const BodyFont& font);

}  // namespace shell::news
