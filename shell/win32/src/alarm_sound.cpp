/*
 * Plays the alarm sounds through Windows, returning before they have ended.
 */
#include "shell/win32/alarm_sound.h"

#include <windows.h>
#include <mmsystem.h>

#include "fw/win32/wide.h"

namespace shell::win32 {

void Win32AlarmSound::Beep() { MessageBeep(MB_OK); }

bool Win32AlarmSound::PlayFile(const std::string& path) {
    // False also while another sound is still playing, since SND_NOSTOP yields to it.
    return PlaySoundW(fw::win32::widen(path).c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP) != FALSE;
}

}  // namespace shell::win32
