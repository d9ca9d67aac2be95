/*
 * Stores the width and visibility of the groups tool window in the registry, limits the width to
 * what the client area can give, and decides from a drop position whether the window docks left or
 * right. Loading starts from the default state and replaces just what it can read, so a missing
 * key or value leaves a default standing.
 */
#include "shell/groups_tool_window.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "shell/toolbar_dock.h"

namespace shell::news {

GroupsToolState LoadGroupsToolState(fw::RegistryStore& registry, std::string_view key) {
    GroupsToolState state;
    auto values = registry.Open(fw::RegistryRoot::CurrentUser, key, false);
    if (!values) return state;
    if (const int width = shell::StoredCount(values->ReadInteger(kGroupsWidthValue)); width > 0) state.width = width;
    if (std::optional<bool> visible = shell::StoredBool(values->ReadInteger(kGroupsVisibleValue)))
        state.visible = *visible;
    else if (std::optional<bool> checked = shell::StoredBool(values->ReadInteger(kGroupsCheckedValue)))
        state.visible = *checked;
    return state;
}

bool SaveGroupsToolState(fw::RegistryStore& registry, std::string_view key, const GroupsToolState& state) {
    auto values = registry.Open(fw::RegistryRoot::CurrentUser, key, true);
    if (!values) return false;
    // The later writes stand left of &&, so they run even after an earlier one failed; the result
    // is true when all three succeed.
    bool written = values->WriteInteger(kGroupsWidthValue, static_cast<std::uint32_t>(std::max(0, state.width)));
    written = values->WriteInteger(kGroupsVisibleValue, state.visible ? 1u : 0u) && written;
    written = values->WriteInteger(kGroupsCheckedValue, state.visible ? 1u : 0u) && written;
    return written;
}

int ClampGroupsWidth(int width, int client_width) noexcept {
    // std::clamp needs an upper bound not below the lower one; in a narrow client area the minimum
    // width wins over the rest.
    const int widest = std::max(kGroupsMinWidth, client_width - kGroupsMinRestWidth);
    return std::clamp(width, kGroupsMinWidth, widest);
}

std::optional<GroupsDock> DockForDrop(const ScreenRect& dragged, const ScreenRect& client, int margin) noexcept {
    if (dragged.bottom <= client.top || dragged.top >= client.bottom) return std::nullopt;
    // Distances as 64-bit numbers: rectangles far off the screen must not overflow.
    const long long to_left = std::llabs(static_cast<long long>(dragged.left) - client.left);
    const long long to_right = std::llabs(static_cast<long long>(dragged.right) - client.right);
    const bool near_left = to_left <= margin, near_right = to_right <= margin;
    // A window about as wide as the client area can be near both edges; the nearer one wins, and a
    // tie goes left.
    if (near_left && (!near_right || to_left <= to_right)) return GroupsDock::Left;
    if (near_right) return GroupsDock::Right;
    return std::nullopt;
}

}  // namespace shell::news
