// The TradingSolutions port database.
#include "outputs/trading_solutions.h"

#include <charconv>

#include "fw/registry.h"

namespace outputs {

namespace {

constexpr const char* kSettingsKey = "\\Software\\NeuroDimension\\TradingSolutions\\Settings";
constexpr const char* kRecentKey = "\\Software\\NeuroDimension\\TradingSolutions\\__MRUFileList";

// A missing key and a missing value both give "", so callers have one case to test.
std::string user_setting(const char* key, const char* name) {
    auto open = fw::registry().Open(fw::RegistryRoot::CurrentUser, key, false);
    return open ? open->ReadString(name).value_or("") : "";
}

// A "Data ID" as the integer it must be; nullopt for anything else.
std::optional<long long> series_id(const std::string& text) {
    long long id = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, id);
    // from_chars stops at the first character that is no digit, so "12a" is turned away by the end
    // check; a leading space or a number too large for long long comes back as an error.
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return id;
}

// The delete and the inserts of ExportBars both take their dates from here, so the same bar gives
// the same date in each.
fw::DateTime bar_date(const MSBar& bar) { return fw::kUnixEpochDay + bar.time / fw::kSecondsPerDay; }

}  // namespace

std::string TradingSolutionsWorkFolder() {
    std::string folder = user_setting(kSettingsKey, "Work 2.1");
    if (folder.empty()) {
        // The folder of the most recent workspace serves when no work folder is set: "C:\Data\a.x"
        // gives "C:\Data". A path without a separator leaves the folder empty, which connect()
        // answers with nullptr.
        const std::string workspace = user_setting(kRecentKey, "Workspace0");
        const std::size_t slash = workspace.find_last_of("\\/");
        if (slash != std::string::npos) folder = workspace.substr(0, slash);
    }
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

// The Name has to be the one RegisterExchange looks for, or a second call would add a second row.
// A bias is the minutes added to local time to get UTC, so -60 puts noon at 11:00 UTC.
fw::DbFields TradingSolutionsExchangeRow() {
    using I = std::int32_t;
    return {
        {"Name", std::string("KAVRO")},
        {"Symbol Source Group ID", I{0}},
        {"Open Time", fw::DbTimestamp{0}},
        {"Close Time", fw::DbTimestamp{fw::EncodeTime(23, 59, 0)}},
        {"Flags", I{2130706433}},
        {"TZI Bias", I{-60}},
        {"TZI Standard Bias", I{0}},
        {"TZI Daylight Bias", I{-60}},
        {"TZI Standard Month", I{10}},
        {"TZI Standard DayOfWeek", I{0}},
        {"TZI Standard Day", I{5}},
        {"TZI Standard Hour", I{3}},
        {"TZI Standard Minute", I{0}},
        {"TZI Daylight Month", I{3}},
        {"TZI Daylight DayOfWeek", I{0}},
        {"TZI Daylight Day", I{5}},
        {"TZI Daylight Hour", I{2}},
        {"TZI Daylight Minute", I{0}},
        {"Time Zone Name", std::string("W. Europe Standard Time")},
    };
}

std::unique_ptr<fw::Database> TradingSolutionsExport::connect() {
    const std::string folder = TradingSolutionsWorkFolder();
    if (folder.empty()) return nullptr;  // TradingSolutions is not installed
    return open_database_({folder + "NDTSPort.mdb", "Admin", password_});
}

bool TradingSolutionsExport::ExportBars(const std::vector<MSBar>& bars, const std::string& ticker) {
    if (bars.empty()) return false;
    auto db = connect();
    if (!db) return false;
    auto found = db->Run("SELECT " + db->QuoteName("Data ID") + " FROM " + db->QuoteName("Data") + " WHERE " +
                             db->QuoteName("Ticker") + " = ?",
                         {ticker});
    if (!found->Fetch()) return false;  // TradingSolutions keeps no series of this ticker
    const auto id = series_id(found->Text(1).value_or(""));
    if (!id) throw fw::DbError("the data series of " + ticker + " has no number as its Data ID.");
    found.reset();
    // A placeholder cannot take the place of a table name, so the ID goes into the statement's
    // text, and for that it has to be an integer: 7 gives "Data Series:7".
    const std::string series = db->QuoteName("Data Series:" + std::to_string(*id));

    fw::DbTransaction transaction(*db);
    // Rows from the first bar's date on are replaced, also those later than the last bar, so bars
    // has to start with its oldest bar. Exporting the same bars twice does not double them.
    db->Run("DELETE FROM " + series + " WHERE " + db->QuoteName("Date") + " >= ?", {fw::DbTimestamp{bar_date(bars.front())}});
    auto append = db->Prepare("INSERT INTO " + series + " (" + db->QuoteName("Date") + ", " + db->QuoteName("Open") +
                              ", " + db->QuoteName("High") + ", " + db->QuoteName("Low") + ", " +
                              db->QuoteName("Close") + ", " + db->QuoteName("Volume") + ") VALUES (?, ?, ?, ?, ?, ?)");
    for (const MSBar& bar : bars) {
        append->Bind(1, fw::DbTimestamp{bar_date(bar)});
        append->Bind(2, bar.open);
        append->Bind(3, bar.high);
        append->Bind(4, bar.low);
        append->Bind(5, bar.close);
        append->Bind(6, bar.volume);
        append->Execute();
    }
    append.reset();
    transaction.Commit();
    return true;
}

bool TradingSolutionsExport::RegisterExchange() {
    auto db = connect();
    if (!db) return false;
    bool there = false;
    try {
        // Only the lookup is inside the try; an error from InsertRow goes on to the caller.
        there = fw::HasRow(*db, "Exchanges", "Name", std::string("KAVRO"));
    } catch (const fw::DbError&) {
        return false;  // no table of exchanges in this database
    }
    if (there) return false;
    fw::InsertRow(*db, "Exchanges", TradingSolutionsExchangeRow());
    return true;
}

}  // namespace outputs
