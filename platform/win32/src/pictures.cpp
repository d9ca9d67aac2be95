/*
 * Makes small bitmaps from rows of characters, recolours them and draws them. One colour,
 * kPictureTransparent, stands for see-through in all three steps: it fills what a pattern leaves
 * open, recolouring keeps it, and drawing can leave it out.
 */
#include "fw/win32/pictures.h"

#include <algorithm>
#include <vector>

namespace fw::win32 {

// The longest row sets the width. Shorter rows are filled up with the transparent colour, which
// also stands for characters missing from the palette; if a character is listed twice, the later
// entry wins.
Bitmap picture_from_pattern(std::initializer_list<std::string_view> rows,
                            std::initializer_list<std::pair<char, COLORREF>> palette) {
    int height = static_cast<int>(rows.size());
    int width = 0;
    for (auto r : rows) width = std::max(width, static_cast<int>(r.size()));
    if (width == 0 || height == 0) return Bitmap();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return Bitmap(bitmap);
    auto* pixels = static_cast<DWORD*>(bits);
    int y = 0;
    for (auto r : rows) {
        for (int x = 0; x < width; ++x) {
            COLORREF c = kPictureTransparent;
            if (x < static_cast<int>(r.size()))
                for (auto& [ch, color] : palette)
                    if (ch == r[static_cast<size_t>(x)]) c = color;
            // A COLORREF holds red in its lowest byte, a DIB pixel blue, so the ends change
            // places: RGB(255, 0, 0), 0x0000FF, is stored as 0xFF0000.
            pixels[y * width + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        }
        ++y;
    }
    return Bitmap(bitmap);
}

SIZE picture_size(HBITMAP picture) {
    BITMAP b{};
    if (picture) GetObjectW(picture, sizeof(b), &b);
    return SIZE{b.bmWidth, b.bmHeight};
}

// All pixels but the see-through ones get the same ink, so shades within the picture are lost.
Bitmap recolored_picture(HBITMAP picture, COLORREF ink) {
    SIZE size = picture_size(picture);
    if (size.cx <= 0 || size.cy <= 0) return Bitmap();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
    {
        MemoryDC dc;
        if (GetDIBits(dc.get(), picture, 0, static_cast<UINT>(size.cy), pixels.data(), &info, DIB_RGB_COLORS) == 0)
            return Bitmap();
    }
    const DWORD see_through = (GetRValue(kPictureTransparent) << 16) | (GetGValue(kPictureTransparent) << 8) |
                              GetBValue(kPictureTransparent);
    const DWORD painted = (GetRValue(ink) << 16) | (GetGValue(ink) << 8) | GetBValue(ink);
    void* bits = nullptr;
    HBITMAP copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!copy || !bits) return Bitmap(copy);
    auto* out = static_cast<DWORD*>(bits);
    // The top byte of a 32-bit BI_RGB pixel has no meaning, so it is masked off before comparing.
    for (size_t i = 0; i < pixels.size(); ++i) out[i] = (pixels[i] & 0xFFFFFF) == see_through ? see_through : painted;
    return Bitmap(copy);
}

void draw_picture(HDC dc, HBITMAP picture, int x, int y, bool transparent) {
    if (!picture) return;
    SIZE size = picture_size(picture);
    MemoryDC source;
    // Windows lets a bitmap be selected into one DC at a time, so the picture must not be selected
    // elsewhere during this call.
    SelectObjectScope selected(source.get(), picture);
    if (transparent)
        GdiTransparentBlt(dc, x, y, size.cx, size.cy, source.get(), 0, 0, size.cx, size.cy, kPictureTransparent);
    else
        BitBlt(dc, x, y, size.cx, size.cy, source.get(), 0, 0, SRCCOPY);
}

}  // namespace fw::win32
