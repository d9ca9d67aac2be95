/*
 * Turns a mark's name into a small picture drawn from rows of text, where a character stands for a
 * pixel and a palette gives its colour. The name is compared exactly, case included, against a
 * chain of tests, and a name that matches none of them gets an empty Bitmap. The check-box marks
 * share one frame and palette through box(), while the coloured discs and the arrow cross bring
 * palettes of their own.
 */
#include "components/win32/marks.h"

#include "fw/win32/pictures.h"

namespace comp::win32 {

using fw::win32::Bitmap;
using fw::win32::picture_from_pattern;

namespace {

// Box frame (k), window inside (w), the mark (m).
Bitmap box(std::initializer_list<std::string_view> rows) {
    // The letters d and l draw the inner edge: dark along the top and left, light along the right
    // and bottom. The letter w also fills the outermost right column and bottom row, so the frame
    // looks sunken.
    return picture_from_pattern(rows, {{'k', RGB(128, 128, 128)}, {'d', RGB(64, 64, 64)}, {'w', RGB(255, 255, 255)},
                                       {'m', RGB(0, 0, 0)}, {'l', RGB(212, 208, 200)}});
}

}  // namespace

Bitmap load_mark(std::string_view name) {
    if (name == "CLR_BOOL" || name == "CLR_MARK")
        return box({"kkkkkkkkkkkkk", "kddddddddddlw", "kdwwwwwwwwwlw", "kdwwwwwwwwwlw", "kdwwwwwwwwwlw",
                    "kdwwwwwwwwwlw", "kdwwwwwwwwwlw", "kdwwwwwwwwwlw", "kdwwwwwwwwwlw", "kdwwwwwwwwwlw",
                    "kdwwwwwwwwwlw", "klllllllllllw", "wwwwwwwwwwwww"});
    // The tick is three pixels tall in each column it touches. It starts at column 3 in rows 5 to
    // 7, reaches its lowest point at column 5 in rows 7 to 9, and climbs to column 9 in rows 3 to
    // 5.
    if (name == "CHK_BOOL" || name == "CHK_MARK")
        return box({"kkkkkkkkkkkkk", "kddddddddddlw", "kdwwwwwwwwwlw", "kdwwwwwwwmwlw", "kdwwwwwwmmwlw",
                    "kdwmwwwmmmwlw", "kdwmmwmmmwwlw", "kdwmmmmmwwwlw", "kdwwmmmwwwwlw", "kdwwwmwwwwwlw",
                    "kdwwwwwwwwwlw", "klllllllllllw", "wwwwwwwwwwwww"});
    if (name == "X_BOOL" || name == "X_MARK")
        return box({"kkkkkkkkkkkkk", "kddddddddddlw", "kdwwwwwwwwwlw", "kdwmmwwwmmwlw", "kdwwmmwmmwwlw",
                    "kdwwwmmmwwwlw", "kdwwwwmwwwwlw", "kdwwwmmmwwwlw", "kdwwmmwmmwwlw", "kdwmmwwwmmwlw",
                    "kdwwwwwwwwwlw", "klllllllllllw", "wwwwwwwwwwwww"});
    if (name == "COLOR_MARK")
        return picture_from_pattern({"....gggg....", "..gGGGGGGg..", ".gGGGGGGGGg.", ".gGGhhGGGGg.", "gGGhhGGGGGGg",
                                     "gGGhGGGGGGGg", "gGGGGGGGGGGg", "gGGGGGGGGGGg", ".gGGGGGGGGg.", ".gGGGGGGGGg.",
                                     "..gGGGGGGg..", "....gggg...."},
                                    {{'g', RGB(0, 96, 0)}, {'G', RGB(0, 176, 0)}, {'h', RGB(160, 255, 160)}});
    if (name == "COLOR_X_MARK")
        return picture_from_pattern({"....rrrr....", "..rRRRRRRr..", ".rRRRRRRRRr.", ".rRwRRRRwRr.", "rRRRwRRwRRRr",
                                     "rRRRRwwRRRRr", "rRRRRwwRRRRr", "rRRRwRRwRRRr", ".rRwRRRRwRr.", ".rRRRRRRRRr.",
                                     "..rRRRRRRr..", "....rrrr...."},
                                    {{'r', RGB(128, 0, 0)}, {'R', RGB(208, 32, 32)}, {'w', RGB(255, 255, 255)}});
    // The cross fills 15 columns and 13 rows of a 16 by 16 picture, so its centre lies at column
    // 7, row 6, and the spare column and rows are on the right and at the bottom.
    if (name == "ALLDIR")
        return picture_from_pattern({".......k........", "......kkk.......", ".....kkkkk......", ".......k........",
                                     "..k....k....k...", ".kk....k....kk..", "kkkkkkkkkkkkkkk.", ".kk....k....kk..",
                                     "..k....k....k...", ".......k........", ".....kkkkk......", "......kkk.......",
                                     ".......k........", "................", "................", "................"},
                                    {{'k', RGB(0, 0, 0)}});
    return Bitmap();
}

}  // namespace comp::win32
