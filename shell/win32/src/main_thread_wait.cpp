/*
 * Waits on the calling thread while its window messages keep being handled, sleeping at most 20 ms
 * between checks of done().
 */
#include "shell/win32/main_thread_wait.h"

#include <windows.h>

#include <algorithm>

#include "fw/win32/app.h"

namespace shell::win32 {

// Both done() and the timeout give true; false comes only from process_messages(). Zero or a
// negative time still makes one pass.
bool WaitServingMessages(int milliseconds, const std::function<bool()>& done) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(std::max(0, milliseconds));
    for (;;) {
        if (!fw::win32::process_messages()) return false;
        if (done && done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(until - now, 20)),
                                  QS_ALLINPUT);
    }
}

}  // namespace shell::win32
