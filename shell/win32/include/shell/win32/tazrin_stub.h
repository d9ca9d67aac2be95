// Dorv's side of the tray stub Tazrin (window class "TTazrinWnd"): started from the Home
// folder under HKEY_CURRENT_USER \SOFTWARE\Kavro\Dorv4 when none runs, and closed at the
// shutdown with "DorvDisableAutoClose" first, so that it does not ask to close Dorv again.
//
// Main thread only.
#pragma once

#include "shell/dorv_parts.h"

namespace shell::win32 {

class TazrinStub final : public shell::StubPart {
public:
    void StartStub() override;
    bool StubRunning() override;
    void CloseStub() override;
};

}  // namespace shell::win32
