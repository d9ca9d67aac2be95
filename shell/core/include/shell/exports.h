// Dorv's exports (shell::ExportsPart): the Omega set-up and the converter's start, Ensign's
// files and symbols, the TradingSolutions database and its reload. It owns the two exports
// the bar writer feeds (Ensign files, TradingSolutions database) and follows the settings
// for their options; what it needs of Windows comes through ExportsPlatform.
//
// Databases are opened through the driver of the setting "DatabaseDriver" (HKCU
// \SOFTWARE\Kavro\Dorv4, the Access driver Windows gives 32-bit programs unless set); the
// first time the driver cannot be loaded the log names it and says where another is set.
// The TradingSolutions port database's password is the setting "TradingSolPassword" (its
// usual password unless set). Neither setting is ever written or shown by the program.
//
// Threads: the commands on the main thread; the bar exports on the bar writer's thread
// (outputs/ensign.h, outputs/trading_solutions.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fw/database.h"
#include "fw/dataset.h"
#include "outputs/ensign.h"
#include "outputs/omega.h"
#include "outputs/trading_solutions.h"
#include "shell/dorv_parts.h"

namespace shell {

struct ExportDatabaseSettings {
    std::string driver;  // the ODBC driver
    std::string trading_solutions_password;
};
// The two settings from the registry (their defaults when missing or empty).
ExportDatabaseSettings ReadExportDatabaseSettings();

// The server's items as the last login stored them (HKCU \SOFTWARE\Kavro\Dorv4\Kavro\Items).
struct StoredItem {
    std::string id, name, tick_size;
};
std::vector<StoredItem> ReadStoredServerItems();

// Registers the active, unexpired rows of the options table with Ensign in folder: each
// row's name, with the item's ID and its decimals (|round(log10(tick size))|) from items;
// rows whose name items do not hold are skipped. The table's row is kept. Log lines for
// symbols that cannot be registered.
void RegisterEnsignSymbols(fw::DataSet& options_table, const std::vector<StoredItem>& items, const std::string& folder,
                           ProgramLog& log);

// What the exports need of Windows.
class ExportsPlatform {
public:
    virtual ~ExportsPlatform() = default;
    virtual outputs::MachineResources& Machine() = 0;
    virtual bool ConverterRunning() = 0;  // a TVantorWnd window exists
    virtual void StartProgram(const std::string& command_line) = 0;
    virtual bool RefreshTradingSolutions() = 0;  // the two clicks; false: no window
    virtual int IniInteger(const std::string& file, const char* section, const char* key, int fallback) = 0;
    virtual void SetHourglass(bool shown) = 0;
};

class DorvExports final : public ExportsPart, public SettingsFollower, private outputs::ConverterHost {
public:
    // options: the option controls (the check unticks the automatic export there);
    // options_table: TblOptions.
    DorvExports(ProgramLog& log, Options& options, fw::DataSet& options_table, ExportsPlatform& platform,
                fw::DatabaseOpener open_database, std::string trading_solutions_password);

    // The bar writer's exports (outputs::MetaStockFolders::SetEnsignExport and its kin).
    outputs::BarExport& EnsignFiles() { return ensign_; }
    outputs::BarExport& TradingSolutionsDatabase() { return trading_solutions_; }

    // ExportsPart
    void SetOmegaOptions(bool force) override;
    void CheckOmegaPrerequisites() override;
    void RegisterEnsignSymbols() override;
    void EnsureTradingSolutionsExchange() override;
    void OmegaExportCommand(bool automatic) override;
    void RepeatOmegaExport() override { launcher_.RepeatLast(converter_options()); }
    void RunOmegaExport() override { launcher_.Automatic(converter_options()); }
    void RefreshTradingSolutions() override { platform_.RefreshTradingSolutions(); }
    // The options dialog's "Obtain values from Ensign": the folder, the hour adjustment
    // (when one is set) and the data file size into the option controls.
    void ObtainEnsignValues() override;

    // SettingsFollower
    void SettingsSaved() override { RegisterEnsignSymbols(); }

private:
    // ConverterHost
    bool CheckOmegaResources() override;
    bool ConverterRunning() override { return platform_.ConverterRunning(); }
    void StartProgram(const std::string& command_line) override { platform_.StartProgram(command_line); }

    outputs::ConverterOptions converter_options() const;

    ProgramLog& log_;
    Options& options_;
    fw::DataSet& options_table_;
    ExportsPlatform& platform_;
    fw::DatabaseOpener open_database_;
    outputs::EnsignExport ensign_;
    outputs::TradingSolutionsExport trading_solutions_;
    outputs::ConverterLauncher launcher_;
};

}  // namespace shell
