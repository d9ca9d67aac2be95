/*
 * Carries the database interface over ODBC's C calls. An opener builds the connection text and an
 * OdbcDatabase from it; that connects and hands out OdbcStatement objects, which bind values,
 * execute, and read columns of the fetched row. Texts are UTF-8 outside and UTF-16 towards the
 * driver, and return codes pass through check(), which turns a failure into a DbError with the
 * driver's messages. Handles are freed by their owners, so statements have to go before their
 * database, and the connection goes before its environment.
 */
#include "fw/odbc.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "fw/utf16.h"

namespace fw {

namespace {

// to_wide copies UTF-16 units one to one, and the byte lengths given to the driver are computed
// from this size.
static_assert(sizeof(SQLWCHAR) == 2, "the driver manager's wide texts are UTF-16");

using WideText = std::vector<SQLWCHAR>;  // UTF-16, without a terminating zero

WideText to_wide(std::string_view utf8) {
    const std::u16string units = Utf8ToUtf16(utf8);
    return WideText(units.begin(), units.end());
}

// count is in UTF-16 units, while several ODBC calls report bytes; callers divide first.
std::string to_utf8(const SQLWCHAR* text, std::size_t count) {
    return Utf16ToUtf8(std::u16string(text, text + count));
}

// For calls that are given SQL_NTS and find the end of the text by its zero.
WideText terminated(WideText text) {
    text.push_back(0);
    return text;
}

// Whether a diagnostic record of the handle has the state.
bool has_state(SQLSMALLINT type, SQLHANDLE handle, std::string_view wanted) {
    // Diagnostic records count from 1. The first call that yields no record ends the search, and
    // at most eight are read.
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        // Only the state matters here. A message cut to fit still counts as success in
        // SQL_SUCCEEDED.
        SQLWCHAR message[2] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, record, state, &native, message, 2, &length))) return false;
        if (to_utf8(state, 5) == wanted) return true;
    }
    return false;
}

// Whether the driver manager of the environment lists a driver of the name.
bool driver_listed(SQLHENV environment, const std::string& driver) {
    std::vector<SQLWCHAR> name(512), attributes(2048);
    SQLSMALLINT name_length = 0, attributes_length = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The first round asks for the start of the list, the later ones for the next entry. The bound
    // ends the loop even with a driver manager that never reports the end.
    for (int n = 0; n < 1000; ++n, direction = SQL_FETCH_NEXT) {
        const SQLRETURN r = SQLDriversW(environment, direction, name.data(), SQLSMALLINT(name.size()), &name_length,
                                        attributes.data(), SQLSMALLINT(attributes.size()), &attributes_length);
        if (!SQL_SUCCEEDED(r)) return false;
        // The reported length is that of the whole name even when the buffer cut it: 600 reported
        // for 512 units is read as 511, the last unit being the terminator.
        const std::size_t shown = std::min<std::size_t>(std::size_t(std::max<SQLSMALLINT>(name_length, 0)), name.size() - 1);
        const std::string listed = to_utf8(name.data(), shown);
        if (listed.size() == driver.size() &&
            std::equal(listed.begin(), listed.end(), driver.begin(), [](char a, char b) {
                // tolower is undefined for negative values, which a plain char of a UTF-8 text can
                // have; hence the casts.
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
    }
    return false;
}

// The driver's messages for a handle, one "[state] message" after the other.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string text;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> message(1024);
        SQLSMALLINT length = 0;
        const SQLRETURN r = SQLGetDiagRecW(type, handle, record, state, &native, message.data(),
                                           static_cast<SQLSMALLINT>(message.size()), &length);
        if (!SQL_SUCCEEDED(r)) break;
        if (!text.empty()) text += " ";
        // Same clamp as in driver_listed: a longer message is shown up to its first 1023 units.
        const std::size_t shown = std::min<std::size_t>(std::size_t(std::max<SQLSMALLINT>(length, 0)), message.size() - 1);
        text += "[" + to_utf8(state, 5) + "] " + to_utf8(message.data(), shown);
    }
    return text.empty() ? "no message from the driver" : text;
}

// SQL_SUCCESS_WITH_INFO passes as success. SQL_NO_DATA does not, so callers for which it is a
// normal answer test for it before they come here.
void check(SQLRETURN r, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(r)) return;
    throw DbError(std::string(what) + ": " + diagnostics(type, handle));
}

