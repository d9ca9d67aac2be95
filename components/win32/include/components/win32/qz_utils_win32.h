// The window-system routines of the qz component family: a message-pumping wait, the
// sunken frame painter and the search for the form's controls bound to a data source.
// Main thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "components/window_rules.h"
#include "fw/data_link.h"
#include "fw/win32/db_controls.h"
#include "fw/win32/window.h"

namespace comp::win32 {

// The framework's form border styles; the painters tell only single line from the rest.
enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// One control found by GetDataBoundControls: the name of its field and the control.
struct TBoundControl {
    std::string DataField;
    fw::win32::DataBoundControl* Control = nullptr;
};

// Appends (list not cleared) every control of component's form bound to source, with its
// field name, in the order the controls were made. Nothing when source is null.
void GetDataBoundControls(const fw::win32::Window& component, const fw::DataSource* source,
                          std::vector<TBoundControl>& list);

// Handles the waiting window messages, then again until more than milliseconds have
// passed by the system's tick count (at least one pass, also for 0, and one after the
// time is up). Between passes it sleeps until a message comes or the time is up. Returns
// early when the program quits (WM_QUIT stays posted).
void WaitX(std::uint16_t milliseconds);

// Paints a sunken frame over rect (see comp::sunken_border); the device context's
// pen and brush are as before afterwards, also when painting fails.
void DrawBorder(HDC dc, const RECT& rect, TFormBorderStyle border_style);

// Paints the lines and rectangles of a border drawing; pen and brush are restored.
void paint_border_drawing(HDC dc, const comp::BorderDrawing& drawing);

}  // namespace comp::win32
