// The converter's checks of its folders and dates before a run, and the searches of the
// output folder for archives already written (month folders YYYY_MM holding the
// intraday archives iYYMMDD.omz; the daily archives dYYMM.omz in the output folder).
#pragma once

#include <string>
#include <vector>

#include "fw/datetime.h"
#include "vantor/settings.h"

namespace vantor {

// The day of the newest intraday archive in the output folder (00:00), or `today`
// three months back when there is none (the last day of a shorter month).
fw::DateTime FindResumeDate(const std::string& output_dir, fw::DateTime today);

// The control a failed check puts the focus on.
enum class SettingsControl { None, Format, MsDir, Output, From };

struct SettingsCheck {
    bool ok = true;
    SettingsControl focus = SettingsControl::None;
    std::string message;
};

// In order: the format, the MetaStock folder (MASTER and EMASTER in it), the output
// folder (created with its parents; empty passes), the date range. Adds the separator
// to both folders. Reports the first failure.
SettingsCheck CheckSettings(VantorControls& controls);

// Every intraday archive below `folder` (recursing into entries whose names contain
// '_') whose name's date lies within the two days, both included. Paths are the folder's
// followed by the name; the folder ends with the separator.
std::vector<std::string> CollectIntradayArchives(const std::string& folder, fw::DateTime from_day,
                                                 fw::DateTime to_day);

// For every month of the range, the output folder's path followed by dYYMM (without
// extension) when that archive exists.
std::vector<std::string> ListDailyArchives(const std::string& output_dir, fw::DateTime from_day,
                                           fw::DateTime to_day);

// "iYYMMDD..." / "dYYMM...": the two-digit fields of an archive name from its second
// character; false when they are not digits.
bool ArchiveNameDay(const std::string& name, int& year, int& month, int& day);

}  // namespace vantor
