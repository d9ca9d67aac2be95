// The pieces of Dorv that are not built yet: each is one object that does nothing and,
// where the program is asked for it, says "<what>: not available in this build." in the
// log. The main wiring makes one of each; a piece's engineer replaces it there with the
// real object (shell/dorv_parts.h names each seam).
//
// Main thread only.
#pragma once

#include <string>

#include "shell/dorv_parts.h"

namespace shell {

// Writes "<what>: not available in this build."
void LogNotBuilt(ProgramLog& log, const char* what);

class FastDownloadNotBuilt final : public FastDownloadPart {
public:
    explicit FastDownloadNotBuilt(ProgramLog& log) : log_(log) {}
    void Start() override { LogNotBuilt(log_, "Fast download"); }
    void Stop() override {}

private:
    ProgramLog& log_;
};

class SecondSourceNotBuilt final : public SecondSourcePart {
public:
    void RefreshItems() override {}
};

class ExportsNotBuilt final : public ExportsPart {
public:
    explicit ExportsNotBuilt(ProgramLog& log) : log_(log) {}
    void SetOmegaOptions(bool) override { LogNotBuilt(log_, "Omega set-up"); }
    void CheckOmegaPrerequisites() override { LogNotBuilt(log_, "Omega export"); }
    void RegisterEnsignSymbols() override { LogNotBuilt(log_, "Ensign symbols"); }
    void EnsureTradingSolutionsExchange() override { LogNotBuilt(log_, "TradingSolutions export"); }
    void OmegaExportCommand(bool) override { LogNotBuilt(log_, "Omega export"); }
    void RepeatOmegaExport() override { LogNotBuilt(log_, "Omega export"); }
    void RunOmegaExport() override {}
    void RefreshTradingSolutions() override {}
    void ObtainEnsignValues() override { LogNotBuilt(log_, "Ensign values"); }

private:
    ProgramLog& log_;
};

class NewsNotBuilt final : public NewsPart {
public:
    explicit NewsNotBuilt(ProgramLog& log) : log_(log) {}
    void OpenArchive() override { LogNotBuilt(log_, "News archive"); }
    void LoadGroups() override { LogNotBuilt(log_, "News window"); }
    void CompactArchive() override {}
    void ShowNewsWindow(bool) override { LogNotBuilt(log_, "News window"); }

private:
    ProgramLog& log_;
};

class SelfUpdateNotBuilt final : public SelfUpdatePart {
public:
    explicit SelfUpdateNotBuilt(ProgramLog& log) : log_(log) {}
    void QuietUpdateCheck() override { LogNotBuilt(log_, "Update check"); }

private:
    ProgramLog& log_;
};

}  // namespace shell
