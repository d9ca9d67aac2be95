// A small database interface: one connection, statements prepared with parameters bound by
// position, explicit transactions and typed column reads. The exports of the outputs layer
// reach their databases only through it; platform/odbc implements it over ODBC.
//
// Every value that comes from outside (tickers, symbols, names) goes into a statement as a
// bound parameter, never into its text; table and field names go in through QuoteName.
//
// Failures raise DbError with the driver's message. A Database and its statements belong to
// one thread at a time; a statement must not outlive its database.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fw/datetime.h"

namespace fw {

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The driver a database is opened through cannot be loaded: the driver manager knows no
// driver of that name, or the driver's library does not load. The text names the driver;
// diagnostics holds what the driver manager said.
class DbDriverError : public DbError {
public:
    DbDriverError(const std::string& driver, std::string diagnostics)
        : DbError("the database driver \"" + driver + "\" cannot be loaded"),
          driver_(driver),
          diagnostics_(std::move(diagnostics)) {}
    const std::string& driver() const { return driver_; }
    const std::string& diagnostics() const { return diagnostics_; }

private:
    std::string driver_;
    std::string diagnostics_;
};

struct DbNull {};
// A date-time column value (as opposed to a plain floating-point one).
struct DbTimestamp {
    DateTime value = 0;
};
// A parameter: null, a flag, a 32-bit integer, a floating-point number, a text (UTF-8) or a
// date-time (to the second).
using DbValue = std::variant<DbNull, bool, std::int32_t, double, std::string, DbTimestamp>;

class DbStatement {
public:
    virtual ~DbStatement() = default;
    // Parameter index from 1; the value is copied and stays bound until the next Bind of
    // the same index.
    virtual void Bind(int index, const DbValue& value) = 0;
    // Runs the statement with the values bound; a result of an earlier run is dropped.
    virtual void Execute() = 0;
    // The next row of the result; false after the last.
    virtual bool Fetch() = 0;
    // Columns of the current row, from 1, each read once and in order; nullopt for null.
    // A value that the column's data cannot give (a text that is no number) raises DbError.
    virtual std::optional<std::string> Text(int column) = 0;
    virtual std::optional<std::int32_t> Integer(int column) = 0;
    virtual std::optional<double> Float(int column) = 0;
    virtual std::optional<DateTime> Timestamp(int column) = 0;
    // Rows changed by the last Execute of an insert, update or delete.
    virtual std::int64_t RowCount() = 0;
};

class Database {
public:
    virtual ~Database() = default;
    virtual std::unique_ptr<DbStatement> Prepare(std::string_view sql) = 0;
    // A table or field name in the driver's identifier quotes (doubled where it holds one).
    virtual std::string QuoteName(std::string_view name) = 0;
    // Statements outside a transaction commit one by one.
    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;

    // Prepare, bind the parameters in order, Execute; the statement is returned for Fetch.
    std::unique_ptr<DbStatement> Run(std::string_view sql, std::initializer_list<DbValue> parameters = {});
};

// Rolls back unless Commit was called: every way out of a block of statements that throws
// leaves the database as it was before the block.
class DbTransaction {
public:
    explicit DbTransaction(Database& db) : db_(db) { db_.BeginTransaction(); }
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;
    void Commit();

private:
    Database& db_;
    bool open_ = true;
};

// A row's fields and values, in the order they are written.
using DbFields = std::vector<std::pair<std::string, DbValue>>;
// INSERT INTO table (fields...) VALUES (?, ...), every value bound.
void InsertRow(Database& db, std::string_view table, const DbFields& fields);
// Whether some row of table has value in field (compared by the database).
bool HasRow(Database& db, std::string_view table, std::string_view field, const DbValue& value);

// What opens a database file: its path, the user and the password it is opened with.
struct DatabaseFile {
    std::string path;
    std::string user;
    std::string password;
};
// Opens the file or raises DbError.
using DatabaseOpener = std::function<std::unique_ptr<Database>(const DatabaseFile&)>;

}  // namespace fw
