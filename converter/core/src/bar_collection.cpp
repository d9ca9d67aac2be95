/*
 * Turns the securities of a MetaStock folder into daily and intraday import files and packs them
 * into .omz archives. The run object carries the state between three steps that must come in
 * order: AnalyseMetaStockFolder opens the folder and fills the tables of securities, CollectBars
 * reads their bars into memory and closes the folder, and ExportArchives works from memory alone.
 * A step that is stopped returns true, so true does not mean that it finished. Skipped prices and
 * failed archives go on lists while the export continues, and a failure makes its result false at
 * the end.
 */
#include "vantor/bar_collection.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <system_error>

#include "fw/code_page.h"
#include "fw/file_names.h"
#include "fw/text_forms.h"
#include "fw/utf16.h"
#include "outputs/dates.h"
#include "vantor/omz.h"
#include "vantor/record_sort.h"
#include "vantor/time_zones.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

constexpr double kStep = 0.0001;

DateTime bar_time(int64_t seconds) { return outputs::Epoch1970 + double(seconds) / 86400; }

// The month counts from 0 in MSCalendarTime, hence the + 1. A date that does not encode gives 0 as
// a whole, while a bad time of day only falls back to midnight.
DateTime calendar_time(const MSCalendarTime& t) {
    DateTime d = 0, tod = 0;
    if (!fw::TryEncodeDate(t.year, t.month + 1, t.day, d)) return 0;
    if (!fw::TryEncodeTime(t.hour, t.minute, t.second, 0, tod)) tod = 0;
    return d + tod;
}

std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// Compares byte by byte. The casts to unsigned char matter because tolower is undefined for a
// negative char, which a letter of the code page above 127 can be.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A leading part of "true" or "false", in any case.
bool parse_flag(const std::string& text, bool& value) {
    // An empty text would match as a leading part of both words, so it is refused first. "t" and
    // "TRUE" give true, "fal" gives false, and "truex" fits neither and leaves value as it was.
    if (text.empty()) return false;
    std::string lower;
    for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (std::string("true").compare(0, lower.size(), lower) == 0 && lower.size() <= 4) return value = true, true;
    if (std::string("false").compare(0, lower.size(), lower) == 0 && lower.size() <= 5) return value = false, true;
    return false;
}

// Tells whether the whole text is a number; the number itself is not handed back. A decimal comma
// is taken as a point, so "3,5" passes as a real number but fails as an integer, where reading
// stops at the point.
bool parse_number(std::string text, bool integer) {
    std::replace(text.begin(), text.end(), ',', '.');
    char* end = nullptr;
    if (integer) {
        std::strtoll(text.c_str(), &end, 10);
    } else {
        std::strtod(text.c_str(), &end);
    }
    return end != text.c_str() && *end == '\0';
}

// Splits at ';', runs of them counting as one, leading and trailing ones ignored.
std::vector<std::string> split_fields(const std::string& line) {
    // ";;Symbol;;ABC;" gives "Symbol" and "ABC". An empty field between two separators therefore
    // vanishes, and the next text moves into its place.
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ';') ++i;
        if (i >= line.size()) break;
        std::size_t j = line.find(';', i);
        if (j == std::string::npos) j = line.size();
        parts.push_back(line.substr(i, j - i));
        i = j;
    }
    return parts;
}

std::string two_digits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

// The error_code form of remove does not throw on a failure, so cleaning up works for files that
// were not written yet.
void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// What an archive left out or lost: the status shows it while the run goes on, the log
// keeps it.
void report(ConversionRun& run, std::vector<std::string>& list, const std::string& text) {
    list.push_back(text);
    run.control->ShowStatus(text);
    run.control->Log(text);
}

// Writes the import files; on any failure removes all of them and reports it.
bool write_import_files(ConversionRun& run, const std::vector<std::pair<fs::path, const std::vector<uint8_t>*>>& files) {
    // The list holds pointers to the caller's byte vectors, which must live until this returns. A
    // failure at the second file also removes the first, so no incomplete set is left to be
    // packed.
    for (const auto& [path, bytes] : files) {
        if (!WriteWholeFile(path, *bytes)) {
            for (const auto& f : files) remove_quietly(f.first);
            report(run, run.failed, "Can't write " + fw::Utf8FileName(path));
            return false;
        }
    }
    return true;
}

void report_skipped(ConversionRun& run, const std::vector<std::string>& skipped) {
    for (const std::string& s : skipped) report(run, run.skipped, "Skipped " + s + ": a price does not fit the import file");
}

