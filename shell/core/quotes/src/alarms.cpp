/*
 * Keeps price alarms in two tables loaded from one registry key: TblAlarms is the copy being
 * edited, TblAlarmsCheck the one prices are compared with. Apply stores the edited copy and then
 * reloads the other from the registry, so edits count once they are applied. CheckAlarm looks for
 * a level crossed between two prices, counts the hit in TblAlarmsCheck and makes the sound.
 */
#include "shell/alarms.h"

#include <algorithm>

#include "components/reg.h"

namespace shell {

namespace {

// A null or unreadable flag counts as off, so one bad row does not stop the search through the
// others.
bool boolean_of(const fw::Field& f) {
    try {
        return !f.IsNull() && f.AsBoolean();
    } catch (...) {
        return false;
    }
}

}  // namespace

Alarms::Alarms(AlarmSound& sound, comp::TQelMemoryData& alarms, comp::TQelMemoryData& checks)
    : TblAlarms(alarms), TblAlarmsCheck(checks), sound_(sound) {
    comp::LoadTableFromRegistry(fw::RegistryRoot::CurrentUser, kAlarmsKey, TblAlarms);
    comp::LoadTableFromRegistry(fw::RegistryRoot::CurrentUser, kAlarmsKey, TblAlarmsCheck);
}

int Alarms::CheckRow(std::string_view item, std::string_view series) {
    auto& t = TblAlarmsCheck;
    int row = 0;
    for (t.First(); !t.Eof(); t.Next(), ++row)
        if (t.FieldByName("Item").AsString() == item && t.FieldByName("Quote").AsString() == series &&
            boolean_of(t.FieldByName("Enabled")))
            return row;
    return -1;
}

// Counts rows from the first record as CheckRow does, so the table must keep its order between the
// two calls. A row past the end or an empty counter gives 0.
int Alarms::Counter(int check_row) {
    auto& t = TblAlarmsCheck;
    t.First();
    for (int k = 0; k < check_row && !t.Eof(); ++k) t.Next();
    if (t.Eof() || t.FieldByName("Counter").IsNull()) return 0;
    return int(t.FieldByName("Counter").AsInteger());
}

void Alarms::CheckAlarm(std::string_view item, std::string_view series, double previous, double price) {
    // Without a previous price there is no movement that could cross a level.
    if (!(previous > 0)) return;
    auto& t = TblAlarmsCheck;
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName("Item").AsString() != item || t.FieldByName("Quote").AsString() != series ||
            !boolean_of(t.FieldByName("Enabled")))
            continue;
        double level = 0;
        try {
            level = t.FieldByName("Value").AsFloat();
        } catch (...) {
            continue;
        }
        // Reaching a level fires, leaving it does not: with level 1.10, a move from 1.09 to 1.10
        // fires, but 1.10 to 1.11 or back to 1.09 does not.
        const bool rose_onto = previous < level && level <= price;
        const bool fell_onto = price <= level && level < previous;
        if (!rose_onto && !fell_onto) continue;
        // A counter that cannot be read or stored must not keep the sound from playing.
        try {
            fw::Field& counter = t.FieldByName("Counter");
            const std::int64_t n = counter.IsNull() ? 0 : counter.AsInteger();
            t.Edit();
            counter.SetAsInteger(n + 1);
            t.Post();
        } catch (...) {
        }
        const std::string file = t.FieldByName("Sound").AsString();
        if (file.empty() || !sound_.PlayFile(file)) sound_.Beep();
        // The first crossed level in table order ends the search, so one price change makes one
        // sound and raises one counter.
        return;
    }
}

void Alarms::ReloadAlarmChecks() {
    comp::LoadTableFromRegistry(fw::RegistryRoot::CurrentUser, kAlarmsKey, TblAlarmsCheck);
    if (on_reloaded) on_reloaded();
}

void Alarms::Apply() {
    // A row still being edited is posted first, so that its changes are in what gets saved.
    if (TblAlarms.State() == fw::DataSetState::Edit || TblAlarms.State() == fw::DataSetState::Insert) TblAlarms.Post();
    comp::SaveTableToRegistry(fw::RegistryRoot::CurrentUser, kAlarmsKey, TblAlarms);
    ReloadAlarmChecks();
}

void Alarms::Cancel() {
    if (TblAlarms.State() == fw::DataSetState::Edit || TblAlarms.State() == fw::DataSetState::Insert) TblAlarms.Cancel();
    comp::LoadTableFromRegistry(fw::RegistryRoot::CurrentUser, kAlarmsKey, TblAlarms);
}

// Entry 0 is skipped and repeats are dropped in order of first appearance: {"Name", "A", "B", "A"}
// gives {"A", "B"}.
std::vector<std::string> AlarmItemPickList(const std::vector<std::string>& item_grid_column) {
    std::vector<std::string> out;
    for (std::size_t k = 1; k < item_grid_column.size(); ++k)
        if (std::find(out.begin(), out.end(), item_grid_column[k]) == out.end()) out.push_back(item_grid_column[k]);
    return out;
}

}  // namespace shell