// An ODBC handle, freed with its owner still alive (members are destroyed in reverse order).
class Handle {
public:
    // Allocates under the parent, which must outlive this object. Only the environment has none
    // and passes SQL_NULL_HANDLE.
    Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) {
            handle_ = SQL_NULL_HANDLE;
            throw DbError("The database driver manager is not available.");
        }
    }
    ~Handle() {
        if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
    }
    // A copy would free the same handle twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }

private:
    SQLSMALLINT type_;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// Rounding comes before the split into fields so that a carry reaches the date: 0.999999 of a day
// is 86399.91 seconds, rounds to 86400, and becomes midnight of the next day rather than a time
// with 60 seconds.
SQL_TIMESTAMP_STRUCT to_timestamp(DateTime value) {
    // Whole seconds: the databases keep no finer times.
    const DateTime rounded = std::round(value * kSecondsPerDay) / kSecondsPerDay;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    DecodeDate(rounded, year, month, day);
    DecodeTime(rounded, hour, minute, second, ms);
    // Zeroed, so the fraction field, which is not set below, goes out as 0.
    SQL_TIMESTAMP_STRUCT t{};
    t.year = static_cast<SQLSMALLINT>(year);
    t.month = static_cast<SQLUSMALLINT>(month);
    t.day = static_cast<SQLUSMALLINT>(day);
    t.hour = static_cast<SQLUSMALLINT>(hour);
    t.minute = static_cast<SQLUSMALLINT>(minute);
    t.second = static_cast<SQLUSMALLINT>(second);
    return t;
}

// ODBC's fraction counts billionths of a second, so 250000000 becomes 250 ms; finer parts are cut
// off. Fields that form no valid date or time raise DbError instead of giving a wrong value.
DateTime from_timestamp(const SQL_TIMESTAMP_STRUCT& t) {
    DateTime date = 0, time = 0;
    if (!TryEncodeDate(t.year, t.month, t.day, date) ||
        !TryEncodeTime(t.hour, t.minute, t.second, int(t.fraction / 1000000), time))
        throw DbError("The database holds a date that is no valid date.");
    return CombineDateTime(date, time);
}

// One bound parameter's storage: the driver reads it at Execute.
struct Parameter {
    DbValue value;
    WideText text;
    unsigned char flag = 0;
    SQLINTEGER integer = 0;
    double number = 0;
    SQL_TIMESTAMP_STRUCT timestamp{};
    // Handed to the driver by address like the data: SQL_NULL_DATA for a null, the length in bytes
    // for a text. For the fixed-size types it stays 0, as their size follows from the C type.
    SQLLEN indicator = 0;
};

// A prepared statement with its bound values. The order of use is Bind, Execute, then Fetch until
// it gives false, with the column readers working on the row fetched last. Bindings outlast
// Execute, so a statement can be run again with only the changed parameters bound anew.
class OdbcStatement final : public DbStatement {
public:
    OdbcStatement(SQLHDBC connection, std::string_view sql) : statement_(SQL_HANDLE_STMT, connection) {
        WideText text = terminated(to_wide(sql));
        // The driver takes in the statement during this call, so the local text may go afterwards.
        check(SQLPrepareW(statement_.get(), text.data(), SQL_NTS), SQL_HANDLE_STMT, statement_.get(),
              "Can't prepare a statement");
    }

