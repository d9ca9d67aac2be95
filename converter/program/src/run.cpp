/*
 * Carries out one conversion run: the export steps, then the optional deletion in GlobalServer and
 * the import of the archives. RunConversion calls run_steps for the outcome and adds the number of
 * left-out symbol days; EndText turns both into the closing line. Stop requests are asked for
 * between the stages, and a stop wins over other results.
 */
#include "vantor/run.h"

#include "vantor/bar_collection.h"
#include "vantor/folders.h"
#include "vantor/time_zones.h"

namespace vantor {

namespace {

// StepFailed has no text of its own, and EndText hands the empty string on unchanged.
std::string outcome_text(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Complete: return "Export complete.";
        case RunOutcome::ImportFailed: return "Export complete, but import failed.";
        case RunOutcome::Stopped: return "Terminated.";
        case RunOutcome::StepFailed: return {};
    }
    return {};
}

RunOutcome run_steps(const RunRequest& request, RunContext& context) {
    auto stopped = [&] { return context.stop_requested && context.stop_requested(); };
    const VantorControls& controls = request.controls;

    if (controls.create && context.steps) {
        using Step = bool (ConversionSteps::*)();
        // The order matters, as each step builds on the one before; the first one that fails ends
        // the run.
        for (Step step : {&ConversionSteps::AnalyseMetaStockFolder, &ConversionSteps::CollectBars,
                          &ConversionSteps::ExportArchives}) {
            bool ok = (context.steps->*step)();
            // Asked before ok is looked at, so a step that returns false because of a stop is
            // reported as Stopped, not as StepFailed.
            if (stopped()) return RunOutcome::Stopped;
            if (!ok) return RunOutcome::StepFailed;
        }
    }
    if (stopped()) return RunOutcome::Stopped;

    GlobalServerAutomation* automation = context.automation;
    if (!controls.import || automation == nullptr || automation->MainWindow() == 0) return RunOutcome::Complete;

    if (context.view) context.view->ShowStatus("Smart import in progress...");
    // Both lists are made before anything is deleted: when nothing will be imported,
    // GlobalServer's data is left as it is.
    const std::vector<std::string> intraday =
        request.flags.import_intraday
            ? CollectIntradayArchives(controls.output_dir, request.import_from, request.import_to)
            : std::vector<std::string>{};
    const std::vector<std::string> daily =
        request.flags.import_daily ? ListDailyArchives(controls.output_dir, request.import_from, request.import_to)
                                   : std::vector<std::string>{};
    if (intraday.empty() && daily.empty()) return RunOutcome::Complete;

    ImportResult result = ImportResult::Success;
    if (controls.delete_data) {
        // The request's days are in Central European time, while the delete wizard is filled in
        // with local time.
        auto to_local = [](fw::DateTime day) { return UtcToLocal(CetToUtc(day)); };
        // One more attempt follows a Failed; Success and Stopped end the loop at once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            result = automation->DeleteServerData(to_local(request.import_from), to_local(request.import_to));
            if (result != ImportResult::Failed) break;
        }
    }
    // A deletion that failed twice blocks both imports, and a failed daily import blocks the
    // intraday one.
    if (result == ImportResult::Success && !daily.empty()) result = automation->SmartImport(daily);
    if (result == ImportResult::Success && !intraday.empty()) {
        if (context.sleep) context.sleep(1000);
        if (stopped()) return RunOutcome::Stopped;
        result = automation->SmartImport(intraday);
    }
    switch (result) {
        case ImportResult::Success: return RunOutcome::Complete;
        case ImportResult::Stopped: return RunOutcome::Stopped;
        case ImportResult::Failed: return RunOutcome::ImportFailed;
    }
    return RunOutcome::ImportFailed;
}

}  // namespace

std::string EndText(const RunEnd& end) {
    std::string text = outcome_text(end.outcome);
    if (text.empty() || end.outcome == RunOutcome::Stopped || end.left_out == 0) return text;
    // With three days left out, "Export complete." becomes "Export complete; 3 symbol days left
    // out, see" and the log's name.
    text.pop_back();  // the full stop
    return text + "; " + std::to_string(end.left_out) + (end.left_out == 1 ? " symbol day" : " symbol days") +
           " left out, see " + kRunLogName + ".";
}

RunEnd RunConversion(const RunRequest& request, RunContext& context) {
    RunEnd end;
    end.outcome = run_steps(request, context);
    // The count is read even after a stop or a failed step, but not when the run made no export.
    if (request.controls.create && context.steps) end.left_out = context.steps->LeftOut();
    return end;
}

}  // namespace vantor
