/*
 * Keeps the window's controls in the current user's registry. Two tables pair each value's name
 * with a member of StoredControls, filled on loading, and one of VantorControls, read on saving,
 * so a new control needs one table row.
 */
#include "vantor/settings.h"

#include "fw/registry.h"

namespace vantor {

namespace {

// The registry value of each kept control: the control's name and property.
struct TextValue {
    const char* name;
    std::optional<std::string> StoredControls::*stored;
    std::string VantorControls::*shown;
};
struct CheckValue {
    const char* name;
    std::optional<bool> StoredControls::*stored;
    bool VantorControls::*shown;
};
constexpr TextValue kTexts[] = {
    {"EdtMsDir.Text", &StoredControls::ms_dir, &VantorControls::ms_dir},
    {"EdtOutput.Text", &StoredControls::output_dir, &VantorControls::output_dir},
};
constexpr CheckValue kChecks[] = {
    {"EdtSelected.Checked", &StoredControls::selected, &VantorControls::selected},
    {"EdtCreate.Checked", &StoredControls::create, &VantorControls::create},
    {"EdtImport.Checked", &StoredControls::import, &VantorControls::import},
    {"EdtDelete.Checked", &StoredControls::delete_data, &VantorControls::delete_data},
    {"EdtDelete.Enabled", &StoredControls::delete_enabled, &VantorControls::delete_enabled},
};

}  // namespace

StoredControls LoadStoredControls() {
    StoredControls out;
    auto key = fw::registry().Open(fw::RegistryRoot::CurrentUser, kArchiveSettingsKey, false);
    // With no key, every member stays empty, which callers can tell from a stored value.
    if (!key) return out;
    for (const TextValue& v : kTexts) out.*v.stored = key->ReadString(v.name);
    // A missing value leaves the member empty; a stored text other than "1" reads as false.
    for (const CheckValue& v : kChecks)
        if (auto text = key->ReadString(v.name)) out.*v.stored = *text == "1";
    return out;
}

void SaveStoredControls(const VantorControls& controls) {
    auto key = fw::registry().Open(fw::RegistryRoot::CurrentUser, kArchiveSettingsKey, true);
    // Saving is silently given up when the key cannot be opened.
    if (!key) return;
    for (const TextValue& v : kTexts) key->WriteString(v.name, controls.*v.shown);
    for (const CheckValue& v : kChecks) key->WriteString(v.name, controls.*v.shown ? "1" : "0");
}

}  // namespace vantor