void pack(ConversionRun& run, TOMZCompressor& omz, const fs::path& base) {
    if (!omz.OMZCreate(base)) report(run, run.failed, "Can't create " + fw::Utf8FileName(base) + ".omz");
}

}  // namespace

// Reads records of up to nine "name;value" lines after one header line. Only Active and Symbol are
// stored; the other known fields merely count as a sign that the record holds something. False
// means the file could not be opened, and rows is then left untouched.
bool LoadItemList(const fs::path& file, std::vector<ItemListRow>& rows) {
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return false;
    static const char* const kFields[] = {"Name", "Period", "Active", "Symbol", "LoadDate",
                                          "Reserved", "PeriodStr", "IsNew", "IsExpired"};
    constexpr int kFieldCount = 9;
    rows.clear();
    std::string line;
    std::getline(in, line);  // the header
    bool more = bool(in);
    while (more) {
        ItemListRow row;
        bool assigned = false;
        int taken = 0;
        while (taken < kFieldCount) {
            // At the end of the file the inner loop ends, but the record read so far still reaches
            // the test below, so a last record with fewer than nine lines is kept.
            if (!std::getline(in, line)) {
                more = false;
                break;
            }
            // The file is opened in binary mode, so the carriage return of a Windows line end is
            // still there.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (trim(line).empty()) {
                // Blank lines before a record are passed over; one inside a record ends it early.
                if (taken == 0) continue;
                break;
            }
            // Counted before the line is looked at, so a line with an unknown name or no value
            // still takes its place among the nine and does not shift the next record.
            ++taken;
            auto parts = split_fields(line);
            if (parts.size() < 2) continue;
            const std::string name = trim(parts[0]), value = trim(parts[1]);
            if (value.empty()) continue;
            // The index in kFields is the case number of the switch below, so the two must change
            // together.
            int field = -1;
            for (int f = 0; f < kFieldCount; ++f)
                if (equal_ignoring_case(name, kFields[f])) field = f;
            bool flag = false;
            switch (field) {
            case 1: assigned |= parse_number(value, true); break;
            case 2:
                if (parse_flag(value, flag)) {
                    row.Active = flag;
                    assigned = true;
                }
                break;
            case 3:
                row.Symbol = fw::SystemCodePage().ToUtf8(value);  // the item list is kept in the code page
                assigned = true;
                break;
            case 4: assigned |= parse_number(value, false); break;
            case 7:
            case 8: assigned |= parse_flag(value, flag); break;
            case 0:
            case 5:
            case 6: assigned = true; break;
            default: break;
            }
        }
        if (assigned) rows.push_back(row);
    }
    return true;
}

// An exception from opening becomes an error message and a null result, so callers test the
// pointer and need no handler of their own.
OpenDirectory OpenMetaStockFolder(const RunSettings& settings, RunControl& control) {
    try {
        return OpenDirectory(ms_open_directory(fw::Utf8FileName(settings.metastock_folder), 100, "Omega archive creator", settings.user_name));
    } catch (const std::exception&) {
        control.ShowError("Can't open data files.");
        return nullptr;
    }
}

