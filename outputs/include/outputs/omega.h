// The main program's side of the Omega export: the one-time set-up of the Omega side (the
// KAVRO exchange and the program's symbols in the OmegaUniverse database, the exchange's
// record in GlobalServer's symbol filter file "symfilt.dat"), the check of the machine's
// memory and disk before an export, and the converter's command line and start, after a
// download pass or on the user's request.
//
// Registry (HKEY_CURRENT_USER, through fw::registry()): "CheckOmega" of \SOFTWARE\Kavro\Dorv4
// ("0" once the set-up was done), "Path" of Software\Omega Research\OmegaUniverse\Main (the
// folder of "universe.mdb"), "ServerDir" of Software\Omega Research\Server\Main (the folder
// of "symfilt.dat").
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/database.h"

namespace outputs {

// ---- symfilt.dat ----

// The KAVRO exchange's record: 01 80 02 00 05 00, "KAVRO", FF DE 00 FF 01 00 2A 00 00.
const std::array<std::uint8_t, 20>& SymbolFilterRecord();

enum class SymbolFilterResult {
    Added,        // appended (and the count at offset 4 raised when the file had one)
    AlreadyThere, // found at some offset: nothing written
    NoFile,       // the file cannot be opened for reading and writing
    Failed,       // a read or write failed
};
// Appends the record to the file unless it holds it at some byte offset. The byte at offset 4
// is raised by one (modulo 256) only when the file held at least 5 bytes before the append:
// an empty or short file keeps the record intact.
SymbolFilterResult AddExchangeToSymbolFilter(const std::string& path);

// ---- The OmegaUniverse database ----

// The rows the set-up adds: the KAVRO row of the table "Exchange" and a symbol's row of the
// table "Forex".
fw::DbFields OmegaExchangeRow();
fw::DbFields OmegaSymbolRow(const std::string& symbol);
// Adds the exchange row when no row has "ABBR" KAVRO; true when it was added.
bool RegisterOmegaExchange(fw::Database& db);
// Adds a "Forex" row for each symbol that no row has in "Symbol"; the number added.
int RegisterOmegaSymbols(fw::Database& db, const std::vector<std::string>& symbols);

struct OmegaSetupHost {
    std::function<void(const std::string&)> log;  // the application's log, without connection
    fw::DatabaseOpener open_database;
    // The "Symbol" of every row of the options table, active or not; nullopt when the
    // table is not open.
    std::function<std::optional<std::vector<std::string>>()> symbols;
};

// The set-up (the first show without force, the options' "Update symbol database" with
// force). Without force it runs only while "CheckOmega" is not "0"; nothing happens while
// Omega's database folder is unknown. A failure on the exchange table is logged and leaves
// "CheckOmega" as it was, so the set-up is tried again at the next start; a failure on the
// symbols is logged and the set-up goes on; an error on the filter file ends it, also
// without recording it as done.
void SetOmegaOptions(bool force, const OmegaSetupHost& host);

// ---- Before an export ----

class MachineResources {
public:
    virtual ~MachineResources() = default;
    // Free bytes of the current drive; nullopt when they cannot be read.
    virtual std::optional<std::uint64_t> FreeDiskBytes() = 0;
    virtual std::uint64_t TotalPhysicalMemory() = 0;
};

// Warns (ShowInfo) when the current drive has less than 10,000,000 free bytes; true when the
// machine has at least 64,000,000 bytes of memory. Otherwise it says so, calls
// disable_export (which unticks the automatic export) and returns false.
bool CheckOmegaResources(MachineResources& machine, const std::function<void()>& disable_export);

// ---- The converter ----

// One argument as a Windows program's command line parser reads it back: in double quotes
// when it holds a blank, a tab or a quote, or is empty, with the backslashes before a quote
// (and before the closing quote) doubled.
std::string QuoteArgument(std::string_view argument);

// "vantor.exe" "/o:<folder>" /m [/g] /x /s:+ /a:+ and /i:+ /d:+ (smart import) or /i:- /d:-.
// The folder loses one trailing backslash; /g (start at once) only for the automatic export.
std::string ConverterCommandLine(std::string_view omz_path, bool smart_import, bool automatic);

struct ConverterOptions {
    std::string omz_path;       // "Create Omega zip files in:"
    bool smart_import = false;  // "Enable smart import"
};

class ConverterHost {
public:
    virtual ~ConverterHost() = default;
    virtual bool CheckOmegaResources() = 0;
    virtual bool ConverterRunning() = 0;  // a window of class TVantorWnd exists
    virtual void StartProgram(const std::string& command_line) = 0;
};

// The two launch commands and the main tool button, which repeats the one used last
// (automatic at first).
class ConverterLauncher {
public:
    enum class Mode { Automatic, Manual };
    explicit ConverterLauncher(ConverterHost& host) : host_(host) {}

    // The automatic export: starts the converter unless one runs.
    void Automatic(const ConverterOptions& options);
    // The manual export: the converter waits for the user; started whether or not one runs.
    void Manual(const ConverterOptions& options);
    void RepeatLast(const ConverterOptions& options);
    Mode LastMode() const { return last_; }

private:
    ConverterHost& host_;
    Mode last_ = Mode::Automatic;
};

}  // namespace outputs
