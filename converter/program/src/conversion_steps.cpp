/*
 * Presents the core's functions, which work on one ConversionRun, as the step interface of a run.
 * The constructor fills the run's settings from the request, and every step is then called with
 * that same object, so the steps share its state. While a step works, the core reports and asks
 * about stopping through the run's control pointer, which leads back to this object and from there
 * to the view and the stop function.
 */
#include "vantor/conversion_steps.h"

#include <filesystem>
#include <string>

#include "fw/file_names.h"
#include "fw/registry.h"
#include "vantor/bar_collection.h"

namespace vantor {

namespace {

namespace fs = std::filesystem;

fs::path absolute_folder(const std::string& utf8) {
    fs::path path = fw::FilePath(utf8);
    std::error_code error;
    // An empty folder is the current one; every path is fixed when the run starts.
    fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, error);
    // The error_code overload reports failure instead of throwing; the path is then used as given,
    // possibly relative.
    return error ? path : absolute;
}

// The name the converter opens the MetaStock folder under: the machine's registered
// owner, as other users of the folder see it.
std::string registered_owner() {
    // A missing key or value gives an empty name and does not stop the run.
    auto key = fw::registry().Open(fw::RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                   false);
    if (!key) return {};
    return key->ReadString("RegisteredOwner").value_or("");
}

// The converter core's steps for one run.
class CoreSteps final : public ConversionSteps, private RunControl {
public:
    // The request's values are taken over here, but the view is held by reference and must outlive
    // this object.
    CoreSteps(const RunRequest& request, RunView& view, std::function<bool()> stopped)
        : view_(view), stopped_(std::move(stopped)) {
        run_.settings.metastock_folder = absolute_folder(request.controls.ms_dir);
        run_.settings.output_folder = absolute_folder(request.controls.output_dir);
        run_.settings.selected_only = request.controls.selected;
        run_.settings.start = request.controls.from;
        run_.settings.end = request.controls.to;
        run_.settings.user_name = registered_owner();
        // The run points back at this object, so it must stay at one address; a copy would still
        // report through the original.
        run_.control = this;
    }
    // The qualified name is needed: inside the class the plain name finds the member, which takes
    // no argument.
    bool AnalyseMetaStockFolder() override { return ::vantor::AnalyseMetaStockFolder(run_); }
    bool CollectBars() override { return ::vantor::CollectBars(run_); }
    bool ExportArchives() override { return ::vantor::ExportArchives(run_); }
    std::size_t LeftOut() const override { return run_.skipped.size(); }

private:
    void ShowStatus(const std::string& text) override { view_.ShowStatus(text); }
    void ShowProgress(const std::string& text) override { view_.ShowProgress(text); }
    void ShowError(const std::string& text) override { view_.ShowError(text); }
    void Log(const std::string& line) override { view_.Log(line); }
    // An empty function means that no stop is ever requested; calling it would throw.
    bool Stopped() override { return stopped_ && stopped_(); }

    RunView& view_;
    std::function<bool()> stopped_;
    ConversionRun run_;
};

}  // namespace

std::unique_ptr<ConversionSteps> MakeConversionSteps(const RunRequest& request, RunView& view,
                                                     std::function<bool()> stopped) {
    return std::make_unique<CoreSteps>(request, view, std::move(stopped));
}

}  // namespace vantor
