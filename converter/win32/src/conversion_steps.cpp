#include "vantor/win32/conversion_steps.h"

namespace vantor::win32 {

namespace {

// Until the converter core is linked in, a run that should create archives fails
// with a message instead of pretending to have written any.
class UnavailableSteps final : public ConversionSteps {
public:
    explicit UnavailableSteps(RunView& view) : view_(view) {}
    bool AnalyseMetaStockFolder() override {
        view_.ShowError("Can't open data files.");
        return false;
    }
    bool CollectBars() override { return false; }
    bool ExportArchives() override { return false; }

private:
    RunView& view_;
};

}  // namespace

std::unique_ptr<ConversionSteps> MakeConversionSteps(const RunRequest&, RunView& view, std::function<bool()>) {
    return std::make_unique<UnavailableSteps>(view);
}

}  // namespace vantor::win32