    void Bind(int index, const DbValue& value) override {
        if (index < 1) throw DbError("Parameters count from 1.");
        // Parameters may be bound in any order; indexes skipped so far stay as empty slots.
        if (parameters_.size() < std::size_t(index)) parameters_.resize(std::size_t(index));
        auto& slot = parameters_[std::size_t(index) - 1];
        // A fresh Parameter for each binding. The new addresses reach the driver through
        // SQLBindParameter below, before the next Execute reads them.
        slot = std::make_unique<Parameter>();
        Parameter& p = *slot;
        p.value = value;
        // These defaults remain for a null, which has no type of its own: a text of size 1 with no
        // data, where the indicator alone tells the driver it is null.
        SQLSMALLINT c_type = SQL_C_CHAR, sql_type = SQL_VARCHAR;
        SQLULEN size = 1;
        SQLSMALLINT digits = 0;
        SQLPOINTER data = nullptr;
        SQLLEN buffer_length = 0;
        if (std::holds_alternative<DbNull>(value)) {
            p.indicator = SQL_NULL_DATA;
        } else if (const bool* flag = std::get_if<bool>(&value)) {
            p.flag = *flag ? 1 : 0;
            c_type = SQL_C_BIT;
            sql_type = SQL_BIT;
            data = &p.flag;
        } else if (const std::int32_t* integer = std::get_if<std::int32_t>(&value)) {
            p.integer = *integer;
            c_type = SQL_C_SLONG;
            sql_type = SQL_INTEGER;
            // The largest 32-bit integer, 2147483647, has ten digits.
            size = 10;
            data = &p.integer;
        } else if (const double* number = std::get_if<double>(&value)) {
            p.number = *number;
            c_type = SQL_C_DOUBLE;
            sql_type = SQL_DOUBLE;
            // The decimal digits a double holds reliably.
            size = 15;
            data = &p.number;
        } else if (const std::string* text = std::get_if<std::string>(&value)) {
            p.text = to_wide(*text);
            // Taken before the terminator is added, so it counts the text alone: "abc" gives 6
            // bytes.
            p.indicator = SQLLEN(p.text.size() * sizeof(SQLWCHAR));
            p.text.push_back(0);  // a driver may read the terminator although it has the length
            c_type = SQL_C_WCHAR;
            sql_type = SQL_WVARCHAR;
            // In characters without the terminator: "abc" now holds 4 units and gives 3. An empty
            // text gives 1, since a column size of 0 is refused by some drivers.
            size = std::max<SQLULEN>(p.text.size() - 1, 1);
            // Read only after the push_back above, which may move the buffer.
            data = p.text.data();
            buffer_length = SQLLEN(p.text.size() * sizeof(SQLWCHAR));
        } else {
            p.timestamp = to_timestamp(std::get<DbTimestamp>(value).value);
            c_type = SQL_C_TYPE_TIMESTAMP;
            sql_type = SQL_TYPE_TIMESTAMP;
            // The length of a time written as yyyy-mm-dd hh:mm:ss, without a fraction.
            size = 19;
            data = &p.timestamp;
            buffer_length = sizeof p.timestamp;
        }
        check(SQLBindParameter(statement_.get(), SQLUSMALLINT(index), SQL_PARAM_INPUT, c_type, sql_type, size, digits,
                               data, buffer_length, &p.indicator),
              SQL_HANDLE_STMT, statement_.get(), "Can't bind a parameter");
    }

    void Execute() override {
        // Closes the result set of an earlier run, without which executing again is a sequence
        // error. The prepared statement and its bindings stay.
        SQLFreeStmt(statement_.get(), SQL_CLOSE);
        const SQLRETURN r = SQLExecute(statement_.get());
        // A searched update or delete that touches no row is no failure.
        if (r == SQL_NO_DATA) return;
        check(r, SQL_HANDLE_STMT, statement_.get(), "Statement failed");
    }

    // False means the rows are at an end; a failure raises, so the two cannot be confused.
    bool Fetch() override {
        const SQLRETURN r = SQLFetch(statement_.get());
        if (r == SQL_NO_DATA) return false;
        check(r, SQL_HANDLE_STMT, statement_.get(), "Can't read a row");
        return true;
    }

