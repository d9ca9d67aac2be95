/*
 * Keeps a toolbar's place (dock, row and position) in the current user's registry and works out
 * where a dragged band lands. Loading turns stored text and numbers into a ToolbarPlace and falls
 * back to defaults for what it cannot use. Saving writes the same three values back. Clamping and
 * the drop rule are plain arithmetic on the caller's sizes and touch no registry.
 */
#include "shell/toolbar_dock.h"

#include <algorithm>
#include <climits>

namespace shell {

const char* DockName(ToolbarDock dock) noexcept { return dock == ToolbarDock::Bottom ? kBottomDockName : kTopDockName; }

std::optional<ToolbarDock> DockNamed(std::string_view name) noexcept {
    if (name == kTopDockName) return ToolbarDock::Top;
    if (name == kBottomDockName) return ToolbarDock::Bottom;
    return std::nullopt;
}

// A missing value, or one too big for int, counts as 0: 4294967295 gives 0 and not the -1 a bare
// cast would give.
int StoredCount(const std::optional<std::uint32_t>& value) noexcept {
    if (!value || *value > static_cast<std::uint32_t>(INT_MAX)) return 0;
    return static_cast<int>(*value);
}

// Only 0 and 1 are taken as answers; a stored 2 gives nullopt, like a missing value, so the caller
// can apply its own default.
std::optional<bool> StoredBool(const std::optional<std::uint32_t>& value) noexcept {
    if (!value || *value > 1) return std::nullopt;
    return *value == 1;
}

ToolbarPlace LoadToolbarPlace(fw::RegistryStore& registry, std::string_view key) {
    ToolbarPlace place;
    auto values = registry.Open(fw::RegistryRoot::CurrentUser, key, false);
    if (!values) return place;
    const std::optional<std::string> name = values->ReadString(kToolbarDockedToValue);
    const std::optional<ToolbarDock> dock = name ? DockNamed(*name) : std::nullopt;
    // A place in a dock that cannot be used says nothing about a row or a position.
    if (!dock) return place;
    place.dock = *dock;
    place.row = StoredCount(values->ReadInteger(kToolbarDockRowValue));
    place.pos = StoredCount(values->ReadInteger(kToolbarDockPosValue));
    return place;
}

bool SaveToolbarPlace(fw::RegistryStore& registry, std::string_view key, const ToolbarPlace& place) {
    auto values = registry.Open(fw::RegistryRoot::CurrentUser, key, true);
    if (!values) return false;
    bool written = values->WriteString(kToolbarDockedToValue, DockName(place.dock));
    // The write stands left of && so that it still runs after an earlier one failed; the result is
    // true only if all three succeeded.
    written = values->WriteInteger(kToolbarDockRowValue, static_cast<std::uint32_t>(std::max(0, place.row))) && written;
    written = values->WriteInteger(kToolbarDockPosValue, static_cast<std::uint32_t>(std::max(0, place.pos))) && written;
    return written;
}

// The inner max keeps the upper bound from falling below 0, which std::clamp requires. With a dock
// of 800 and a band of 300, position 600 becomes 500; a band of 900 gets 0. A row equal to
// other_rows is allowed.
ToolbarPlace ClampToolbarPlace(ToolbarPlace place, int other_rows, int dock_width, int band_width) noexcept {
    place.row = std::clamp(place.row, 0, std::max(0, other_rows));
    place.pos = std::clamp(place.pos, 0, std::max(0, dock_width - band_width));
    return place;
}

ToolbarDock DockForDrop(ToolbarDock from, int drop_y, int client_height) noexcept {
    if (client_height <= 0) return from;
    if (drop_y < 0) return ToolbarDock::Top;
    if (drop_y >= client_height) return ToolbarDock::Bottom;
    // The middle line itself keeps the band where it was.
    const int twice = drop_y * 2;
    // Comparing the doubled value avoids rounding the middle: at height 101, 50 gives Top (100)
    // and 51 gives Bottom (102); at height 100, 50 keeps the old dock.
    if (twice < client_height) return ToolbarDock::Top;
    if (twice > client_height) return ToolbarDock::Bottom;
    return from;
}

}  // namespace shell
