// One run of the converter, in its order of steps: read the MetaStock folder, collect
// the bars, write the archives, then, when GlobalServer runs and "Smart import" is on,
// delete the range and import the new archives through its wizards.
//
// Runs on the worker thread. It touches no window: status texts go through RunView,
// which hands them to the main thread without waiting.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fw/datetime.h"
#include "vantor/global_server.h"
#include "vantor/settings.h"

namespace vantor {

// The reading and export steps (the converter core). Each returns false when it failed
// (after reporting why through the view); each looks at the stop request in its loops.
class ConversionSteps {
public:
    virtual ~ConversionSteps() = default;
    virtual bool AnalyseMetaStockFolder() = 0;
    virtual bool CollectBars() = 0;
    virtual bool ExportArchives() = 0;
    // The symbol days the export left out (their values do not fit the import files);
    // the run's log names them.
    virtual std::size_t LeftOut() const = 0;
};

class RunView {
public:
    virtual ~RunView() = default;
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void ShowProgress(const std::string& text) = 0;
    // A step's failure: a message box for a person, the status text in an unattended run.
    virtual void ShowError(const std::string& text) = 0;
    // A line of the run's log (kRunLogName beside the program). Called on the worker.
    virtual void Log(const std::string& line) = 0;
};

enum class RunOutcome {
    Complete,      // "Export complete."
    ImportFailed,  // "Export complete, but import failed."
    Stopped,       // "Terminated."
    StepFailed,    // a step failed and said why; no end text
};

struct RunEnd {
    RunOutcome outcome = RunOutcome::StepFailed;
    std::size_t left_out = 0;  // symbol days the archives do not hold
};

// The status text a run ends with: the outcome's, and what the archives left out and
// where that is logged; empty for a failed step.
std::string EndText(const RunEnd& end);

struct RunRequest {
    VantorControls controls;  // as checked by CheckSettings
    VantorFlags flags;
    // Whole days, Central European time; the deletion gets them in the machine's local time.
    fw::DateTime import_from = 0, import_to = 0;
};

struct RunContext {
    ConversionSteps* steps = nullptr;             // may be null when nothing is created
    GlobalServerAutomation* automation = nullptr;  // null: GlobalServer is never driven
    RunView* view = nullptr;
    std::function<bool()> stop_requested;
    std::function<void(int)> sleep;  // the pause between the two imports
};

RunEnd RunConversion(const RunRequest& request, RunContext& context);

}  // namespace vantor
