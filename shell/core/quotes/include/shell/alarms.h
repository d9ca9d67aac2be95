// Price alarms: the rows the user edits (TblAlarms) and the saved rows the quote
// handling checks (TblAlarmsCheck), both kept under the registry key Alarms, one
// numbered sub-key per row. An alarm fires when a price reaches or passes its level.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "components/memory_data.h"

namespace shell {

inline constexpr const char* kAlarmsKey = "\\SOFTWARE\\Kavro\\Dorv4\\Alarms";

// How a firing alarm is heard: a sound file played without stopping one already
// playing, or the standard beep.
class AlarmSound {
public:
    virtual ~AlarmSound() = default;
    virtual void Beep() = 0;
    // False when the file cannot be played.
    virtual bool PlayFile(const std::string& path) = 0;
};

class Alarms {
public:
    // Works on the data module's two alarm tables (TDm) and loads both from the registry.
    // Item keeps the whole instrument name.
    Alarms(AlarmSound& sound, comp::TQelMemoryData& alarms, comp::TQelMemoryData& checks);

    // For a changed price of an instrument shown in the quote window: the first enabled
    // row of this item and series (both exactly) whose level lies in (previous, price]
    // or [price, previous) fires: its Counter grows and the sound plays. Nothing while
    // previous is not above 0 (no price was shown yet).
    void CheckAlarm(std::string_view item, std::string_view series, double previous, double price);

    // The check table again from the registry (every Counter empty); then on_reloaded.
    void ReloadAlarmChecks();
    // "&Apply" (and "&OK"): the edited rows to the registry, then ReloadAlarmChecks.
    void Apply();
    // "&Cancel": the edited rows back from the registry.
    void Cancel();

    // Called after ReloadAlarmChecks, so that the quote window repaints its marks.
    std::function<void()> on_reloaded;

    // The first enabled check row of this item and series, or -1; its counter (0 when
    // empty) for the quote window's cell.
    int CheckRow(std::string_view item, std::string_view series);
    int Counter(int check_row);

    comp::TQelMemoryData& TblAlarms;
    comp::TQelMemoryData& TblAlarmsCheck;

private:
    AlarmSound& sound_;
};

// The Item pick list of the alarms window: the names of the options' item grid without
// its header, each once.
std::vector<std::string> AlarmItemPickList(const std::vector<std::string>& item_grid_column);

}  // namespace shell
