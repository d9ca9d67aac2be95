// Small pictures drawn from text patterns: one character per pixel, looked up in a
// palette; pixels of characters missing from the palette get the transparent colour.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string_view>
#include <utility>

#include "fw/win32/handles.h"

namespace fw::win32 {

// The colour that marks see-through pixels of pattern pictures (drawn with
// GdiTransparentBlt).
constexpr COLORREF kPictureTransparent = RGB(255, 0, 255);

Bitmap picture_from_pattern(std::initializer_list<std::string_view> rows,
                            std::initializer_list<std::pair<char, COLORREF>> palette);

// Draws a picture at (x, y) at its own size; transparent pixels leave the background.
void draw_picture(HDC dc, HBITMAP picture, int x, int y, bool transparent = true);
SIZE picture_size(HBITMAP picture);

// A copy of a picture with every pixel that is not see-through in one colour (the
// embossed glyph of a disabled button is drawn from two of these).
Bitmap recolored_picture(HBITMAP picture, COLORREF ink);

}  // namespace fw::win32
