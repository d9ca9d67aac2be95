// TQelComboBox: a drop-down combo box that remembers what the user typed. Leaving the
// box puts its text at the top of the list (once; compared without case, never an
// empty text); with SaveItems the list lives in the current user's registry under
// RegPath as string values "0" (newest), "1", ..., read before every drop-down and
// written after every addition. Registry failures are never reported.
// Main thread only; the registry is reached through fw::registry().
#pragma once

#include <string>

#include "fw/win32/controls.h"

namespace comp::win32 {

class TQelComboBox : public fw::win32::ComboBox {
public:
    bool SaveItems = false;
    bool AddNewEdits = true;
    std::string RegPath;  // relative to HKEY_CURRENT_USER; empty: no registry use
    int MaxLines = 10;

    // The current text joins the top of the list unless it is empty or listed already;
    // then the list is saved when SaveItems is on.
    virtual void AddText();
    // Replaces the stored entries by the first MaxLines of the list (nothing happens
    // for an empty list).
    virtual void SaveToRegistry();
    // Replaces the list by the stored entries; the typed text stays.
    virtual void LoadFromRegistry();

protected:
    void on_command(WORD code) override;
};

}  // namespace comp::win32
