/*
 * Keeps a form's position and a few named values under a registry key of the current user. A
 * placement travels as one line of text: saving reads it from the window, while restoring parses
 * it strictly, fits its size to the monitor and refuses it if the caption would be out of reach.
 * Maximizing is a separate later step, remembered in show_maximized_ by a successful restore.
 */
#include "components/win32/form_storage.h"

#include <algorithm>
#include <charconv>

#include "fw/registry.h"

namespace comp::win32 {

namespace {

constexpr const char* kPlacementValue = "Placement";
// Coordinates beyond this are no screen's.
constexpr long kCoordinateLimit = 100000;

// The static is built on first call, so the setting is usable even while other globals are still
// being initialized.
std::string& root_setting() {
    static std::string root = kDefaultFormStorageRoot;
    return root;
}

// Whether enough of the caption strip of a window rectangle (screen coordinates) lies
// on a monitor to take hold of it with the mouse.
bool caption_on_monitor(const RECT& window) {
    const int caption = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    RECT strip{window.left, window.top, window.right, window.top + caption};
    // If the strip spans two monitors, this picks the one holding its larger part, and only that
    // part is measured below.
    HMONITOR monitor = MonitorFromRect(&strip, MONITOR_DEFAULTTONULL);
    if (!monitor) return false;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return false;
    RECT seen{};
    if (!IntersectRect(&seen, &strip, &info.rcMonitor)) return false;
    // At least 32 pixels across and half the strip's height must show. With a caption value of 27,
    // 13 rows are enough.
    return seen.right - seen.left >= 32 && seen.bottom - seen.top >= caption / 2;
}

// The work area of the monitor nearest to a rectangle in screen coordinates.
RECT nearest_work_area(const RECT& window) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    HMONITOR monitor = MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return info.rcWork;
}

// Workspace coordinates (GetWindowPlacement's) are relative to the primary monitor's
// work area.
POINT workspace_origin() {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (!primary || !GetMonitorInfoW(primary, &info)) return POINT{0, 0};
    // A taskbar 40 pixels high at the top of the primary monitor gives (0, 40); one at the bottom
    // gives (0, 0).
    return POINT{info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

}  // namespace

const std::string& form_storage_root() { return root_setting(); }

// An empty root brings back the default. The previous root is copied before the assignment, so a
// caller can put it back later.
std::string set_form_storage_root(std::string root) {
    std::string previous = root_setting();
    root_setting() = root.empty() ? std::string(kDefaultFormStorageRoot) : std::move(root);
    return previous;
}

// A maximized form with normal rectangle 100, 50, 900, 650 becomes "100,50,900,650,3"; the last
// number is 1 when it is not maximized.
std::string placement_text(const StoredPlacement& p) {
    return std::to_string(p.normal.left) + "," + std::to_string(p.normal.top) + "," + std::to_string(p.normal.right) +
           "," + std::to_string(p.normal.bottom) + "," + (p.maximized ? "3" : "1");
}

// Accepts exactly what placement_text writes: five whole numbers with single commas and nothing
// after them. from_chars takes a minus sign but no blanks or plus sign, so "100, 50,900,650,1" is
// refused.
std::optional<StoredPlacement> read_placement_text(std::string_view text) {
    long numbers[5] = {};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            if (at == end || *at != ',') return std::nullopt;
            ++at;
        }
        auto [next, error] = std::from_chars(at, end, numbers[i]);
        if (error != std::errc() || next == at) return std::nullopt;
        // The limit also keeps the later width, height and offset arithmetic far from overflowing
        // a 32-bit long.
        if (numbers[i] < -kCoordinateLimit || numbers[i] > kCoordinateLimit) return std::nullopt;
        at = next;
    }
    if (at != end) return std::nullopt;
    if (numbers[4] != 1 && numbers[4] != 3) return std::nullopt;
    StoredPlacement p;
    p.normal = RECT{numbers[0], numbers[1], numbers[2], numbers[3]};
    p.maximized = numbers[4] == 3;
    // RestoreFormPlacement computes sizes from this rectangle, so an empty or inverted one is
    // refused here.
    if (p.normal.right <= p.normal.left || p.normal.bottom <= p.normal.top) return std::nullopt;
    return p;
}

