// The window placement and a few settings of a form class, kept from one window of the
// class to the next and from run to run in the current user's registry (through
// fw::registry()), under the key Root + "\" + the form's class name.
//
// Stored values:
//   "Placement"  string "left,top,right,bottom,state": the normal-position rectangle as
//                GetWindowPlacement gives it (workspace coordinates), state 1 normal or
//                3 maximized (a minimised window is stored as normal);
//   settings     32-bit integers under the names the form gives ("EdtBody.WordWrap"),
//                booleans as 0 and 1.
// A stored placement is used only when it reads back whole, its rectangle is not empty
// and its caption lies on a monitor; a rectangle smaller than the form's minimum or
// larger than the monitor's work area is clamped. Main thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace comp::win32 {

// The key that form storages start from (settable, so that tests keep to a key of
// their own).
constexpr const char* kDefaultFormStorageRoot = "Software\\Kavro\\Common";
const std::string& form_storage_root();
// Returns the previous root; an empty text restores the default.
std::string set_form_storage_root(std::string root);

// A placement as stored.
struct StoredPlacement {
    RECT normal{};
    bool maximized = false;
};
std::string placement_text(const StoredPlacement& placement);
std::optional<StoredPlacement> read_placement_text(std::string_view text);

class TFormStorage {
public:
    // section: the form's class name. The root is form_storage_root() at construction.
    explicit TFormStorage(std::string section);

    std::string Root;
    std::string Section;
    std::string Key() const { return Root + "\\" + Section; }

    // Puts the (not yet shown) form where the stored placement says; false when there
    // is none that can be trusted. A maximised placement shows maximised at the first
    // ShowMaximizedIfStored.
    bool RestoreFormPlacement(HWND form, int min_width, int min_height);
    // Call just before the form is first shown.
    void ShowMaximizedIfStored(HWND form);
    void SaveFormPlacement(HWND form);

    std::optional<bool> ReadBool(std::string_view name) const;
    void WriteBool(std::string_view name, bool value);
    std::optional<std::uint32_t> ReadInteger(std::string_view name) const;
    void WriteInteger(std::string_view name, std::uint32_t value);

private:
    bool show_maximized_ = false;
};

}  // namespace comp::win32
