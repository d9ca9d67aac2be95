// Omega set-up, the check before an export and the converter's start.
#include "outputs/omega.h"

#include <algorithm>
#include <exception>

#include "fw/message_box.h"
#include "fw/registry.h"
#include "ms_file.h"

namespace outputs {

namespace {

// SetOmegaOptions keeps its done mark here, in the value CheckOmega: it reads the mark first and
// writes it last, so a run that returns early is tried again.
constexpr const char* kDorvKey = "\\SOFTWARE\\Kavro\\Dorv4";
constexpr const char* kUniverseKey = "Software\\Omega Research\\OmegaUniverse\\Main";
constexpr const char* kServerKey = "Software\\Omega Research\\Server\\Main";
constexpr std::int32_t kSession = 94306304;  // 1439 in the upper 16 bits, 0 in the lower
constexpr std::int32_t kDayMap = 62;

// A key that does not open and a value that is missing both come back as "", so callers need only
// one test for absence.
std::string registry_text(const char* key, const char* name) {
    auto open = fw::registry().Open(fw::RegistryRoot::CurrentUser, key, false);
    return open ? open->ReadString(name).value_or("") : "";
}

void write_registry_text(const char* key, const char* name, const char* value) {
    if (auto open = fw::registry().Open(fw::RegistryRoot::CurrentUser, key, true)) open->WriteString(name, value);
}

// folder\name, with one backslash between them.
std::string in_folder(std::string folder, const char* name) {
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder + name;
}

}  // namespace

// ---- symfilt.dat ----

const std::array<std::uint8_t, 20>& SymbolFilterRecord() {
    // The same 20 bytes are both searched for and appended. After a change to any of them, a file
    // holding the old record would no longer match and would get a second one.
    static const std::array<std::uint8_t, 20> record = {0x01, 0x80, 0x02, 0x00, 0x05, 0x00, 'K',  'A',  'V',  'R',
                                                        'O',  0xFF, 0xDE, 0x00, 0xFF, 0x01, 0x00, 0x2A, 0x00, 0x00};
    return record;
}

// Reads the whole file, looks for the record, appends it if absent and then raises the count in
// the header. A file that cannot be opened gives NoFile, which SetOmegaOptions does not treat as a
// failure.
SymbolFilterResult AddExchangeToSymbolFilter(const std::string& path) {
    const msfile::OpenOptions shared{msfile::Access::ReadWrite, msfile::Share::ReadWrite, false};
    MSHandle file = msfile::open(msfile::native_path(path), MS_OPEN_EXISTING, shared);
    if (file == MS_INVALID_HANDLE) return SymbolFilterResult::NoFile;
    // Closes the handle on every return below. It is set up after the test for an invalid handle,
    // so close is not called on one.
    struct Closer {
        MSHandle& h;
        ~Closer() { msfile::close(h); }
    } closer{file};
    std::vector<std::uint8_t> bytes;
    if (!msfile::read_all(file, bytes)) return SymbolFilterResult::Failed;
    const auto& record = SymbolFilterRecord();
    // The match may start at any offset, as the file is not split into records first.
    if (std::search(bytes.begin(), bytes.end(), record.begin(), record.end()) != bytes.end())
        return SymbolFilterResult::AlreadyThere;
    if (!msfile::write_at(file, std::int64_t(bytes.size()), record.data(), record.size()))
        return SymbolFilterResult::Failed;
    // The header's count: a file too short to have one gets none, so the record appended
    // stays as it is and is found the next time.
    if (bytes.size() >= 5) {
        // Index 4 exists only from a size of 5 up. The count comes from the bytes read before the
        // append: 7 is written back as 8.
        const std::uint8_t count = std::uint8_t(bytes[4] + 1);
        if (!msfile::write_at(file, 4, &count, 1)) return SymbolFilterResult::Failed;
    }
    return msfile::flush(file) ? SymbolFilterResult::Added : SymbolFilterResult::Failed;
}

// ---- The OmegaUniverse database ----

fw::DbFields OmegaExchangeRow() {
    using I = std::int32_t;
    // Abbr must stay equal to the "KAVRO" that the exchange checks look up and that OmegaSymbolRow
    // puts in Exchange; otherwise the row is not recognised on the next run.
    return {
        {"ApplyDelay", false},        {"Delay", I{10}},           {"DstOffRule", I{167837951}},
        {"DstOffRuleType", I{3}},     {"DstOnRule", I{50397439}}, {"DstOnRuleType", I{3}},
        {"Description", std::string("Kavro Trade")},              {"PriceScale", I{111}},
        {"PointValue", std::string("1")},                         {"MinMove", std::string("1")},
        {"DailyLimit", I{0}},         {"TimeOffset", I{60}},      {"HolidayList", I{-1}},
        {"Session1", kSession},       {"DayMap1", kDayMap},       {"Session2", I{0}},
        {"Session3", I{0}},           {"Session4", I{0}},         {"DayMap2", I{0}},
        {"DayMap3", I{0}},            {"DayMap4", I{0}},          {"DaylightSavings", true},
        {"Abbr", std::string("KAVRO")}, {"CollectAfter", I{0}},   {"CollectFor", I{0}},
        {"ID", I{222}},
    };
}

// The symbol fills both Symbol and Description; RegisterOmegaSymbols looks for it in Symbol to
// avoid a second row.
fw::DbFields OmegaSymbolRow(const std::string& symbol) {
    using I = std::int32_t;
    return {
        {"UserEdited", true},        {"Vendor1", I{-1}},          {"Symbol", symbol},
        {"Description", symbol},     {"DataVendor", I{0}},        {"PriceScale", I{111}},
        {"Exchange", std::string("KAVRO")},                       {"SymNum", I{0}},
        {"PointValue", std::string("1")},                         {"MinMove", std::string("1")},
        {"DailyLimit", I{0}},        {"UseExchDefault", true},    {"VolumeMultiplier", I{5}},
        {"PriceMultiplier", I{5}},   {"Session1", kSession},      {"DayMap1", kDayMap},
        {"Session2", I{0}},          {"Session3", I{0}},          {"Session4", I{0}},
        {"DayMap2", I{0}},           {"DayMap3", I{0}},           {"DayMap4", I{0}},
        {"CollectAfter", I{0}},      {"CollectFor", I{0}},
    };
}

// False means the row was there already and nothing was written. SetOmegaOptions has the same
// check and insert written out with a log line between, so a change here is needed there too.
bool RegisterOmegaExchange(fw::Database& db) {
    if (fw::HasRow(db, "Exchange", "ABBR", std::string("KAVRO"))) return false;
    fw::InsertRow(db, "Exchange", OmegaExchangeRow());
    return true;
}

// Returns the number of rows inserted, not the length of the list: with EURUSD already in the
// table, {EURUSD, GBPUSD} gives 1.
int RegisterOmegaSymbols(fw::Database& db, const std::vector<std::string>& symbols) {
    int added = 0;
    for (const std::string& symbol : symbols) {
        if (fw::HasRow(db, "Forex", "Symbol", symbol)) continue;
        fw::InsertRow(db, "Forex", OmegaSymbolRow(symbol));
        ++added;
    }
    return added;
}

void SetOmegaOptions(bool force, const OmegaSetupHost& host) {
    // The host may leave log empty, and calling an empty std::function throws.
    const auto log = [&host](const std::string& line) {
        if (host.log) host.log(line);
    };
    // Only the exact text "0" counts as done, so a missing value lets the set-up run. With force
    // the mark is not looked at.
    if (!force && registry_text(kDorvKey, "CheckOmega") == "0") return;
    const std::string universe = registry_text(kUniverseKey, "Path");
    if (universe.empty()) return;  // Omega is not installed: tried again at the next start

    // Declared outside the try because the symbol step uses the same connection. The result is
    // dereferenced untested, so open_database has to report failure by throwing, not by returning
    // null.
    std::unique_ptr<fw::Database> db;
    try {
        db = host.open_database({in_folder(universe, "universe.mdb"), "Admin", ""});
        if (!fw::HasRow(*db, "Exchange", "ABBR", std::string("KAVRO"))) {
            log("Registering KAVRO exchange...");
            fw::InsertRow(*db, "Exchange", OmegaExchangeRow());
        }
    } catch (const std::exception& e) {
        // Not recorded as done: the next start tries again.
        log(std::string("Error accessing exchanges list: ") + e.what());
        return;
    }

    // A host without a symbols function and one that returns nullopt both skip this step, and the
    // set-up carries on.
    if (auto symbols = host.symbols ? host.symbols() : std::nullopt) {
        log("Checking symbols...");
        try {
            RegisterOmegaSymbols(*db, *symbols);
        } catch (const std::exception& e) {
            // Unlike an exchange error, this one does not return: the filter file is still handled
            // and the mark can still be set.
            log(std::string("Error registering symbols: ") + e.what());
        }
    }
    db.reset();

    // Without GlobalServer's folder there is no filter file to look for.
    const std::string server = registry_text(kServerKey, "ServerDir");
    if (!server.empty()) {
        const std::string filter = in_folder(server, "symfilt.dat");
        // NoFile and AlreadyThere go on to set the mark; only Failed leaves it unset.
        if (AddExchangeToSymbolFilter(filter) == SymbolFilterResult::Failed) {
            log("Error writing " + filter + ".");
            return;
        }
    }
    write_registry_text(kDorvKey, "CheckOmega", "0");
}

// ---- Before an export ----

bool CheckOmegaResources(MachineResources& machine, const std::function<void()>& disable_export) {
    // An unknown amount of free space is treated as low. This only warns; the result depends on
    // memory alone.
    const auto free_bytes = machine.FreeDiskBytes();
    if (!free_bytes || *free_bytes < 10000000)
        fw::ShowInfo("Free disk space on your hard drive is low. It may cause some problems in working with Omega "
                     "ProSuite. To export Omega data you need at least 10Mb of free space.");
    // The limit is in decimal megabytes, so a machine reporting a full 67108864 bytes passes.
    if (machine.TotalPhysicalMemory() >= 64000000) return true;
    fw::ShowInfo("At least 64Mb of physical memory required to export Omega data. Export to Omega will be disabled.");
    if (disable_export) disable_export();
    return false;
}

// ---- The converter ----

namespace {

// In double quotes, read back as the text itself by a Windows program's command line parser.
std::string in_quotes(std::string_view argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            // Held back until the next character shows whether they must be doubled.
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled, and the quote
        // gets one of its own.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote comes next, so trailing backslashes are doubled too; a single one would
    // escape that quote and the argument would run on into the next.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

std::string QuoteArgument(std::string_view argument) {
    // An empty argument must be quoted or it would vanish from the command line. Backslashes alone
    // need no quotes.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) return std::string(argument);
    return in_quotes(argument);
}

std::string ConverterCommandLine(std::string_view omz_path, bool smart_import, bool automatic) {
    std::string folder(omz_path);
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    // Always in quotes, as the converter has always been given its folder.
    return "vantor.exe " + in_quotes("/o:" + folder) + (automatic ? " /m /g /x /s:+ /a:+" : " /m /x /s:+ /a:+") +
           (smart_import ? " /i:+ /d:+" : " /i:- /d:-");
}

// The mode is stored before the test for a running converter, so RepeatLast repeats an automatic
// start even if that one was skipped. A failed resource check leaves the earlier mode in place.
void ConverterLauncher::Automatic(const ConverterOptions& options) {
    if (!host_.CheckOmegaResources()) return;
    last_ = Mode::Automatic;
    if (host_.ConverterRunning()) return;
    host_.StartProgram(ConverterCommandLine(options.omz_path, options.smart_import, true));
}

// Starts the converter without asking whether one is already running, unlike Automatic.
void ConverterLauncher::Manual(const ConverterOptions& options) {
    if (!host_.CheckOmegaResources()) return;
    last_ = Mode::Manual;
    host_.StartProgram(ConverterCommandLine(options.omz_path, options.smart_import, false));
}

// Only the mode is remembered: the options are those passed now, and the resource check runs
// again.
void ConverterLauncher::RepeatLast(const ConverterOptions& options) {
    if (last_ == Mode::Automatic) Automatic(options);
    else Manual(options);
}

}  // namespace outputs
