/*
 * Builds the message for a failed start and offers it to standard error, the log and an error box.
 */
#include "vantor/start_failure.h"

namespace vantor {

std::string StartFailureText(std::string_view reason) {
    std::string text = "Omega archive creator cannot start: ";
    text += reason.empty() ? std::string_view("its window could not be created.") : reason;
    return text;
}

int ReportStartFailure(std::string_view reason, StartFailureSinks& sinks) {
    const std::string text = StartFailureText(reason);
    // The line first: a box may be what cannot be shown.
    for (auto write : {&StartFailureSinks::WriteStandardError, &StartFailureSinks::WriteLog}) {
        // Each sink has its own try block, so one that throws does not keep the text from the
        // next.
        try {
            (sinks.*write)(text);
        } catch (...) {
        }
    }
    try {
        sinks.ShowErrorBox(text);
    } catch (...) {
    }
    return kStartFailedExitCode;
}

}  // namespace vantor
