/*
 * Wraps the Windows rebar control, whose bands each hold a child window and can be dragged about.
 * Bands are removed and reported by id, since their indexes shift as bands move. The end of a drag
 * is only noted in on_notify; handle_message reports it to on_drag_end once the control has
 * finished with the mouse release.
 */
#include "fw/win32/rebar.h"

#include <commctrl.h>
#include <windowsx.h>

#include <set>

namespace fw::win32 {

namespace {

void ensure_rebar_class() {
    static const bool done = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_COOL_CLASSES | ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        return true;
    }();
    (void)done;
}

}  // namespace

void ReBar::create(HWND parent, bool bottom, int id) {
    ensure_rebar_class();
    // The parent places the rebar; the rebar sizes its bands.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_BANDBORDERS | RBS_VARHEIGHT |
                        CCS_NODIVIDER | CCS_NOPARENTALIGN | CCS_NORESIZE | (bottom ? CCS_BOTTOM : CCS_TOP);
    create_control(REBARCLASSNAMEW, L"", style, 0, 0, 0, 0, 0, parent, id);
    REBARINFO info{sizeof(info), 0, nullptr};
    send(RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&info));
}

// The child is moved into the rebar before the band names it. An index of -1 puts the band last.
bool ReBar::insert_band(const Band& band, int index) {
    SetParent(band.child, hwnd());
    ShowWindow(band.child, SW_SHOW);
    REBARBANDINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_ID;
    info.fStyle = RBBS_GRIPPERALWAYS | RBBS_CHILDEDGE | (band.new_row ? RBBS_BREAK : 0);
    info.hwndChild = band.child;
    info.cxMinChild = static_cast<UINT>(band.min_width);
    info.cyMinChild = static_cast<UINT>(band.height);
    info.cx = static_cast<UINT>(band.min_width);
    info.wID = band.id;
    return send(RB_INSERTBANDW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info)) != 0;
}

// The child outlives its band: it is hidden and handed to new_parent, where null puts it under the
// desktop, as SetParent does. An unknown id changes nothing and gives false.
bool ReBar::remove_band(UINT id, HWND new_parent) {
    const int index = band_index(id);
    if (index < 0) return false;
    REBARBANDINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = RBBIM_CHILD;
    send(RB_GETBANDINFOW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
    // The child leaves the band first: a rebar destroys the children of its bands.
    const HWND child = info.hwndChild;
    info.hwndChild = nullptr;
    // fMask still names only the child, so the rest of the band stays as it was.
    send(RB_SETBANDINFOW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
    const bool removed = send(RB_DELETEBAND, static_cast<WPARAM>(index)) != 0;
    if (child) {
        ShowWindow(child, SW_HIDE);
        SetParent(child, new_parent);
    }
    return removed;
}

int ReBar::band_count() const { return static_cast<int>(send(RB_GETBANDCOUNT)); }

int ReBar::band_index(UINT id) const { return static_cast<int>(send(RB_IDTOINDEX, id)); }

int ReBar::bar_height() const { return band_count() == 0 ? 0 : static_cast<int>(send(RB_GETBARHEIGHT)); }

RECT ReBar::band_rect(int index) const {
    RECT r{};
    send(RB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return r;
}

int ReBar::band_row(int index) const {
    // Rows are told apart by their tops: the band's row is the number of rows above it.
    const int top = band_rect(index).top;
    // With band tops 0, 0 and 26, the third band is in row 1, because the set counts the two zeros
    // once.
    std::set<int> tops_above;
    for (int i = 0; i < band_count(); ++i) {
        const int other = band_rect(i).top;
        if (other < top) tops_above.insert(other);
    }
    return static_cast<int>(tops_above.size());
}

LRESULT ReBar::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_LBUTTONUP) return Window::handle_message(message, wparam, lparam);
    // Letting go ends the rebar's own drag (RBN_ENDDRAG, seen in on_notify); the band
    // may then leave this rebar, which must not happen while the rebar is still at work.
    ended_band_ = -1;
    const POINT drop{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    const LRESULT result = Window::handle_message(message, wparam, lparam);
    const int ended = ended_band_;
    ended_band_ = -1;
    // The index may be out of date if the bands changed meanwhile, hence the check against the
    // count.
    if (ended >= 0 && ended < band_count() && on_drag_end) {
        REBARBANDINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = RBBIM_ID;
        send(RB_GETBANDINFOW, static_cast<WPARAM>(ended), reinterpret_cast<LPARAM>(&info));
        // The id still names the band when indexes shift; drop is in the rebar's client
        // coordinates, read before the control handled the release.
        on_drag_end(info.wID, drop);
    }
    return result;
}

LRESULT ReBar::on_notify(NMHDR* header) {
    switch (header->code) {
        case RBN_ENDDRAG: {
            const auto* rebar = reinterpret_cast<const NMREBAR*>(header);
            // Arrives while the control is still busy with the release that handle_message passed
            // on, so the band is only noted.
            ended_band_ = static_cast<int>(rebar->uBand);
            return 0;
        }
        case RBN_HEIGHTCHANGE:
        case RBN_LAYOUTCHANGED:
            // This can run in the middle of the control's own layout work, for example before
            // insert_band has its answer.
            if (on_height_change) on_height_change();
            return 0;
        default: return 0;
    }
}

}  // namespace fw::win32