TFormStorage::TFormStorage(std::string section) : Root(form_storage_root()), Section(std::move(section)) {}

// Returns false with the window's placement unchanged when nothing usable is stored or the
// position cannot be reached. The maximized flag is cleared first, so a failed restore cannot
// leave one from an earlier call.
bool TFormStorage::RestoreFormPlacement(HWND form, int min_width, int min_height) {
    show_maximized_ = false;
    auto key = fw::registry().Open(fw::RegistryRoot::CurrentUser, Key(), false);
    if (!key) return false;
    std::optional<std::string> text = key->ReadString(kPlacementValue);
    if (!text) return false;
    std::optional<StoredPlacement> stored = read_placement_text(*text);
    if (!stored) return false;
    RECT r = stored->normal;
    const POINT origin = workspace_origin();
    // Two copies are kept in step: r stays in workspace coordinates for SetWindowPlacement, while
    // screen is shifted to screen coordinates for the monitor checks.
    RECT screen = r;
    OffsetRect(&screen, origin.x, origin.y);
    // Never smaller than the form allows, never larger than the monitor's work area.
    const RECT work = nearest_work_area(screen);
    // The form's minimum is applied last and so wins over the monitor. A stored width of 2500 on a
    // 1920 wide work area becomes 1920, but with a minimum of 2000 it becomes 2000.
    const long width = std::max<long>(std::min<long>(r.right - r.left, work.right - work.left), min_width);
    const long height = std::max<long>(std::min<long>(r.bottom - r.top, work.bottom - work.top), min_height);
    r.right = r.left + width;
    r.bottom = r.top + height;
    screen.right = screen.left + width;
    screen.bottom = screen.top + height;
    if (!caption_on_monitor(screen)) return false;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(form, &placement)) return false;
    placement.flags = 0;
    // SetWindowPlacement carries out showCmd as well, so a hidden form must be given SW_HIDE or it
    // would appear at this point.
    placement.showCmd = IsWindowVisible(form) ? SW_SHOWNOACTIVATE : SW_HIDE;
    placement.rcNormalPosition = r;
    if (!SetWindowPlacement(form, &placement)) return false;
    show_maximized_ = stored->maximized;
    return true;
}

// Works once per successful restore: the flag is cleared before the window is shown, so later
// calls do nothing.
void TFormStorage::ShowMaximizedIfStored(HWND form) {
    if (!show_maximized_) return;
    show_maximized_ = false;
    ShowWindow(form, SW_SHOWMAXIMIZED);
}

void TFormStorage::SaveFormPlacement(HWND form) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(form, &placement)) return;
    StoredPlacement p;
    // This is the restored rectangle even while the form is maximized or minimized. It is stored
    // in workspace coordinates, as RestoreFormPlacement expects.
    p.normal = placement.rcNormalPosition;
    // A form minimized from the maximized state reports SW_SHOWMINIMIZED, and only the flag tells
    // that it will come back maximized.
    p.maximized = placement.showCmd == SW_SHOWMAXIMIZED ||
                  (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED));
    auto key = fw::registry().Open(fw::RegistryRoot::CurrentUser, Key(), true);
    if (key) key->WriteString(kPlacementValue, placement_text(p));
}

// Only 0 and 1 count as booleans; a stored 2 is reported as absent, so the caller can apply its
// own default.
std::optional<bool> TFormStorage::ReadBool(std::string_view name) const {
    std::optional<std::uint32_t> value = ReadInteger(name);
    if (!value || *value > 1) return std::nullopt;
    return *value == 1;
}

void TFormStorage::WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1u : 0u); }

std::optional<std::uint32_t> TFormStorage::ReadInteger(std::string_view name) const {
    auto key = fw::registry().Open(fw::RegistryRoot::CurrentUser, Key(), false);
    if (!key) return std::nullopt;
    return key->ReadInteger(name);
}

void TFormStorage::WriteInteger(std::string_view name, std::uint32_t value) {
    auto key = fw::registry().Open(fw::RegistryRoot::CurrentUser, Key(), true);
    if (key) key->WriteInteger(name, value);
}

}  // namespace comp::win32
