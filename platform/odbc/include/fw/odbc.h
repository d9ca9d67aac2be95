// The database interface (fw/database.h) over ODBC, the database interface every Windows
// machine has: through the Windows driver manager (odbc32) in the Windows build, through
// unixODBC natively. Under Wine, odbc32 hands the calls to the host's unixODBC, so the
// drivers there are host libraries.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fw/database.h"

namespace fw {

// The Microsoft Access driver of Windows, which opens Jet databases (.mdb).
inline constexpr const char* kAccessOdbcDriver = "Microsoft Access Driver (*.mdb)";

// Connects with an ODBC connection text (no prompt); raises DbError with the driver's
// message when it cannot.
std::unique_ptr<Database> OpenOdbcDatabase(std::string_view connection_text);

// The connection text that opens file with the named driver. A driver whose name holds
// "SQLite" is a host library (the SQLite driver under Wine or natively): it takes the file
// as "Database=" with the host's path (HostFilePath) and never creates a missing one. Any
// other driver takes "DBQ=" with the path as it stands and the file's user and password.
// Values that hold a separator or a brace are enclosed in braces, so no path or password
// can add attributes of its own.
std::string OdbcConnectionText(std::string_view driver, const DatabaseFile& file);

// The host's path of a path of this program: under Wine the Unix path of a Windows path;
// elsewhere the path unchanged.
std::string HostFilePath(const std::string& path);

// Opens files with OdbcConnectionText(driver, file).
DatabaseOpener OdbcOpener(std::string driver);

}  // namespace fw
