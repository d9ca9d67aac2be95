// Test databases on SQLite through ODBC: the host's SQLite ODBC driver (Debian's
// libsqliteodbc, registered with unixODBC as "SQLite3"), reached natively through unixODBC
// and under Wine through odbc32.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>

#include "fw/odbc.h"

namespace fw::testing {

inline constexpr const char* kSqliteOdbcDriver = "SQLite3";

// A fresh folder under the system's temporary folder, removed with all it holds.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& tag) {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("dorv-" + tag + "-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Opens a database file through the SQLite driver.
inline std::unique_ptr<Database> OpenSqlite(const std::string& path) {
    return OdbcOpener(kSqliteOdbcDriver)(DatabaseFile{path, "Admin", ""});
}

// Creates the database file (an empty file is an empty SQLite database) and runs the
// statements that make its tables.
inline void CreateSqliteDatabase(const std::string& path, std::initializer_list<const char*> statements) {
    { std::ofstream(path, std::ios::binary); }
    auto db = OpenSqlite(path);
    for (const char* sql : statements) db->Run(sql);
}

}  // namespace fw::testing
