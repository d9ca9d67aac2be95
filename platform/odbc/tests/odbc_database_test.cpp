/*
 * Checks the fw database layer against a real SQLite file reached through ODBC, then the text it
 * builds to connect. The fixture gives each test its own folder, file and open connection, so rows
 * written by one test are not seen by another. Values go in as bound parameters and come back
 * through typed column reads, while failures are expected as exceptions. The last test opens no
 * database and only compares connection strings and paths.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fw/database.h"
#include "fw/odbc.h"
#include "fw/testing/sqlite_odbc.h"

namespace {

using fw::DbNull;
using fw::DbTimestamp;
using fw::testing::CreateSqliteDatabase;
using fw::testing::OpenSqlite;
using fw::testing::ScratchFolder;

class OdbcDatabase : public ::testing::Test {
protected:
    // CreateSqliteDatabase closes its own connection before it returns, so db_ is then the only
    // one open on the file. The table name holds a space and a colon, so it works in SQL only when
    // quoted; table_ keeps the quoted form, ready to be joined into statements.
    void SetUp() override {
        CreateSqliteDatabase(path_, {"CREATE TABLE \"Data Series:42\" (\"Ticker\" TEXT, \"Count\" INTEGER, "
                                     "\"Close\" DOUBLE, \"Flag\" BIT, \"Date\" TIMESTAMP)"});
        db_ = OpenSqlite(path_);
        table_ = db_->QuoteName("Data Series:42");
    }
    // A missing count becomes -1, which can't equal an expected number of rows.
    int rows() {
        auto s = db_->Run("SELECT COUNT(*) FROM " + table_);
        EXPECT_TRUE(s->Fetch());
        return s->Integer(1).value_or(-1);
    }
    void insert(const std::string& ticker, std::int32_t count) {
        db_->Run("INSERT INTO " + table_ + " (\"Ticker\", \"Count\") VALUES (?, ?)", {ticker, count});
    }

    // The order of these members matters: path_ is built from folder_, and destruction runs in
    // reverse, so db_ closes the file before folder_ removes it.
    ScratchFolder folder_{"odbc"};
    std::string path_ = folder_.file("port.db");
    std::unique_ptr<fw::Database> db_;
    std::string table_;
};

TEST_F(OdbcDatabase, BoundValuesComeBackAsTheyWent) {
    const fw::DateTime when = fw::EncodeDate(2005, 3, 4) + fw::EncodeTime(10, 15, 30);
    // Quote marks, SQL syntax, UTF-8 characters of two, three and four bytes, and a long text:
    // each must travel as data and not be read as part of the statement.
    const std::string texts[] = {"O'Brien \"quoted\"", "x'); DROP TABLE t; --", "Kurs \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x93\x88",
                                 std::string(1500, 'w'), ""};
    for (const std::string& text : texts) {
        // Leaves one row per pass, which the final Fetch relies on when it expects no second row.
        db_->Run("DELETE FROM " + table_);
        db_->Run("INSERT INTO " + table_ + " VALUES (?, ?, ?, ?, ?)",
                 {text, std::int32_t{2130706433}, 1.3125, true, DbTimestamp{when}});
        // Binding the text here as well means it must match in a comparison inside the database,
        // not only read back alike.
        auto s = db_->Run("SELECT \"Ticker\", \"Count\", \"Close\", \"Flag\", \"Date\" FROM " + table_ +
                          " WHERE \"Ticker\" = ?", {text});
        ASSERT_TRUE(s->Fetch()) << text;
        EXPECT_EQ(s->Text(1), text);
        EXPECT_EQ(s->Integer(2), 2130706433);
        // 1.3125 is 21/16, exact in binary, so plain equality holds.
        EXPECT_EQ(s->Float(3), 1.3125);
        EXPECT_EQ(s->Integer(4), 1);
        // Times are counted in days, and 10:15:30 has no exact binary fraction, so half a second
        // of difference is allowed.
        EXPECT_NEAR(s->Timestamp(5).value_or(0), when, 0.5 / fw::kSecondsPerDay);
        EXPECT_FALSE(s->Fetch());
    }
}

TEST_F(OdbcDatabase, NullsReadAsMissing) {
    db_->Run("INSERT INTO " + table_ + " VALUES (?, ?, ?, ?, ?)", {DbNull{}, DbNull{}, DbNull{}, DbNull{}, DbNull{}});
    auto s = db_->Run("SELECT \"Ticker\", \"Count\", \"Close\", \"Date\" FROM " + table_);
    ASSERT_TRUE(s->Fetch());
    EXPECT_EQ(s->Text(1), std::nullopt);
    EXPECT_EQ(s->Integer(2), std::nullopt);
    EXPECT_EQ(s->Float(3), std::nullopt);
    EXPECT_EQ(s->Timestamp(4), std::nullopt);
}

TEST_F(OdbcDatabase, APreparedStatementRunsAgainWithNewValues) {
    auto insert_row = db_->Prepare("INSERT INTO " + table_ + " (\"Ticker\", \"Count\") VALUES (?, ?)");
    for (std::int32_t i = 0; i < 5; ++i) {
        // Parameters count from 1, and both are bound anew before each Execute.
        insert_row->Bind(1, "T" + std::to_string(i));
        insert_row->Bind(2, i);
        insert_row->Execute();
        // The count belongs to the latest execution; it does not add up over the loop.
        EXPECT_EQ(insert_row->RowCount(), 1);
    }
    EXPECT_EQ(rows(), 5);
    // The rows hold 0 to 4, so 3 and 4 go. A delete that matches nothing reports 0 and does not
    // throw.
    auto gone = db_->Run("DELETE FROM " + table_ + " WHERE \"Count\" >= ?", {std::int32_t{3}});
    EXPECT_EQ(gone->RowCount(), 2);
    EXPECT_EQ(db_->Run("DELETE FROM " + table_ + " WHERE \"Count\" > ?", {std::int32_t{100}})->RowCount(), 0);
}

TEST_F(OdbcDatabase, ATransactionLeftWithoutCommitLeavesTheOldRows) {
    insert("OLD", 1);
    try {
        fw::DbTransaction transaction(*db_);
        db_->Run("DELETE FROM " + table_);
        insert("NEW", 2);
        // Throws after the delete and the insert have both succeeded, so Commit is skipped and the
        // transaction object is destroyed uncommitted while the exception unwinds.
        db_->Run("INSERT INTO no_such_table VALUES (1)");
        transaction.Commit();
        FAIL() << "the insert into a missing table went through";
    } catch (const fw::DbError&) {
    }
    auto s = db_->Run("SELECT \"Ticker\" FROM " + table_);
    ASSERT_TRUE(s->Fetch());
    EXPECT_EQ(s->Text(1), "OLD");
    EXPECT_FALSE(s->Fetch());

    {
        fw::DbTransaction transaction(*db_);
        insert("KEPT", 3);
        transaction.Commit();
    }
    insert("AFTER", 4);  // autocommit again after the transaction
    // Reopening counts what reached the file, not what the old connection could see: OLD, KEPT and
    // AFTER make 3.
    db_.reset();
    db_ = OpenSqlite(path_);
    EXPECT_EQ(rows(), 3);
}

TEST_F(OdbcDatabase, FailuresCarryTheDriversMessage) {
    try {
        db_->Run("SELECT x FROM no_such_table");
        FAIL();
    } catch (const fw::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos) << e.what();
    }
    // file() only joins the path and creates nothing. SQLite by default creates a database that
    // doesn't exist, hence the check below that the failed open left no file.
    const std::string missing = folder_.file("missing.db");
    EXPECT_THROW(OpenSqlite(missing), fw::DbError);
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a missing database was created";
    EXPECT_THROW(fw::OpenOdbcDatabase("Driver={No Such Driver};DBQ=x.mdb"), fw::DbError);
}

TEST_F(OdbcDatabase, ADriverThatCannotBeLoadedIsNamed) {
    try {
        fw::OdbcOpener("No Such Driver (*.mdb)")({folder_.file("port.mdb"), "Admin", ""});
        FAIL();
    } catch (const fw::DbDriverError& e) {
        EXPECT_EQ(e.driver(), "No Such Driver (*.mdb)");
        EXPECT_STREQ(e.what(), "the database driver \"No Such Driver (*.mdb)\" cannot be loaded");
        EXPECT_EQ(e.diagnostics().front(), '[') << e.diagnostics();  // the driver manager's "[state] message"
    }
    // A database the driver cannot open is no driver failure.
    EXPECT_THROW(
        {
            try {
                // The inner handler catches DbDriverError first, so the outer check is met only by
                // a DbError of another kind.
                OpenSqlite(folder_.file("missing.db"));
            } catch (const fw::DbDriverError&) {
                FAIL() << "a missing file reported as a missing driver";
            }
        },
        fw::DbError);
}

TEST(OdbcConnectionText, TakesTheFormItsDriverNeeds) {
    using fw::OdbcDrivers;
    const std::string host = fw::HostFilePath("C:\\Omega\\universe.mdb");
    // A value containing a semicolon is wrapped in braces and a closing brace inside it is
    // doubled: pa}ss;x=1 becomes {pa}}ss;x=1}. The SQLite cases expect the user and password to be
    // left out, and the same text for both kinds of drivers.
    struct Case {
        const char* driver;
        OdbcDrivers drivers;
        fw::DatabaseFile file;
        std::string text;
    } cases[] = {
        {fw::kAccessOdbcDriver, OdbcDrivers::Windows, {"C:\\Omega\\universe.mdb", "Admin", ""},
         "Driver={Microsoft Access Driver (*.mdb)};DBQ=C:\\Omega\\universe.mdb;UID=Admin;PWD=;"},
        {fw::kAccessOdbcDriver, OdbcDrivers::Windows, {"C:\\A;B\\NDTSPort.mdb", "Admin", "pa}ss;x=1"},
         "Driver={Microsoft Access Driver (*.mdb)};DBQ={C:\\A;B\\NDTSPort.mdb};UID=Admin;PWD={pa}}ss;x=1};"},
        // A host library under the Access driver's name: the host's file, under both names.
        {fw::kAccessOdbcDriver, OdbcDrivers::Host, {"C:\\Omega\\universe.mdb", "Admin", "pw"},
         "Driver={Microsoft Access Driver (*.mdb)};DBQ=" + host + ";Database=" + host + ";UID=Admin;PWD=pw;"},
        {"SQLite3", OdbcDrivers::Windows, {"port.db", "Admin", "secret"},
         "Driver={SQLite3};Database=" + fw::HostFilePath("port.db") + ";NoCreat=1;"},
        {"SQLite3", OdbcDrivers::Host, {"port.db", "Admin", "secret"},
         "Driver={SQLite3};Database=" + fw::HostFilePath("port.db") + ";NoCreat=1;"},
    };
    for (const Case& c : cases) EXPECT_EQ(fw::OdbcConnectionText(c.driver, c.file, c.drivers), c.text);
    // Natively and under Wine the drivers are the host's libraries.
    EXPECT_EQ(fw::CurrentOdbcDrivers(), OdbcDrivers::Host);
#ifdef _WIN32
    // Under Wine the host's driver gets the Unix file of a Windows path.
    const std::string windows = fw::HostFilePath("C:\\windows");
    EXPECT_EQ(windows.front(), '/') << windows;
    // What precedes these last 11 characters depends on where Wine keeps its drives, so only the
    // leading slash and the ending are compared.
    EXPECT_EQ(windows.substr(windows.size() - 11), "/c:/windows") << windows;
#else
    EXPECT_EQ(fw::HostFilePath("/tmp/x y"), "/tmp/x y");
#endif
}

}  // namespace
