// The alarms' sound on Windows: MessageBeep(MB_OK), or PlaySound of a file without
// stopping a sound already playing.
#pragma once

#include "shell/alarms.h"

namespace shell::win32 {

class Win32AlarmSound final : public AlarmSound {
public:
    void Beep() override;
    bool PlayFile(const std::string& path) override;
};

}  // namespace shell::win32
