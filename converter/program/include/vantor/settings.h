// What the converter window holds between runs and what its command line sets: the
// values of its controls and the run flags. The window fills its controls from these
// and reads them back; the core (command line, checks, the run) works on them alone.
#pragma once

#include <optional>
#include <string>

#include "fw/datetime.h"

namespace vantor {

// Folders end with the platform's separator once they are checked (CheckSettings) or
// set from the command line; an empty folder stays empty.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The one output format the converter writes: index 0 of the format list.
inline constexpr const char* kFormatName = "Omega ZIP file (Server 4.0 format)";

struct VantorControls {
    int format_index = 0;
    std::string ms_dir;      // MetaStock data folder
    std::string output_dir;  // folder that receives the archives
    fw::DateTime from = 0;   // date range of the run, with times
    fw::DateTime to = 0;
    bool selected = false;      // only the securities listed and active in IMASTER
    bool create = true;         // read the folder and write the archives
    bool import = true;         // drive GlobalServer's wizards ("Smart import")
    bool delete_data = true;    // delete the range in GlobalServer first
    bool delete_enabled = true;  // follows `import`
};

struct VantorFlags {
    bool start_at_once = false;    // g: start at the first activation, no range dialog
    bool close_when_done = false;  // x: close the window when the run has ended
    bool import_daily = true;      // cleared by i:i
    bool import_intraday = true;   // cleared by i:d
    // An unattended run shows its failures in the status bar instead of message boxes,
    // so that nobody has to answer them.
    bool unattended() const { return start_at_once || close_when_done; }
};

// The folder text as the command line and the checks keep it: the separator appended
// when it is missing; an empty text stays empty.
std::string WithTrailingSeparator(std::string folder);

// The controls the window keeps between runs, under HKEY_CURRENT_USER kArchiveSettingsKey
// (texts as they stand, checks "1"/"0"; the date range and the format are not kept). A
// value never stored reads as none, and the control keeps what it shows.
inline constexpr const char* kArchiveSettingsKey = "Software\\Kavro\\Dorv 3.0\\Archive";
struct StoredControls {
    std::optional<std::string> ms_dir, output_dir;
    std::optional<bool> selected, create, import, delete_data, delete_enabled;
};
StoredControls LoadStoredControls();
// A failed write is ignored and the rest written.
void SaveStoredControls(const VantorControls& controls);

}  // namespace vantor
