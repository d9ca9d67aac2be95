/*
 * Checks the folders and dates of a run and finds archives by listing folders and reading dates
 * out of names. Months are handled as one number, year * 12 + month - 1, so that comparing,
 * stepping and going back across a year are plain arithmetic. The searches put names directly
 * behind the folder text, which therefore has to end with the separator; CheckSettings adds it to
 * both folders and so belongs before them. Names that do not convert are passed over without an
 * error.
 */
#include "vantor/folders.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "fw/file_names.h"
#include "vantor/command_line.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

// Names as the folder lists them; nothing here throws (an unreadable folder lists
// nothing).
std::vector<fs::directory_entry> entries_of(const std::string& folder) {
    // An empty folder text lists the current folder. If the listing breaks off with an error, the
    // entries read so far are still returned.
    std::vector<fs::directory_entry> out;
    std::error_code error;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fw::FilePath(folder), error);
    if (error) return out;
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        out.push_back(*it);
    }
    return out;
}

// On failure value may already hold 0 or the digits before the bad character, so use it only after
// true.
bool digits_at(const std::string& text, size_t pos, size_t count, int& value) {
    if (text.size() < pos + count) return false;
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Six digits at most keep the value below 1,000,000, well inside an int.
bool whole_number(const std::string& text, int& value) {
    if (text.empty() || text.size() > 6) return false;
    return digits_at(text, 0, text.size(), value);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The size test keeps the subtraction from wrapping round and refuses a name that is nothing but
// ".omz".
bool has_omz_extension(const std::string& name) {
    return name.size() > 4 && lower(name.substr(name.size() - 4)) == ".omz";
}

// A month folder "YYYY_MM": exactly two '_'-separated fields (runs of '_' count as
// one separator) that convert to a year and a month.
bool month_folder(const std::string& name, int& year, int& month) {
    if (name.find('.') != std::string::npos) return false;
    std::vector<std::string> fields;
    std::string current;
    for (char c : name) {
        if (c == '_') {
            if (!current.empty()) fields.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) fields.push_back(current);
    if (fields.size() != 2) return false;
    // The month must be 1 to 12, or the month number built from it would decode to a different
    // month.
    return whole_number(fields[0], year) && whole_number(fields[1], month) && year >= 1 && year <= 9999 &&
           month >= 1 && month <= 12;
}

// The day is cut to the length of the target month. Three months back from 31 May 2024: 24292 - 3
// = 24289, which is year 2024, remainder 1, so February, and day 31 becomes 29.
fw::DateTime months_back(fw::DateTime today, int months) {
    fw::DateParts d = fw::DecodeDate(today);
    int index = d.year * 12 + (d.month - 1) - months;
    int year = index / 12, month = index % 12 + 1;
    int day = std::min(d.day, fw::DaysInMonth(year, month));
    return fw::EncodeDate(year, month, day);
}

}  // namespace

bool ArchiveNameDay(const std::string& name, int& year, int& month, int& day) {
    // The first character is not looked at, and only digits are checked, not ranges: i240315.omz
    // gives 24, 3, 15. A daily name such as d2403.omz fails, because its third field starts at the
    // dot.
    return digits_at(name, 1, 2, year) && digits_at(name, 3, 2, month) && digits_at(name, 5, 2, day);
}

fw::DateTime FindResumeDate(const std::string& output_dir, fw::DateTime today) {
    const std::vector<fs::directory_entry> entries = entries_of(output_dir);
    int bound = 2199 * 12;  // months since year 0: January 2199
    // Each pass takes the newest month folder below bound and, if it holds no fitting archive,
    // lowers bound to that month, so the loop must end. With 2024_05 empty and i240412.omz in
    // 2024_04, the second pass returns 12 April 2024.
    for (;;) {
        int best = -1;
        std::string best_name;
        for (const auto& entry : entries) {
            int year = 0, month = 0;
            std::string name = fw::Utf8FileName(entry.path().filename());
            if (!month_folder(name, year, month)) continue;
            int index = year * 12 + month - 1;
            if (index < bound && index > best) {
                best = index;
                best_name = name;
            }
        }
        // No month folder is left below bound.
        if (best < 0) return months_back(fw::DateOf(today), 3);
        const int year = best / 12, month = best % 12 + 1;
        int newest_day = 0;
        for (const auto& entry : entries_of(WithTrailingSeparator(output_dir) + best_name)) {
            std::string name = fw::Utf8FileName(entry.path().filename());
            int yy = 0, mm = 0, dd = 0;
            fw::DateTime unused = 0;
            if (!has_omz_extension(name) || !ArchiveNameDay(name, yy, mm, dd)) continue;
            // The archive must belong to the folder's month: in 2024_03 only names with 2403
            // count. The century comes from the folder, and testing the day here means the date
            // encoded below is a possible one.
            if (mm != month || yy != year % 100 || !fw::TryEncodeDate(year, month, dd, unused)) continue;
            newest_day = std::max(newest_day, dd);
        }
        // Days start at 1, so 0 means that nothing fitting was found.
        if (newest_day > 0) return fw::EncodeDate(year, month, newest_day);
        bound = best;
    }
}

// The controls are changed as the checks proceed, so a folder keeps its added separator even when
// a check fails.
SettingsCheck CheckSettings(VantorControls& controls) {
    if (controls.format_index != 0) return {false, SettingsControl::Format, "Invalid option."};

    controls.ms_dir = WithTrailingSeparator(controls.ms_dir);
    std::error_code error;
    const std::string ms = controls.ms_dir.empty() ? std::string() : controls.ms_dir;
    // With an empty folder the two bare names are looked up in the current folder.
    if (!fs::is_regular_file(fw::FilePath(ms + "EMASTER"), error) || !fs::is_regular_file(fw::FilePath(ms + "MASTER"), error))
        return {false, SettingsControl::MsDir, "Invalid MetaStock directory."};

    controls.output_dir = WithTrailingSeparator(controls.output_dir);
    if (!controls.output_dir.empty()) {
        // The return value is of no use here, since it is false for a folder that already exists;
        // the error code and the test after it decide.
        fs::create_directories(fw::FilePath(controls.output_dir), error);
        if (error || !fs::is_directory(fw::FilePath(controls.output_dir), error))
            return {false, SettingsControl::Output, "Can't create output directory."};
    }

    // Compared with their times; equal values pass.
    if (controls.from > controls.to)
        return {false, SettingsControl::From, "'From' date must be less then 'to' date."};
    return {};
}

std::vector<std::string> CollectIntradayArchives(const std::string& folder, fw::DateTime from_day,
                                                 fw::DateTime to_day) {
    std::vector<std::string> out;
    std::vector<std::string> files, folders;
    for (const auto& entry : entries_of(folder)) {
        std::string name = fw::Utf8FileName(entry.path().filename());
        std::error_code error;
        if (entry.is_directory(error)) {
            // Wider than month_folder: a name with '_' and no dot is enough, and the dates of the
            // archives inside decide.
            if (name.find('_') != std::string::npos && name.find('.') == std::string::npos) folders.push_back(name);
        } else if (has_omz_extension(name)) {
            files.push_back(name);
        }
    }
    // The folder's own listing order is the file system's; sorted, the list is the same
    // on every machine.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    // Archives of the subfolders come before the folder's own, at each level.
    for (const std::string& name : folders) {
        auto inner = CollectIntradayArchives(folder + name + kPathSeparator, from_day, to_day);
        out.insert(out.end(), inner.begin(), inner.end());
    }
    for (const std::string& name : files) {
        int yy = 0, mm = 0, dd = 0;
        fw::DateTime day = 0;
        // An impossible date (i010431) is passed over like any other name that does
        // not convert.
        if (!ArchiveNameDay(name, yy, mm, dd) || !fw::TryEncodeDate(2000 + yy, mm, dd, day)) continue;
        // The times of both ends are dropped, so a range starting at 14:00 still includes that
        // day's archive. The path keeps its extension, unlike those of ListDailyArchives.
        if (day >= fw::DateOf(from_day) && day <= fw::DateOf(to_day)) out.push_back(folder + name);
    }
    return out;
}

std::vector<std::string> ListDailyArchives(const std::string& output_dir, fw::DateTime from_day,
                                           fw::DateTime to_day) {
    std::vector<std::string> out;
    fw::DateParts first = fw::DecodeDate(from_day), last = fw::DecodeDate(to_day);
    // Both end months are included: November 2023 to February 2024 runs from 24286 to 24289 and
    // tries d2311, d2312, d2401 and d2402. A start month after the end month gives an empty list.
    for (int index = first.year * 12 + first.month - 1; index <= last.year * 12 + last.month - 1; ++index) {
        int year = index / 12, month = index % 12 + 1;
        // Holds the five characters and the terminator.
        char name[8];
        std::snprintf(name, sizeof name, "d%02d%02d", year % 100, month);
        std::string path = output_dir + name;
        std::error_code error;
        if (fs::is_regular_file(fw::FilePath(path + ".omz"), error)) out.push_back(path);
    }
    return out;
}

}  // namespace vantor
