// A rebar (comctl32's "ReBarWindow32"): bands that the user moves by their grippers, each
// holding one child window. The rebar lays its bands out in rows itself; this object adds
// what a program needs around it: bands put in and taken out (a band can move from one
// rebar to another), the bands' rows and positions read back, and a drag reported with
// the point where the mouse let the band go, so that the program can move the band to
// another rebar. Main thread only.
#pragma once

#include <windows.h>

#include <functional>

#include "fw/win32/window.h"

namespace fw::win32 {

class ReBar : public Window {
public:
    // A rebar along the top or the bottom edge of parent; the parent places it (move) at
    // the height it asks for (bar_height).
    void create(HWND parent, bool bottom, int id = 0);

    struct Band {
        HWND child = nullptr;  // re-parented to the rebar
        UINT id = 0;
        int min_width = 0, height = 0;
        bool new_row = false;  // starts a row of its own
    };
    // Adds the band at index (-1: after the others); false when the rebar refuses it.
    bool insert_band(const Band& band, int index = -1);
    // Takes the band out; its child is hidden and handed to new_parent. False when there
    // is no such band.
    bool remove_band(UINT id, HWND new_parent);

    int band_count() const;
    // The band's index, -1 when it is not in this rebar.
    int band_index(UINT id) const;
    // The height the bands need (0 without bands).
    int bar_height() const;
    // A band's rectangle in the rebar's client coordinates.
    RECT band_rect(int index) const;
    // The row a band stands in, from 0, and its distance from the rebar's left edge.
    int band_row(int index) const;
    int band_pos(int index) const { return band_rect(index).left; }

    // A band was dragged and let go at `drop` (the rebar's client coordinates).
    std::function<void(UINT id, POINT drop)> on_drag_end;
    // The bands' height changed (a band came, went or moved to another row).
    std::function<void()> on_height_change;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    LRESULT on_notify(NMHDR* header) override;

private:
    int ended_band_ = -1;  // the band whose drag the rebar has just ended
};

}  // namespace fw::win32
