// The main window's rules that need no window: which commands are enabled in which state
// (UpdateControls), which options rows the grid shows under each tab and with which cell
// texts, the width of the load-date column, the sort order a header click picks, and the
// texts of the about box, the splash window and the statistics window.
//
// Main thread only; nothing here keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/dataset.h"
#include "fw/text_forms.h"

namespace shell {

// What UpdateControls reads.
struct ControlInputs {
    bool login_form_visible = false;  // the connection's own login form is shown
    int connection_state = 0;         // 0 disconnected, 1 offline, 2 handshake, 3 logged in
    bool worker_running = false;      // the fast history download
    bool folder_open = false;         // a MetaStock folder is open: a pass is running
    bool timer_enabled = false;       // the download schedule is armed
    bool enable_news = false;         // "Enable news"
    // A road holds the MetaStock folders or waits for the answer to one of its boxes
    // (shell/folder_roads.h): Start, Options, the tabs and Fast download wait for it.
    bool folders_busy = false;
};

// What UpdateControls sets. Gif1: logged in (or the fast download), animated while work
// runs; Gif2: otherwise.
struct ControlStates {
    bool gif1_visible = false, gif1_animated = false, gif2_visible = true;
    bool timer_armed = false;
    bool start = true, stop = false, options = true, fast_download = true;
    bool tabs = true, omega = true, news = false;
    bool clear_current_item = false;  // the row being downloaded is no longer marked
};

// While the connection's login form is shown, Start, Stop, Options and Fast download are
// disabled and (connecting) Gif1 animated; everything else keeps its previous state.
ControlStates DeriveControls(const ControlInputs& in, const ControlStates& previous);

// The grid's tabs.
enum class ShowMode { Active = 0, All = 1, New = 2 };

// One data line of the options grid.
struct GridLine {
    std::string active;  // "-1" expired, "1" active, "0" otherwise
    std::string name, period, load_date, directory;
    // Name, period and folder joined by ";": the form of the row being downloaded.
    std::string Key() const { return name + ";" + period + ";" + directory; }
};

// The rows of the options table (fields Name, Active, LoadDate, PeriodStr, IsNew,
// IsExpired, Directory) that the tab shows, in table order; the table's position is kept.
std::vector<GridLine> OptionsGridLines(fw::DataSet& options, ShowMode mode, const fw::FormatSettings& settings);

// Column widths of the grid at the first show (column 5, the folder, hidden).
inline constexpr int kGridColumnWidths[6] = {12, 50, 100, 50, 100, 0};
// The load-date column takes what columns 0 to 3 leave of the grid's width.
int LoadDateColumnWidth(int grid_width, const int (&widths)[6]);

// Columns 1 to 4 sort by these fields; "" for the others.
std::string SortFieldOfColumn(int column);
// A header click on column: the same field again turns the order round, another field
// sorts ascending. False (nothing changed) for a column that sorts nothing.
bool ApplyHeaderClick(int column, std::string& sort_field, int& sort_order);
// The column that shows the sort field (0 when none does).
int SortColumn(std::string_view sort_field);

// "version a.b.d" (about box) or "ver. a.b.d" (splash) of a four-part file version, a line
// feed and the copyright text.
std::string AboutVersionText(std::string_view file_version, std::string_view copyright);
std::string SplashVersionText(std::string_view file_version, std::string_view copyright);

// A counter of the statistics window: "#,##0" with the settings' thousands separator.
std::string CounterText(std::uint64_t value, const fw::FormatSettings& settings);

// OK of the date input dialog (TFrmInpDate) with this text in its date-time edit: nullopt
// when the text stands for a date-time (the dialog closes and the caller reads it), else
// the message that refuses it (the dialog stays open, the focus in the edit).
std::optional<std::string> InputDateRefusal(std::string_view text, const fw::FormatSettings& settings);

}  // namespace shell
