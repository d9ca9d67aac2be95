// The program's check-box and check-mark pictures, shared by the grids: "X_BOOL",
// "CHK_BOOL", "CLR_BOOL" (13 x 13, the data grids' check boxes), "X_MARK", "CHK_MARK",
// "CLR_MARK" (13 x 13), "COLOR_MARK", "COLOR_X_MARK" (12 x 12) and "ALLDIR" (16 x 16) of
// the check-mark grid. Each call makes a new bitmap that the caller owns.
#pragma once

#include <string_view>

#include "fw/win32/handles.h"

namespace comp::win32 {

// name: one of the names above; an unknown name gives an empty bitmap.
fw::win32::Bitmap load_mark(std::string_view name);

}  // namespace comp::win32
