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

// Where the drivers are: Windows drivers, or host libraries (natively through unixODBC,
// and under Wine, whose odbc32 hands the calls to the host's unixODBC).
enum class OdbcDrivers { Windows, Host };
OdbcDrivers CurrentOdbcDrivers();

// The connection text that opens file with the named driver. A driver whose name holds
// "SQLite" is a host library (the SQLite driver under Wine or natively): it takes the file
// as "Database=" with the host's path (HostFilePath) and never creates a missing one. Any
// other driver takes "DBQ=" and the file's user and password; a Windows driver the path as
// it stands, a host library (one registered under an Access driver's name, say) the host's
// path, both as "DBQ=" and as "Database=", the names host drivers know it by.
// Values that hold a separator or a brace are enclosed in braces, so no path or password
// can add attributes of its own.
std::string OdbcConnectionText(std::string_view driver, const DatabaseFile& file,
                               OdbcDrivers drivers = CurrentOdbcDrivers());

// The host's path of a path of this program: under Wine the Unix path of a Windows path;
// elsewhere the path unchanged.
std::string HostFilePath(const std::string& path);

// Opens files with OdbcConnectionText(driver, file); raises DbDriverError when the driver
// cannot be loaded.
DatabaseOpener OdbcOpener(std::string driver);

}  // namespace fw