    // Reads a text of unknown length by repeated SQLGetData calls on the same column. A text of
    // 1200 characters comes as 511, 511 and 178. Null gives nullopt, an empty text an empty
    // string.
    std::optional<std::string> Text(int column) override {
        std::vector<SQLWCHAR> chunk(512);
        std::string out;
        for (;;) {
            SQLLEN length = 0;
            const SQLRETURN r = SQLGetData(statement_.get(), SQLUSMALLINT(column), SQL_C_WCHAR, chunk.data(),
                                           SQLLEN(chunk.size() * sizeof(SQLWCHAR)), &length);
            if (r == SQL_NO_DATA) break;  // the whole value has been read
            check(r, SQL_HANDLE_STMT, statement_.get(), "Can't read a text column");
            // SQL_NULL_DATA is negative, so it has to be sorted out before the length is used as a
            // size.
            if (length == SQL_NULL_DATA) return std::nullopt;
            // A long value comes in pieces: each full one ends in a terminator.
            const std::size_t room = chunk.size() - 1;
            // The length reported is what was left before this call, in bytes, or SQL_NO_TOTAL
            // when the driver cannot tell. In both cases a piece holds no more than the buffer's
            // 511 units; of the 1200 characters above the first call reports 2400 bytes.
            const std::size_t got = length == SQL_NO_TOTAL || std::size_t(length) / sizeof(SQLWCHAR) > room
                                        ? room
                                        : std::size_t(length) / sizeof(SQLWCHAR);
            out += to_utf8(chunk.data(), got);
            // SQL_SUCCESS marks the last piece; a cut one comes with SQL_SUCCESS_WITH_INFO and the
            // loop goes on.
            if (r == SQL_SUCCESS) break;
        }
        return out;
    }

    std::optional<std::int32_t> Integer(int column) override {
        SQLINTEGER value = 0;
        if (!get(column, SQL_C_SLONG, &value, sizeof value)) return std::nullopt;
        return value;
    }

    std::optional<double> Float(int column) override {
        double value = 0;
        if (!get(column, SQL_C_DOUBLE, &value, sizeof value)) return std::nullopt;
        return value;
    }

    std::optional<DateTime> Timestamp(int column) override {
        SQL_TIMESTAMP_STRUCT value{};
        if (!get(column, SQL_C_TYPE_TIMESTAMP, &value, sizeof value)) return std::nullopt;
        return from_timestamp(value);
    }

    std::int64_t RowCount() override {
        SQLLEN count = 0;
        // ODBC lets a driver answer -1 when it does not know the count, and that is passed on as
        // it is.
        check(SQLRowCount(statement_.get(), &count), SQL_HANDLE_STMT, statement_.get(), "Can't count the rows");
        return count;
    }

private:
    // Reads a value of fixed size in one call and gives false for a null, in which case the
    // caller's variable is not to be used.
    bool get(int column, SQLSMALLINT c_type, void* data, SQLLEN size) {
        SQLLEN length = 0;
        check(SQLGetData(statement_.get(), SQLUSMALLINT(column), c_type, data, size, &length), SQL_HANDLE_STMT,
              statement_.get(), "Can't read a column");
        return length != SQL_NULL_DATA;
    }

    Handle statement_;
    // Held by pointer because the driver keeps the addresses of the fields: growing the vector
    // moves the pointers, not the parameters.
    std::vector<std::unique_ptr<Parameter>> parameters_;
};

