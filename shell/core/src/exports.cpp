/*
 * Connects the program's options and options table to the Omega, Ensign and TradingSolutions
 * exports. Stored settings and server items are read from the registry of the current user, and
 * rows of the options table are matched with those items by name. DorvExports holds one database
 * opener, which it hands to both the Omega setup and TradingSolutions, so a driver that cannot be
 * loaded is reported once between them. Option values are read at the time of use, while the
 * opener and password are fixed at construction.
 */
#include "shell/exports.h"

#include <atomic>
#include <cmath>
#include <memory>

#include "components/reg.h"
#include "components/wire_time.h"
#include "fw/odbc.h"
#include "fw/registry.h"
#include "fw/text_forms.h"
#include "shell/settings.h"

namespace shell {

namespace {

constexpr auto kExportsUser = fw::RegistryRoot::CurrentUser;

// A missing field, a null and a value that cannot be read as a boolean all count as false. So a
// table without Active has no active rows, and one without IsExpired has no expired ones.
bool flag_of(fw::DataSet& table, const char* field) {
    const fw::Field* f = table.FindField(field);
    try {
        return f && !f->IsNull() && f->AsBoolean();
    } catch (const std::exception&) {
        return false;
    }
}

std::string text_of(fw::DataSet& table, const char* field) {
    const fw::Field* f = table.FindField(field);
    return f ? f->AsString() : std::string();
}

// A tick size as the registry keeps it (the user's decimal separator, or a point).
double tick_of(const std::string& text) {
    // With a comma as the user's separator, "0,01" is taken by the first try and "0.01" by the
    // second. Text that neither accepts gives 0, which callers treat as no tick size.
    double tick = 0;
    if (fw::TryStrToFloat(text, tick, fw::user_format_settings())) return tick;
    fw::FormatSettings point = fw::user_format_settings();
    point.decimal_separator = '.';
    return fw::TryStrToFloat(text, tick, point) ? tick : 0;
}

// Walks the table from its first row and puts it back on the row it was on.
template <typename Visit>
void each_row(fw::DataSet& table, Visit visit) {
    // The visitor must leave the cursor where it is, since the loop steps on from there. A table
    // that is not active is not walked at all.
    if (!table.Active()) return;
    const fw::Bookmark mark = table.GetBookmark();
    for (table.First(); !table.Eof(); table.Next()) visit();
    table.GotoBookmark(mark);
}

// The opener the exports share: the first time the driver cannot be loaded, the log says
// which driver that is and where another is set; every failure still raises.
fw::DatabaseOpener reporting_driver_failure(fw::DatabaseOpener open, ProgramLog& log) {
    // Held by pointer so that copies of the opener share one flag; atomic so that of several
    // threads failing together only one writes the line.
    auto reported = std::make_shared<std::atomic<bool>>(false);
    return [open = std::move(open), &log, reported](const fw::DatabaseFile& file) {
        try {
            return open(file);
        } catch (const fw::DbDriverError& e) {
            if (!reported->exchange(true))
                log.Log("The database driver \"" + e.driver() + "\" cannot be loaded (" + e.diagnostics() +
                        "): the Omega and TradingSolutions databases are not reached. Another ODBC driver is set as "
                        "the text value DatabaseDriver of HKEY_CURRENT_USER" +
                        std::string(kDorvKey) + ", read when Dorv starts.");
            // Rethrown so the caller still sees the failure; other kinds of exception pass through
            // without this log line.
            throw;
        }
    };
}

}  // namespace

// Starts from the built-in values and replaces one only when the registry holds a non-empty text,
// so a missing key or value leaves the default.
ExportDatabaseSettings ReadExportDatabaseSettings() {
    ExportDatabaseSettings settings{fw::kAccessOdbcDriver, outputs::kTradingSolutionsPassword};
    if (auto key = fw::registry().Open(kExportsUser, kDorvKey, false)) {
        if (auto driver = key->ReadString("DatabaseDriver"); driver && !driver->empty()) settings.driver = *driver;
        if (auto password = key->ReadString("TradingSolPassword"); password && !password->empty())
            settings.trading_solutions_password = *password;
    }
    return settings;
}

// Joins three parallel lists by index. The names decide how many items there are: with three names
// and two tick sizes, the third item gets an empty tick size, and surplus IDs or ticks are
// ignored.
std::vector<StoredItem> ReadStoredServerItems() {
    const std::string key = std::string(kDorvKey) + "\\" + kServerSourceName + "\\Items";
    std::vector<std::string> ids, names, ticks;
    comp::LoadStringsFromRegistry(kExportsUser, key, "ID", ids);
    comp::LoadStringsFromRegistry(kExportsUser, key, "Name", names);
    comp::LoadStringsFromRegistry(kExportsUser, key, "TickSize", ticks);
    std::vector<StoredItem> items;
    for (std::size_t i = 0; i < names.size(); ++i)
        items.push_back({i < ids.size() ? ids[i] : "", names[i], i < ticks.size() ? ticks[i] : ""});
    return items;
}

void RegisterEnsignSymbols(fw::DataSet& options_table, const std::vector<StoredItem>& items, const std::string& folder,
                           ProgramLog& log) {
    each_row(options_table, [&] {
        if (!flag_of(options_table, "Active") || flag_of(options_table, "IsExpired")) return;
        const std::string name = text_of(options_table, "Name");
        for (const StoredItem& item : items) {
            if (item.name != name) continue;
            const double tick = tick_of(item.tick_size);
            // The decimals come from the tick's power of ten: 0.01 has the logarithm -2 and gives
            // 2. The test for a positive tick keeps zero away from the logarithm, which has no
            // finite value there.
            const int decimals = tick > 0 ? std::abs(comp::RoundHalfAway(std::log10(tick))) : 0;
            std::int64_t id = 0;
            fw::TryStrToInt64(item.id, id);
            const auto result = outputs::RegisterEnsignSymbol(folder, name, std::int32_t(id), decimals);
            if (result == outputs::EnsignRegistration::SymbolTooLong)
                log.Log("Ensign: the symbol " + name + " is longer than " + std::to_string(outputs::kEnsignSymbolMax) +
                        " characters: not registered.");
            else if (result == outputs::EnsignRegistration::Failed)
                log.Log("Ensign: the symbol " + name + " was not registered: its symbol files cannot be written.");
            // Ends the visit to this row only; the walk goes on with the next. The first stored
            // item with the name is used, even when its registration failed.
            return;
        }
    });
}

// The lambda and the wrapped opener keep references to the options and the log, so both must
// outlive this object. The TradingSolutions member is built from the stored opener, which
// therefore has to be declared before it in the class.
DorvExports::DorvExports(ProgramLog& log, Options& options, fw::DataSet& options_table, ExportsPlatform& platform,
                         fw::DatabaseOpener open_database, std::string trading_solutions_password)
    : log_(log),
      options_(options),
      options_table_(options_table),
      platform_(platform),
      open_database_(reporting_driver_failure(std::move(open_database), log)),
      // On the bar writer's thread, which may be the fast download's worker.
      ensign_([&options] {
          // One snapshot supplies all three values, instead of three separate reads between which
          // another thread could change the options.
          const OptionsSnapshot o = options.Current();
          return outputs::EnsignOptions{o.EnsignPath, o.EnsnFileFize, o.DRTAdj};
      }),
      trading_solutions_(open_database_, std::move(trading_solutions_password)),
      launcher_(*this) {}

void DorvExports::SetOmegaOptions(bool force) {
    // The options' button waits under the hourglass; the first show has the splash window.
    if (force) platform_.SetHourglass(true);
    outputs::OmegaSetupHost host;
    host.log = [this](const std::string& line) { log_.Log(line); };
    host.open_database = open_database_;
    // No value means the table is not open, which the setup can tell apart from an open table
    // without rows.
    host.symbols = [this]() -> std::optional<std::vector<std::string>> {
        if (!options_table_.Active()) return std::nullopt;
        std::vector<std::string> symbols;
        each_row(options_table_, [&] { symbols.push_back(text_of(options_table_, "Symbol")); });
        return symbols;
    };
    outputs::SetOmegaOptions(force, host);
    if (force) platform_.SetHourglass(false);
}

// The callback handed over here switches the Omega export option off; when it runs is decided by
// the check itself.
bool DorvExports::CheckOmegaResources() {
    return outputs::CheckOmegaResources(platform_.Machine(), [this] { options_.Set(option::EnableOmegaExport, false); });
}

void DorvExports::CheckOmegaPrerequisites() { CheckOmegaResources(); }

void DorvExports::RegisterEnsignSymbols() {
    if (!options_.Flag(option::Ensign)) return;
    // The qualifier is needed: the member function of the same name hides the free one.
    shell::RegisterEnsignSymbols(options_table_, ReadStoredServerItems(), options_.Text(option::EnsignPath), log_);
}

// A standard exception ends here as a log line, so the caller carries on without the exchange.
void DorvExports::EnsureTradingSolutionsExchange() {
    try {
        trading_solutions_.RegisterExchange();
    } catch (const std::exception& e) {
        log_.Log(std::string("TradingSolutions exchange not registered: ") + e.what());
    }
}

void DorvExports::OmegaExportCommand(bool automatic) {
    if (automatic) launcher_.Automatic(converter_options());
    else launcher_.Manual(converter_options());
}

void DorvExports::ObtainEnsignValues() {
    const outputs::EnsignValues values = outputs::ReadEnsignValues(
        [this](const std::string& file, const char* section, const char* key, int fallback) {
            return platform_.IniInteger(file, section, key, fallback);
        });
    options_.Set(option::EnsignPath, values.folder);
    // Written only when a value was found, so that otherwise the stored adjustment stays as it is.
    if (values.hour_adjust) options_.Set(option::DRTAdj, std::int64_t{*values.hour_adjust});
    options_.Set(option::EnsnFileFize, std::int64_t{values.file_size});
}

outputs::ConverterOptions DorvExports::converter_options() const {
    // Filled by position: the order must match the fields of ConverterOptions.
    return {options_.Text(option::OMZPath), options_.Flag(option::EnableOmegaImport)};
}

}  // namespace shell
