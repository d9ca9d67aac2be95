/*
 * Gives a combo box a history of typed texts, newest first, that can be kept in the registry.
 * Leaving the box can add the text and save the list; dropping it down reads the stored list
 * again. Errors thrown on the way are swallowed, so a history problem does not reach the message
 * handling.
 */
#include "components/win32/history_combo.h"

#include <string>
#include <vector>

#include "components/history_list.h"
#include "fw/registry.h"
#include "fw/win32/wide.h"

namespace comp::win32 {

namespace {

// Two texts that the user's locale calls equal when case is ignored (the combo box's
// own search compares so).
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    std::wstring wa = fw::win32::widen(a), wb = fw::win32::widen(b);
    // A failed comparison returns 0, which is not CSTR_EQUAL, so the texts then count as
    // different.
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                          static_cast<int>(wb.size())) == CSTR_EQUAL;
}

}  // namespace

void TQelComboBox::AddText() {
    try {
        std::vector<std::string> list = items();
        std::string typed = text();
        // The list is a local copy used for the decision; the box itself changes only through
        // insert_item.
        if (!add_history_text(list, typed, equal_ignoring_case)) return;
        insert_item(0, typed);
        if (SaveItems) SaveToRegistry();
    } catch (...) {
        // A history that cannot grow leaves the box as it is.
    }
}

void TQelComboBox::SaveToRegistry() {
    try {
        if (count() == 0 || RegPath.empty()) return;
        fw::RegistryStore& store = fw::registry();
        // The old key goes first because values are numbered: shrinking from five entries to three
        // would otherwise leave 3 and 4 behind. An empty box returns before this point and keeps
        // the stored history.
        store.DeleteKey(fw::RegistryRoot::CurrentUser, RegPath);
        std::vector<std::string> stored = history_to_store(items(), MaxLines);
        auto key = store.Open(fw::RegistryRoot::CurrentUser, RegPath, true);
        if (!key) return;
        for (size_t i = 0; i < stored.size(); ++i) key->WriteString(std::to_string(i), stored[i]);
    } catch (...) {
    }
}

void TQelComboBox::LoadFromRegistry() {
    try {
        if (RegPath.empty()) return;
        // The box is emptied before the key is opened, so a key that cannot be opened leaves an
        // empty list.
        clear_items();
        auto key = fw::registry().Open(fw::RegistryRoot::CurrentUser, RegPath, false);
        if (!key) return;
        std::vector<std::string> stored =
            history_from_store([&](int index) { return key->ReadString(std::to_string(index)); });
        for (const std::string& entry : stored) add_item(entry);
    } catch (...) {
    }
}

void TQelComboBox::on_command(WORD code) {
    // This replaces the items in the box, so an entry survives the next drop-down only if it was
    // saved; AddText does that when SaveItems is set.
    if (code == CBN_DROPDOWN && SaveItems) LoadFromRegistry();
    if (code == CBN_KILLFOCUS && AddNewEdits) AddText();
    ComboBox::on_command(code);
}

}  // namespace comp::win32
