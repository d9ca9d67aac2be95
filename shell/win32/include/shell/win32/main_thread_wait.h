// Waiting on the main thread without stopping it: the thread's messages go on being
// served (the windows, the timers, and the work that workers hand to the main thread), so
// whatever ends the wait can happen meanwhile.
#pragma once

#include <functional>

namespace shell::win32 {

// Serves messages for up to milliseconds, returning early once done() holds (checked
// after every round; null: never). False when WM_QUIT was taken (it is posted again).
bool WaitServingMessages(int milliseconds, const std::function<bool()>& done = nullptr);

}  // namespace shell::win32