bool AnalyseMetaStockFolder(ConversionRun& run) {
    RunControl& control = *run.control;
    control.ShowStatus("Analysing MetaStock directory...");
    run.folder = OpenMetaStockFolder(run.settings, control);
    if (!run.folder) return false;
    run.TblDescr.clear();
    run.TblDescrD.clear();
    run.TblOptions.clear();
    // The result is not needed: if the list cannot be opened, TblOptions stays empty and the test
    // below selects no security.
    if (run.settings.selected_only) LoadItemList(run.settings.metastock_folder / "IMASTER", run.TblOptions);

    auto selected = [&](const std::string& symbol) {
        if (!run.settings.selected_only) return true;
        return std::any_of(run.TblOptions.begin(), run.TblOptions.end(),
                           [&](const ItemListRow& r) { return r.Active && r.Symbol == symbol; });
    };
    const auto& securities = run.folder->securities;
    for (std::size_t i = 0; i < securities.size(); ++i) {
        // The tables are then partly filled and not yet sorted, and the folder is still open.
        if (control.Stopped()) return true;
        const MSSecurity& s = securities[i];
        if (!s.in_use || s.hidden) continue;
        const std::string description = s.description, symbol = s.symbol;
        // A description may start with a period and an underscore. The part before the first
        // underscore is parsed as the period, and the rest becomes the name.
        const std::size_t underscore = description.find('_');
        int32_t seconds = 0;  // the period of a prefix that does not parse
        // Said through the run's control: on the worker no box waits for a person, and an
        // unattended run shows it in its status bar.
        if (underscore != std::string::npos && !outputs::ParsePeriod(description.substr(0, underscore), seconds))
            run.control->ShowError(outputs::InvalidPeriodText(description.substr(0, underscore)));
        const std::string after = underscore == std::string::npos ? description : description.substr(underscore + 1);
        if (s.period == 'I') {
            if (!selected(symbol)) continue;
            IntradaySecurity row;
            // The index into the folder's securities, by which CollectBars finds the bars again.
            // It holds only as long as the same folder stays open.
            row.No = int(i);
            row.Symbol = symbol;
            row.Name = after;
            // A period in the description wins over the interval of the folder: a prefix that
            // parses to 300 seconds gives 5 minutes.
            row.Interval = underscore == std::string::npos ? s.interval : seconds / 60;
            row.DateFrom = calendar_time(s.first_time);
            row.DateTo = calendar_time(s.last_time);
            run.TblDescr.push_back(row);
        } else if (s.period == 'D') {
            // A daily security without a prefix is taken as it is, but one with a prefix must
            // parse to exactly one day. One that did not parse is left out here because its
            // seconds are still 0.
            if (underscore != std::string::npos && seconds != 86400) continue;
            if (!selected(symbol)) continue;
            run.TblDescrD.push_back({int(i), symbol, after});
        }
    }
    // By symbol as text, ties by the folder index (the tables' first field).
    auto by_symbol = [](const auto& a, const auto& b) {
        // std::sort does not keep the order of equal elements, so the folder index decides between
        // equal symbols and makes the order the same on every run.
        int c = CompareSymbolTexts(a.Symbol, b.Symbol);
        return c != 0 ? c < 0 : a.No < b.No;
    };
    std::sort(run.TblDescr.begin(), run.TblDescr.end(), by_symbol);
    std::sort(run.TblDescrD.begin(), run.TblDescrD.end(), by_symbol);
    return true;
}

// Spreads a bar's volume over its four ticks without changing the sum: 1000 becomes 1, 1, 1 and
// 997, and 2 becomes 1, 1, 0 and 0. A negative volume gives four zeros.
TickVolumes SplitBarVolume(double volume) {
    int32_t left = std::max(0, SaturatedVolume(volume));
    TickVolumes v{0, 0, 0, 0};
    for (int32_t* tick : {&v.open, &v.high, &v.low}) {
        *tick = left > 0 ? 1 : 0;
        left -= *tick;
    }
    v.close = left;
    return v;
}

