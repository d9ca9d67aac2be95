/*
 * Decides when Dorv is started and closed, and leaves every window, process and log action to the
 * StubHost. Start runs once the form exists; CloseQuery runs when the stub is asked to close. They
 * share auto_close_, which DisableAutoCloseReceived turns off for good, so a Dorv that closes
 * first is sent nothing.
 */
#include "stub/tazrin.h"

#include "components/reg.h"

namespace stub {
namespace {

const char* outcome_text(SendOutcome outcome) {
    switch (outcome) {
        case SendOutcome::Handled: return "handled";
        case SendOutcome::NoWindow: return "Dorv's window is gone";
        case SendOutcome::TimedOut: return "Dorv did not answer in time";
        case SendOutcome::Failed: return "the message could not be sent";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

}  // namespace

std::string DorvCommandLine(std::string_view home) { return comp::ProgramInFolderCommandLine(home, "Dorv.exe"); }

void TazrinStub::Start() {
    if (host_.DorvRunning()) return;
    const std::string home = host_.ReadHome();
    if (home.empty()) return;
    const std::string command = DorvCommandLine(home);
    // A set but unusable home, such as C:\a"b with its quote, gives an empty command and is
    // logged, unlike an unset one.
    if (command.empty()) {
        host_.Log("The installation folder \"" + home + "\" is not a folder path: Dorv is not started.");
        return;
    }
    if (!host_.StartProgram(command)) host_.Log("Dorv could not be started: " + command);
}

void TazrinStub::CloseQuery() {
    if (!auto_close_ || !host_.DorvRunning()) return;
    const SendOutcome announced = host_.SendToDorv(DorvMessage::DisableAutoClose, kDisableAutoCloseTimeoutMs);
    if (announced != SendOutcome::Handled) {
        // Without the announcement Dorv would ask its question and close the stub back:
        // it is left as it is.
        if (announced != SendOutcome::NoWindow)
            host_.Log(std::string("Closing Dorv: \"") + kDisableAutoCloseMessage + "\" was not taken (" +
                      outcome_text(announced) + "); Dorv is left running.");
        return;
    }
    const SendOutcome closed = host_.SendToDorv(DorvMessage::Close, kCloseTimeoutMs);
    // NoWindow is not logged: Dorv is gone, which was the aim.
    if (closed == SendOutcome::TimedOut || closed == SendOutcome::Failed)
        host_.Log(std::string("Closing Dorv: WM_CLOSE was not handled (") + outcome_text(closed) +
                  "); the stub ends without waiting for it.");
}

}  // namespace stub