// One connection with its own environment. Outside a transaction ODBC's autocommit makes each
// statement final by itself; BeginTransaction turns that off until Commit or Rollback.
class OdbcDatabase final : public Database {
public:
    // driver: the name the connection text asks for, "" when the caller has none; a driver
    // of that name that cannot be loaded raises DbDriverError.
    OdbcDatabase(std::string_view connection_text, const std::string& driver) {
        // The version has to be declared before a connection can be allocated, which is why
        // connection_ is a pointer filled in here and not a plain member like environment_.
        check(SQLSetEnvAttr(environment_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, environment_.get(), "Can't set up the driver manager");
        connection_ = std::make_unique<Handle>(SQL_HANDLE_DBC, environment_.get());
        WideText text = terminated(to_wide(connection_text));
        std::vector<SQLWCHAR> completed(1024);
        SQLSMALLINT completed_length = 0;
        const SQLRETURN r = SQLDriverConnectW(connection_->get(), nullptr, text.data(), SQL_NTS, completed.data(),
                                              SQLSMALLINT(completed.size()), &completed_length, SQL_DRIVER_NOPROMPT);
        // IM002: no driver of the name, IM003: its library does not load (Windows' driver
        // manager); unixODBC takes a name it does not list for a library's file and says
        // only that it cannot open it, so a name the driver manager does not list counts too.
        if (!SQL_SUCCEEDED(r) && !driver.empty() &&
            (has_state(SQL_HANDLE_DBC, connection_->get(), "IM002") ||
             has_state(SQL_HANDLE_DBC, connection_->get(), "IM003") || !driver_listed(environment_.get(), driver)))
            throw DbDriverError(driver, diagnostics(SQL_HANDLE_DBC, connection_->get()));
        check(r, SQL_HANDLE_DBC, connection_->get(), "Can't open the database");
        connected_ = true;
        SQLWCHAR quote[8] = {};
        SQLSMALLINT quote_length = 0;
        // The length comes in bytes, so a one-character quote reports 2 and is halved. A single
        // blank is ODBC's sign for a driver without quoted names; the double quote then stays.
        if (SQL_SUCCEEDED(SQLGetInfoW(connection_->get(), SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &quote_length))) {
            const std::string q = to_utf8(quote, std::size_t(std::max<SQLSMALLINT>(quote_length, 0)) / sizeof(SQLWCHAR));
            if (!q.empty() && q != " ") quote_ = q;
        }
    }

    // ODBC refuses to disconnect while a transaction is open, so unfinished work is rolled back
    // first. The handles are freed after this body, by the members.
    ~OdbcDatabase() override {
        if (!connected_) return;
        if (in_transaction_) SQLEndTran(SQL_HANDLE_DBC, connection_->get(), SQL_ROLLBACK);
        SQLDisconnect(connection_->get());
    }

    std::unique_ptr<DbStatement> Prepare(std::string_view sql) override {
        // The statement borrows the connection's handle without owning it, so it must be destroyed
        // before this object.
        return std::make_unique<OdbcStatement>(connection_->get(), sql);
    }

    // Encloses a name in the driver's quote and doubles each quote inside it, so a name cannot end
    // its own quoting: with the double quote, a"b becomes "a""b".
    std::string QuoteName(std::string_view name) override {
        std::string out = quote_;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name.compare(i, quote_.size(), quote_) == 0) {
                out += quote_ + quote_;
                // The loop's own step adds the remaining one, which skips the whole quote even if
                // it is longer than one character.
                i += quote_.size() - 1;
            } else {
                out += name[i];
            }
        }
        return out + quote_;
    }

    void BeginTransaction() override {
        if (in_transaction_) throw DbError("A transaction is open already.");
        // ODBC has no call to begin a transaction; the first statement after autocommit is off
        // starts it.
        check(SQLSetConnectAttrW(connection_->get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                 0),
              SQL_HANDLE_DBC, connection_->get(), "Can't begin a transaction");
        in_transaction_ = true;
    }
    void Commit() override { end(SQL_COMMIT, "Can't commit"); }
    void Rollback() override { end(SQL_ROLLBACK, "Can't roll back"); }

private:
    void end(SQLSMALLINT how, const char* what) {
        if (!in_transaction_) throw DbError("No transaction is open.");
        // Cleared before the outcome is known: after a Commit that raises, a Rollback raises too,
        // because no transaction counts as open.
        in_transaction_ = false;
        const SQLRETURN r = SQLEndTran(SQL_HANDLE_DBC, connection_->get(), how);
        // Back to autocommit before the result is checked, so a failure does not skip it.
        SQLSetConnectAttrW(connection_->get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        check(r, SQL_HANDLE_DBC, connection_->get(), what);
    }

    // Declared before connection_, so it is destroyed after it; an environment cannot be freed
    // while it has connections.
    Handle environment_{SQL_HANDLE_ENV, SQL_NULL_HANDLE};
    std::unique_ptr<Handle> connection_;
    bool connected_ = false;
    bool in_transaction_ = false;
    std::string quote_ = "\"";
};

