/*
 * Works out what the main window shows from plain values and data sets, and hands the results back
 * for the caller to apply. DeriveControls gives the state of the controls, OptionsGridLines the
 * rows of the grid, and the smaller functions its column width, its sorting and some texts. The
 * sort functions share one column numbering, with 0 for no sorted column.
 */
#include "shell/main_window.h"

#include "components/date_time_text.h"
#include "components/version_text.h"

namespace shell {

// Starts from the previous state because the login branch sets only part of it: timer_armed stays
// as it was, and the gif fields change only in connection states 1 and 2.
ControlStates DeriveControls(const ControlInputs& in, const ControlStates& previous) {
    ControlStates s = previous;
    s.clear_current_item = false;
    if (in.login_form_visible) {
        s.start = s.stop = s.options = s.fast_download = false;
        if (in.connection_state == 1 || in.connection_state == 2) {
            s.gif1_visible = true;
            s.gif2_visible = false;
            s.gif1_animated = true;
        }
    } else {
        // State 3 with no folder open and no worker shows gif1 without animating it, so stop is
        // enabled, and start is too unless the folders are busy.
        s.gif1_visible = in.connection_state > 2 || in.worker_running;
        s.gif2_visible = !s.gif1_visible;
        s.gif1_animated = (s.gif1_visible && in.folder_open) || in.worker_running;
        s.timer_armed = in.timer_enabled;
        s.stop = s.gif1_visible || s.timer_armed;
        s.start = s.options = !s.gif1_animated && !in.folders_busy;
        s.fast_download = s.gif2_visible && !in.worker_running && !in.folders_busy;
        s.clear_current_item = !s.gif1_animated;
    }
    // Computed after both branches, so these follow the values just set or, under the login form,
    // partly the kept ones.
    s.tabs = s.start;
    s.omega = !s.gif1_animated;
    s.news = in.enable_news;
    return s;
}

// Walks the caller's own data set, so the cursor is put back by bookmark at the end. The field
// references are taken once and read whichever row the cursor is on. Expired rows appear only in
// the All mode.
std::vector<GridLine> OptionsGridLines(fw::DataSet& options, ShowMode mode, const fw::FormatSettings& settings) {
    std::vector<GridLine> lines;
    if (!options.Active()) return lines;
    const fw::Bookmark place = options.GetBookmark();
    fw::Field& name = options.FieldByName("Name");
    fw::Field& active = options.FieldByName("Active");
    fw::Field& load_date = options.FieldByName("LoadDate");
    fw::Field& period = options.FieldByName("PeriodStr");
    fw::Field& is_new = options.FieldByName("IsNew");
    fw::Field& expired = options.FieldByName("IsExpired");
    fw::Field& directory = options.FieldByName("Directory");
    for (options.First(); !options.Eof(); options.Next()) {
        const bool is_expired = expired.AsBoolean();
        const bool shown = mode == ShowMode::All || (mode == ShowMode::Active && active.AsBoolean() && !is_expired) ||
                           (mode == ShowMode::New && is_new.AsBoolean() && !is_expired);
        if (!shown) continue;
        GridLine line;
        // Expiry outweighs the active flag: an expired row gives "-1" even when it is active.
        line.active = is_expired ? "-1" : active.AsBoolean() ? "1" : "0";
        line.name = name.AsString();
        line.period = period.AsString();
        line.load_date = load_date.IsNull() ? std::string() : fw::DateTimeToStr(load_date.AsDateTime(), settings);
        line.directory = directory.AsString();
        lines.push_back(std::move(line));
    }
    options.GotoBookmark(place);
    return lines;
}

// The load date column gets what the first four columns leave. A 500 wide grid with widths 20,
// 100, 60 and 80 gives 485 - 272 = 213. A narrow grid can give a negative result.
int LoadDateColumnWidth(int grid_width, const int (&widths)[6]) {
    int width = grid_width - 15;
    for (int c = 0; c < 4; ++c) width -= widths[c] + 3;
    return width;
}

// The period column sorts by Period, not by the PeriodStr text the grid shows.
std::string SortFieldOfColumn(int column) {
    static const char* const fields[] = {"", "Active", "Name", "Period", "LoadDate"};
    return column >= 1 && column <= 4 ? fields[column] : "";
}

int SortColumn(std::string_view sort_field) {
    for (int c = 1; c <= 4; ++c)
        if (SortFieldOfColumn(c) == sort_field) return c;
    return 0;
}

// A second click on the same column flips the sign of the order, and another column starts again
// at 1. A column without a field changes nothing and returns false.
bool ApplyHeaderClick(int column, std::string& sort_field, int& sort_order) {
    const std::string field = SortFieldOfColumn(column);
    if (field.empty()) return false;
    if (field == sort_field) {
        sort_order = -sort_order;
    } else {
        sort_field = field;
        sort_order = 1;
    }
    return true;
}

std::string AboutVersionText(std::string_view file_version, std::string_view copyright) {
    return "version " + comp::VersionTextFromFileVersion(file_version) + "\n" + std::string(copyright);
}

std::string SplashVersionText(std::string_view file_version, std::string_view copyright) {
    return "ver. " + comp::VersionTextFromFileVersion(file_version) + "\n" + std::string(copyright);
}

std::string CounterText(std::uint64_t value, const fw::FormatSettings& settings) {
    return fw::FormatFloat("#,##0", static_cast<double>(value), settings);
}

// No value means the text is a readable date; otherwise the result is the message to show.
std::optional<std::string> InputDateRefusal(std::string_view text, const fw::FormatSettings& settings) {
    if (comp::read_date_time_text(text, settings)) return std::nullopt;
    // The edit's own words for a text it cannot read.
    comp::DateTimeText edit(settings);
    edit.Typed(std::string(text));
    return edit.TheDate().message_text;
}

}  // namespace shell
