// Where the main window's tool bar (Toolbar971) docks, and how its place is kept from run
// to run beside the window's placement: the values "Toolbar971.DockedTo" (the dock's
// name), "Toolbar971.DockRow" (the band's row in that dock, from 0) and
// "Toolbar971.DockPos" (pixels from the dock's start to the band's left edge).
//
// The tool bar docks at the top (Dock971) or at the bottom (Dock973) of the main window;
// the right and left docks (Dock972, Dock974) take no tool bar. A stored place is trusted
// only as far as it names one of those two docks; rows and positions are clamped to the
// dock as it stands when the place is applied.
//
// Main thread only; nothing here keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fw/registry.h"

namespace shell {

enum class ToolbarDock { Top, Bottom };

inline constexpr const char* kTopDockName = "Dock971";
inline constexpr const char* kBottomDockName = "Dock973";
inline constexpr const char* kToolbarDockedToValue = "Toolbar971.DockedTo";
inline constexpr const char* kToolbarDockRowValue = "Toolbar971.DockRow";
inline constexpr const char* kToolbarDockPosValue = "Toolbar971.DockPos";

// A count or a size stored as a 32-bit number: 0 when missing or stored negative (above
// 2^31 as the registry holds it). The form storages of the shell's windows read theirs so.
int StoredCount(const std::optional<std::uint32_t>& value) noexcept;
// A boolean stored as 0 or 1; nullopt when missing or any other number.
std::optional<bool> StoredBool(const std::optional<std::uint32_t>& value) noexcept;

const char* DockName(ToolbarDock dock) noexcept;
// The dock of that name; nullopt for any other text (the right and left docks included).
std::optional<ToolbarDock> DockNamed(std::string_view name) noexcept;

struct ToolbarPlace {
    ToolbarDock dock = ToolbarDock::Top;
    int row = 0;
    int pos = 0;
    bool operator==(const ToolbarPlace&) const = default;
};

// The place stored under key (the main window's form storage key), or the design place
// (the top dock, row 0, position 0) for what is missing or cannot be used: a key or value
// that is missing, a value of the wrong type, a name that is no dock the tool bar may use.
// A row or position stored as a negative number (above 2^31 as the registry holds it)
// reads as 0. Rows and positions are not clamped to a dock here (ClampToolbarPlace).
ToolbarPlace LoadToolbarPlace(fw::RegistryStore& registry, std::string_view key);
// Writes the three values under key (created when missing); false when it cannot be written.
bool SaveToolbarPlace(fw::RegistryStore& registry, std::string_view key, const ToolbarPlace& place);

// The place fitted to its dock as it stands: other_rows is the number of rows that the
// dock's other bands fill (a row past them becomes one new last row), and the band keeps
// at least band_width pixels inside dock_width.
ToolbarPlace ClampToolbarPlace(ToolbarPlace place, int other_rows, int dock_width, int band_width) noexcept;

// The dock a band dragged from `from` lands in when it is let go at drop_y (the main
// window's client coordinates, client_height high): the dock of the nearer edge. A drop
// outside the client area keeps to the edge it is beyond.
ToolbarDock DockForDrop(ToolbarDock from, int drop_y, int client_height) noexcept;

}  // namespace shell