// Needs the folder and the tables from AnalyseMetaStockFolder. The folder is closed on every way
// out, also after a stop, so a second call would find no bars without a new analysis.
bool CollectBars(ConversionRun& run) {
    RunControl& control = *run.control;
    MSDirectory* dir = run.folder.get();
    const RunSettings& st = run.settings;
    std::vector<MSBar> bars;
    // Refills the one bars vector that all the passes share. A missing folder or an index out of
    // range leaves it empty, and the loops over it then do nothing.
    auto read = [&](int no) {
        bars.clear();
        if (dir && no >= 0 && std::size_t(no) < dir->securities.size()) ms_read_bars(dir, &dir->securities[std::size_t(no)], bars);
    };
    auto stop = [&] {
        run.folder.reset();
        return true;
    };

    // Daily rows of whole months.
    run.TblDailyData.clear();
    // Daily archives cover a month each, so the range is widened to whole months: 15 March to 3
    // April reads 1 March to 30 April.
    const DateTime from = MonthStart(st.start), to = MonthEnd(st.end);
    for (const DailySecurity& row : run.TblDescrD) {
        control.ShowStatus("Reading " + row.Symbol + "...");
        read(row.No);
        control.ShowStatus("Creating daily data for " + row.Name + "...");
        DateTime previous = 0, t = 0;
        for (std::size_t pos = 0; pos < bars.size(); ++pos) {
            if (control.Stopped()) return stop();
            if (pos % 100 == 0) control.ShowProgress(std::to_string(pos) + "/" + std::to_string(bars.size()));
            // The preceding bar counts here whether or not it was taken, so of two neighbouring
            // bars with the same time the second is dropped.
            previous = t;
            t = bar_time(bars[pos].time);
            if (t >= from && t <= to && t > previous) {
                const MSBar& b = bars[pos];
                // The daily name holds 12 characters of the symbol, never part of one.
                run.TblDailyData.push_back({std::string(fw::Utf8Prefix(row.Symbol, 12)), t, b.open, b.high, b.low, b.close,
                                            SaturatedVolume(b.volume), kStep});
            }
        }
    }

    // Intraday: count, then fill an array sized by the count. A security that gained
    // bars in between is cut at its slots.
    auto shifted = [](const MSBar& b) { return bar_time(int64_t(b.time) - 60); };
    // Both intraday passes use the time one minute before the bar's stamp, so a bar stamped 00:00
    // belongs to the day before. They must shift alike, or the count would not match what is
    // stored.
    std::size_t most = 0;
    for (const IntradaySecurity& row : run.TblDescr) {
        if (control.Stopped()) return stop();
        control.ShowStatus("Reading " + row.Symbol + "...");
        read(row.No);
        control.ShowStatus("Analysing intraday data for " + row.Symbol + "...");
        std::size_t n = 0;
        for (const MSBar& b : bars) {
            if (control.Stopped()) return stop();
            const DateTime t = shifted(b);
            // Repeated times are counted here but dropped in the second pass, so for unchanged
            // data the count is enough or too large.
            if (t >= st.start && t <= st.end) ++n;
        }
        most = std::max(most, n);
    }
    // Four ticks for each bar, with every security given the room of the busiest one. Counts of
    // 100, 250 and 80 bars give 1000 slots each and 3000 records, and row p starts at p * slots.
    run.slots = 4 * most;
    run.intraday.assign(run.TblDescr.size() * run.slots, IntradayRecord{});
    run.row_ticks.assign(run.TblDescr.size(), 0);

    // The two ends start the wrong way round so that the first tick stored sets both. They stay so
    // when there is none, which is why the export looks at record_count first. Both are kept in
    // the folder's time, not in Eastern time.
    run.earliest = st.end;
    run.latest = st.start;
    run.record_count = 0;
    for (std::size_t p = 0; p < run.TblDescr.size(); ++p) {
        const IntradaySecurity& row = run.TblDescr[p];
        std::size_t s = 0;
        bars.clear();
        if (row.DateFrom <= row.DateTo) {
            control.ShowStatus("Reading " + row.Symbol + "...");
            read(row.No);
            control.ShowStatus("Creating intraday data for " + row.Symbol + "...");
        }
        IntradayRecord blank;
        const std::string stored = fw::FitToCodePage(fw::SystemCodePage(), row.Symbol, sizeof blank.symbol - 1);
        std::memcpy(blank.symbol, stored.data(), stored.size());
        DateTime previous = 0, t = 0;
        for (std::size_t pos = 0; pos < bars.size(); ++pos) {
            if (control.Stopped()) return stop();
            previous = t;
            t = shifted(bars[pos]);
            if (!(t >= st.start && t <= st.end && t > previous)) continue;
            // A whole bar must fit, or its ticks would run into the slots of the next security.
            if (s + 4 > run.slots) break;
            run.latest = std::max(run.latest, t);
            run.earliest = std::min(run.earliest, t);
            if (pos % 1000 == 0) control.ShowProgress(std::to_string(pos) + "/" + std::to_string(bars.size()));
            const MSBar& b = bars[pos];
            const TickVolumes v = SplitBarVolume(b.volume);
            const DateTime eastern = CetToEastern(t);
            IntradayRecord* out = run.intraday.data() + p * run.slots + s;
            const double prices[4] = {b.open, b.high, b.low, b.close};
            const int32_t volumes[4] = {v.open, v.high, v.low, v.close};
            // The four ticks share one time, so their order alone tells open, high, low and close
            // apart.
            for (int k = 0; k < 4; ++k) {
                out[k] = blank;
                out[k].time = eastern;
                out[k].price = prices[k];
                out[k].volume = volumes[k];
                out[k].step = kStep;
            }
            s += 4;
        }
        run.row_ticks[p] = s;
        run.record_count += s;
    }
    run.folder.reset();
    return true;
}