bool contains_nocase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

// An attribute value as it stands, or in braces (a closing brace doubled) when it could
// end the attribute or start another.
std::string attribute_value(std::string_view value) {
    // Blanks at either end need braces too, as they could be trimmed otherwise. So a;b becomes
    // {a;b}, and p}q becomes {p}}q}.
    const bool plain = value.find_first_of(";{}=") == std::string_view::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) return std::string(value);
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

}  // namespace

std::unique_ptr<Database> OpenOdbcDatabase(std::string_view connection_text) {
    // With no driver name to report, a driver that does not load raises a plain DbError here, not
    // a DbDriverError.
    return std::make_unique<OdbcDatabase>(connection_text, std::string());
}

// With the Access driver on Windows, the file C:\data.mdb and no user or password, this gives
// Driver={Microsoft Access Driver (*.mdb)};DBQ=C:\data.mdb;UID=;PWD=;
std::string OdbcConnectionText(std::string_view driver, const DatabaseFile& file, OdbcDrivers drivers) {
    // The driver's name goes in braces, as the driver managers expect it.
    std::string text = "Driver={";
    for (char c : driver) {
        text += c;
        // A closing brace in the name is doubled, or it would end the value early.
        if (c == '}') text += '}';
    }
    text += "};";
    // The user and password of the file are left out for this driver.
    if (contains_nocase(driver, "SQLite")) return text + "Database=" + attribute_value(HostFilePath(file.path)) + ";NoCreat=1;";
    const std::string credentials = "UID=" + attribute_value(file.user) + ";PWD=" + attribute_value(file.password) + ";";
    if (drivers == OdbcDrivers::Windows) return text + "DBQ=" + attribute_value(file.path) + ";" + credentials;
    const std::string host = attribute_value(HostFilePath(file.path));
    return text + "DBQ=" + host + ";Database=" + host + ";" + credentials;
}

namespace {

#ifdef _WIN32
// Wine's kernel32 names the Unix file of a Windows path; Windows has no such export.
using UnixName = char*(__cdecl*)(const wchar_t*);
// Looked up at run time, since a program linked to this export would not start on Windows. The
// result is null there, and that is also how the functions below tell Wine from Windows.
UnixName wine_unix_name() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<UnixName>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                  : nullptr;
}
#endif

}  // namespace

OdbcDrivers CurrentOdbcDrivers() {
#ifdef _WIN32
    return wine_unix_name() ? OdbcDrivers::Host : OdbcDrivers::Windows;
#else
    return OdbcDrivers::Host;
#endif
}

std::string HostFilePath(const std::string& path) {
#ifdef _WIN32
    const UnixName unix_name = wine_unix_name();
    if (!unix_name) return path;
    // A length of -1 makes the count include the terminator, so wide ends up with a zero of its
    // own inside its size.
    const int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (size <= 0) return path;
    std::wstring wide(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), size);
    char* host = unix_name(wide.c_str());
    // With no Unix name to be had, the path goes back unchanged, as it does outside Wine.
    if (!host) return path;
    std::string out = host;
    // Wine allocates the name on the process heap and leaves it to the caller, so it is freed
    // here, after the copy.
    HeapFree(GetProcessHeap(), 0, host);
    return out;
#else
    return path;
#endif
}

DatabaseOpener OdbcOpener(std::string driver) {
    // The lambda owns its copy of the name, so the opener can outlive this call. Each use makes a
    // new connection and passes the name along, which lets a driver that fails to load raise
    // DbDriverError.
    return [driver = std::move(driver)](const DatabaseFile& file) {
        return std::make_unique<OdbcDatabase>(OdbcConnectionText(driver, file), driver);
    };
}

}  // namespace fw
