// The news window's groups tool window (ToolWindowTree, caption "Groups"): where it docks
// when the user lets it go, and what of it is kept from run to run beside the news
// window's other settings: "ToolWindowTree.Width" (its width in pixels while docked),
// "ToolWindowTree.Visible" and "ItmGroups.Checked" (the "Tool&bars" > "&Groups" mark,
// which always says whether the tool window is shown), booleans as 0 and 1.
//
// Main thread only; nothing here keeps state.
#pragma once

#include <optional>
#include <string_view>

#include "fw/registry.h"

namespace shell::news {

enum class GroupsDock { Left, Right };

inline constexpr const char* kGroupsWidthValue = "ToolWindowTree.Width";
inline constexpr const char* kGroupsVisibleValue = "ToolWindowTree.Visible";
inline constexpr const char* kGroupsCheckedValue = "ItmGroups.Checked";

inline constexpr int kGroupsDesignWidth = 150;
inline constexpr int kGroupsMinWidth = 40;
// What a docked tool window leaves to the titles and the body beside it, at the least.
inline constexpr int kGroupsMinRestWidth = 120;

struct GroupsToolState {
    int width = kGroupsDesignWidth;
    bool visible = true;
    bool operator==(const GroupsToolState&) const = default;
};

// The state stored under key, or the design state (shown, 150 pixels) for what is missing
// or cannot be used. A boolean is 0 or 1; another number or a text is unusable. The
// visibility is read from "ToolWindowTree.Visible", else from "ItmGroups.Checked". A
// width of 0 or stored negative (above 2^31 as the registry holds it) is unusable; others
// are not clamped here (ClampGroupsWidth).
GroupsToolState LoadGroupsToolState(fw::RegistryStore& registry, std::string_view key);
// Writes the three values under key (created when missing); false when it cannot be written.
bool SaveGroupsToolState(fw::RegistryStore& registry, std::string_view key, const GroupsToolState& state);

// The width a docked tool window takes in a news window client_width wide: at least
// kGroupsMinWidth, and leaving kGroupsMinRestWidth beside it where the window allows.
int ClampGroupsWidth(int width, int client_width) noexcept;

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Where a tool window dragged to `dragged` (screen coordinates) lands over the news
// window's client area `client` (screen coordinates): docked left when its left edge is
// within margin of the client's left edge, docked right when its right edge is within
// margin of the client's right edge (the nearer one when both are), floating (nullopt)
// otherwise, and when it does not overlap the client area from top to bottom at all.
std::optional<GroupsDock> DockForDrop(const ScreenRect& dragged, const ScreenRect& client, int margin) noexcept;

}  // namespace shell::news