bool ExportArchives(ConversionRun& run) {
    RunControl& control = *run.control;
    const RunSettings& st = run.settings;
    TOMZCompressor omz;
    const std::vector<uint8_t> descriptor = DescriptorBytes();

    control.ShowStatus("Exporting daily data...");
    // The rows of each month of the range, in table order.
    const auto first_month = fw::DecodeDate(MonthStart(st.start)), last_month = fw::DecodeDate(MonthStart(st.end));
    // Months are numbered as year * 12 + month - 1, which makes a range across New Year plain
    // subtraction: November 2004 is 24058 and February 2005 is 24061, so four months. Dividing by
    // 12 gives the year back.
    const int first_key = first_month.year * 12 + first_month.month - 1;
    const int months = last_month.year * 12 + last_month.month - 1 - first_key + 1;
    // An end before the start gives a count below 1, which is held at 0 here; the loop over the
    // months then does not run.
    std::vector<std::vector<DailyRow>> by_month(std::size_t(std::max(0, months)));
    for (const DailyRow& r : run.TblDailyData) {
        const auto rd = fw::DecodeDate(r.date);
        const int k = rd.year * 12 + rd.month - 1 - first_key;
        if (k >= 0 && k < months) by_month[std::size_t(k)].push_back(r);
    }
    for (int k = 0; k < months; ++k) {
        const int year = (first_key + k) / 12, month = (first_key + k) % 12 + 1;
        control.ShowProgress(two_digits(month) + "." + two_digits(year));
        const std::vector<DailyRow>& rows = by_month[std::size_t(k)];
        if (!rows.empty()) {
            const fs::path base = st.output_folder / ("d" + two_digits(year) + two_digits(month));
            std::vector<std::string> skipped;
            const std::vector<uint8_t> daily = DailyFileBytes(rows, skipped);
            report_skipped(run, skipped);
            const bool written = write_import_files(run, {{ImportFilePath(SuffixedPath(base, ".")), &descriptor},
                                                          {SuffixedPath(base, ".DLY"), &daily}});
            if (control.Stopped()) return true;
            if (written) pack(run, omz, base);
        }
        if (control.Stopped()) return true;
    }

    control.ShowStatus("Exporting intraday data...");
    if (run.record_count > 0 && run.slots > 0) {
        const int64_t first_day = int64_t(std::floor(std::max(st.start, run.earliest)));
        const int64_t last_day = int64_t(std::floor(std::min(st.end, run.latest)));
        // One cursor for each security that only moves forward, so no tick lands in two daily
        // archives. The buffer has room for all the ticks of the run, since one day could hold
        // them all.
        std::vector<std::size_t> cursor(run.TblDescr.size(), 0);
        std::vector<IntradayRecord> buffer(run.record_count);
        for (int64_t day = first_day; day <= last_day; ++day) {
            control.ShowProgress(fw::DateToStr(DateTime(day), fw::user_format_settings()));
            std::size_t j = 0;
            for (std::size_t r = 0; r < cursor.size(); ++r) {
                std::size_t& c = cursor[r];
                // A tick goes into the first day the cursor reaches at or after the day of
                // its time: on the Sunday the US rule ends, the Eastern time of CET
                // 00:00-00:59 comes back an hour early, on the Saturday, which may be
                // before the first day of the export.
                while (c < run.row_ticks[r] && j < buffer.size()) {
                    const IntradayRecord& rec = run.intraday[r * run.slots + c];
                    if (int64_t(std::floor(EasternToCet(rec.time))) > day) break;
                    buffer[j++] = rec;
                    ++c;
                }
            }
            if (j > 0) {
                std::error_code ec;
                const auto space = fs::space(st.output_folder, ec);
                // A failed query for the free space does not stop the export; only a known
                // shortage does.
                if (!ec && space.available < 1000000) {
                    control.ShowError("Insufficient disk space");
                    return false;
                }
                const auto d = fw::DecodeDate(DateTime(day));
                char month_folder[16];
                std::snprintf(month_folder, sizeof month_folder, "%04d_%02d", d.year, d.month);
                const fs::path folder = st.output_folder / month_folder;
                // A failure to make the folder is not tested here, as it shows when the files
                // cannot be written into it.
                fs::create_directories(folder, ec);
                const fs::path base = folder / ("i" + two_digits(d.year) + two_digits(d.month) + two_digits(d.day));
                std::vector<std::string> skipped;
                const IntradayFiles files =
                    IntradayFileBytes(fw::Utf8FileName(base.filename()), buffer.data(), j, int64_t(std::time(nullptr)), skipped);
                report_skipped(run, skipped);
                // With every security of the day skipped there are no records, and no archive is
                // made. The archive is packed only after all three files were written.
                if (files.records > 0 &&
                    write_import_files(run, {{ImportFilePath(SuffixedPath(base, ".")), &descriptor},
                                             {SuffixedPath(base, ".DAT"), &files.dat},
                                             {SuffixedPath(base, ".IDX"), &files.idx}}))
                    pack(run, omz, base);
            }
            if (control.Stopped()) return true;
        }
    }
    // clear alone would keep the memory, which can be the largest block of the run.
    run.intraday.clear();
    run.intraday.shrink_to_fit();
    if (!run.failed.empty()) {
        const std::size_t n = run.failed.size();
        const std::string text = std::to_string(n) + (n == 1 ? " archive" : " archives") + " could not be made, see " +
                                 kRunLogName + ".";
        run.control->Log(text);
        control.ShowError(text);
        return false;
    }
    return true;
}

}  // namespace vantor
