// The history server's side of the fast download: requests, archive names, the fetch over
// TCP and the reading of the history text the archives hold.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "fw/file_names.h"
#include "fw/ascii_case.h"
#include "fw/text_forms.h"
#include "shell/fast_download.h"
#include "zyr/net.h"

namespace shell {

namespace {

bool all_digits(std::string_view s, std::size_t max_length) {
    if (s.empty() || s.size() > max_length) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int to_int(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// The parts of text between separators, trimmed; false when there are more than max.
template <std::size_t N>
bool split(std::string_view text, char separator, std::array<std::string_view, N>& parts, std::size_t& count) {
    count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (count == N) return false;
        parts[count++] = fw::Trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// mm/dd/yy: a year of up to two digits falls in the hundred years from current_year - 50.
bool read_history_date(std::string_view text, int current_year, fw::DateTime& out) {
    std::array<std::string_view, 3> parts;
    std::size_t n = 0;
    if (!split(text, '/', parts, n) || n != 3 || !all_digits(parts[0], 2) || !all_digits(parts[1], 2) || !all_digits(parts[2], 4))
        return false;
    int year = to_int(parts[2]);
    if (parts[2].size() <= 2) {
        const int first = current_year - 50;
        year += first - first % 100;
        if (year < first) year += 100;
    }
    return fw::TryEncodeDate(year, to_int(parts[0]), to_int(parts[1]), out);
}

// hh:mm or hh:mm:ss.
bool read_history_time(std::string_view text, fw::DateTime& out) {
    std::array<std::string_view, 3> parts;
    std::size_t n = 0;
    if (!split(text, ':', parts, n) || n < 2) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (!all_digits(parts[k], 2)) return false;
    return fw::TryEncodeTime(to_int(parts[0]), to_int(parts[1]), n == 3 ? to_int(parts[2]) : 0, 0, out);
}

constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A decimal number with "." as separator. The plain forms of a history file ("1.2345",
// "-3", "120") are read straight away; any other form goes through the suite's reader.
bool read_number(std::string_view text, double& out, const fw::FormatSettings& point) {
    std::size_t i = text.size() && text[0] == '-' ? 1 : 0;
    const std::size_t first = i;
    std::uint64_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits = digits * 10 + std::uint64_t(text[i++] - '0');
    const std::size_t whole = i - first;
    std::size_t fraction = 0;
    bool plain = whole > 0 && whole <= 15;
    if (plain && i < text.size() && text[i] == '.') {
        const std::size_t from = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits = digits * 10 + std::uint64_t(text[i++] - '0');
        fraction = i - from;
        plain = fraction > 0 && fraction <= 15;
    }
    if (plain && i == text.size()) {
        if (whole + fraction <= 15) {
            // Both numbers are exact doubles (below 2^53 and 10^22), so their quotient is the
            // double nearest the text, as a full conversion gives it.
            const double value = double(digits) / kPowers[fraction];
            out = first ? -value : value;
            return true;
        }
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (ec == std::errc() && end == text.data() + text.size()) return true;
    }
    return fw::TryStrToFloat(text, out, point);
}

// One line of a history text, read: the first seven fields, the numbers of fields 3 to 7
// and the bar's time.
struct HistoryLine {
    std::size_t count = 0;  // fields of the line
    std::array<std::string_view, 7> fields;
    double numbers[5] = {0, 0, 0, 0, 0};
    std::int64_t whole_volume = 0;  // field 7 truncated toward zero
    fw::DateTime stamp = 0;          // date plus time; 0 for a line without a time
};

// What reading one text keeps from line to line: the number settings and the last date
// read (the lines of a day share its text).
struct HistoryReading {
    int current_year = 0;
    fw::FormatSettings point;
    std::string date_text;
    fw::DateTime date = 0;
};

// The date of a line's first field, read once for all the lines of a day that share its
// text.
bool line_date(std::string_view field, HistoryReading& reading, fw::DateTime& date) {
    if (!reading.date_text.empty() && field == reading.date_text) {
        date = reading.date;
        return true;
    }
    if (!read_history_date(field, reading.current_year, date)) return false;
    reading.date_text = field;
    reading.date = date;
    return true;
}

// The volume of a line of seven fields or more, truncated toward zero; false when no whole
// number holds it.
bool line_volume(HistoryLine& out) {
    if (out.count < 7) return true;
    const double whole = std::trunc(out.numbers[4]);
    if (!(std::fabs(whole) < 9.0e18)) return false;
    out.whole_volume = std::int64_t(whole);
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The common shape of a line read in one pass: a date without blanks around it, a time of
// one or two digits per part, numbers of up to 15 digits with an optional "-" and ".", one
// comma between fields and none at either end. False when the line has any other shape
// (it may still be a bar: read_history_line then reads it the general way); what it gives
// for a line it takes is what the general way gives.
bool read_common_line(std::string_view line, HistoryReading& reading, HistoryLine& out) {
    const char* p = line.data();
    const char* const end = p + line.size();
    const char* comma = static_cast<const char*>(std::memchr(p, ',', line.size()));
    if (!comma || comma == p || static_cast<unsigned char>(p[0]) <= ' ' ||
        static_cast<unsigned char>(comma[-1]) <= ' ')
        return false;
    const std::string_view date_field(p, std::size_t(comma - p));
    p = comma + 1;
    // The time: h[h]:m[m][:s[s]].
    const char* const time_start = p;
    int parts[3] = {0, 0, 0};
    int n = 0;
    while (true) {
        const char* const from = p;
        int v = 0;
        while (p < end && is_digit(*p) && p - from < 2) v = v * 10 + (*p++ - '0');
        if (p == from || n == 3) return false;
        parts[n++] = v;
        if (p < end && *p == ':') {
            ++p;
            continue;
        }
        break;
    }
    if (n < 2 || (p < end && *p != ',')) return false;
    out.fields[0] = date_field;
    out.fields[1] = std::string_view(time_start, std::size_t(p - time_start));
    std::size_t count = 2;
    while (p < end) {
        ++p;  // the comma
        const char* const start = p;
        const bool negative = p < end && *p == '-';
        if (negative) ++p;
        const char* const first = p;
        std::uint64_t digits = 0;
        while (p < end && is_digit(*p)) digits = digits * 10 + std::uint64_t(*p++ - '0');
        const std::size_t whole = std::size_t(p - first);
        std::size_t fraction = 0;
        if (p < end && *p == '.') {
            const char* const from = ++p;
            while (p < end && is_digit(*p)) digits = digits * 10 + std::uint64_t(*p++ - '0');
            fraction = std::size_t(p - from);
            if (fraction == 0) return false;
        }
        if (whole == 0 || whole + fraction > 15 || (p < end && *p != ',')) return false;
        if (count < 7) {
            const double value = double(digits) / kPowers[fraction];
            out.numbers[count - 2] = negative ? -value : value;
        }
        if (count < out.fields.size()) out.fields[count] = std::string_view(start, std::size_t(p - start));
        ++count;
    }
    fw::DateTime date = 0, time = 0;
    if (!line_date(date_field, reading, date) || !fw::TryEncodeTime(parts[0], parts[1], parts[2], 0, time))
        return false;
    out.count = count;
    if (!line_volume(out)) return false;
    out.stamp = fw::CombineDateTime(date, time);
    return true;
}

// False when the line is no bar.
bool read_history_line(std::string_view line, HistoryReading& reading, HistoryLine& out) {
    if (read_common_line(line, reading, out)) return true;
    out = HistoryLine();
    const fw::FormatSettings& point = reading.point;
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ',') ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ',') ++i;
        const std::string_view field = fw::Trim(line.substr(start, i - start));
        // Fields after the seventh only have to be numbers.
        if (count >= 2) {
            double v = 0;
            if (!read_number(field, v, point)) return false;
            if (count < 7) out.numbers[count - 2] = v;
        }
        if (count < out.fields.size()) out.fields[count] = field;
        ++count;
    }
    out.count = count;
    fw::DateTime date = 0, time = 0;
    if (count == 0 || !line_date(out.fields[0], reading, date)) return false;
    if (count >= 2 && !read_history_time(out.fields[1], time)) return false;
    if (!line_volume(out)) return false;
    out.stamp = count >= 2 ? fw::CombineDateTime(date, time) : 0;
    return true;
}

// Stores read lines into the run's own table, as numbers.
class HistoryBarsSink {
public:
    explicit HistoryBarsSink(HistoryBars& bars) : bars_(bars) {}
    bool Fits(const HistoryLine&) { return true; }
    void Store(const HistoryLine& line) {
        HistoryBars::Bar bar;
        bar.time = line.stamp;
        double* prices[4] = {&bar.open, &bar.high, &bar.low, &bar.close};
        for (std::size_t k = 0; k < 4 && k + 2 < line.count; ++k) *prices[k] = line.numbers[k];
        if (line.count >= 7) bar.volume = line.whole_volume;
        bars_.Add(bar);
    }

private:
    HistoryBars& bars_;
};

// The lines of a history text (a line over 254 characters read as pieces of 254, each a
// line) into sink, as ParseHistoryText describes.
template <class Sink>
bool read_history_text(Sink& sink, std::string_view text, fw::DateTime load_date, const std::function<bool()>& stop,
                       int current_year, int max_bars) {
    HistoryReading reading;
    reading.current_year = current_year;
    reading.point = fw::stored_format_settings();
    reading.point.decimal_separator = '.';
    constexpr std::size_t kPiece = 254;
    int added = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t at = 0;
        do {
            if (stop && stop()) return true;
            HistoryLine read;
            if (!read_history_line(line.substr(at, kPiece), reading, read) || !sink.Fits(read)) return false;
            if (!(read.stamp < load_date)) {
                sink.Store(read);
                if (++added > max_bars) return false;
            }
            at += kPiece;
        } while (at < line.size());
    }
    return true;
}

struct Socket {
    int fd = -1;
    ~Socket() { net_close(fd); }
};

}  // namespace

std::string ArchiveUrl(std::string_view host, std::string_view item_name, std::int32_t minutes, int year, int month) {
    std::string url;
    if (host.find("http://") == std::string_view::npos) url = "http://";
    url += host;
    if (url.empty() || url.back() != '/') url += '/';
    url += "qhistory/?item=";
    url += fw::AsciiLowerCase(item_name);
    url += "&interval=" + std::to_string(minutes);
    url += "&year=" + std::to_string(year);
    url += "&month=" + std::to_string(month);
    return url;
}

std::string ArchiveRequestLine(std::string_view url) { return "get " + std::string(url) + "\n"; }

std::string ArchiveFileName(int year, int month) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d%04d.zip", month, year);
    return name;
}

std::optional<int> MonthLimit(std::int32_t period_seconds) {
    const std::int32_t minutes = period_seconds / 60;
    if (minutes == 0) return std::nullopt;
    const std::int32_t per_month = 28800 / minutes;
    if (per_month == 0) return std::nullopt;
    return 60000 / per_month + 1;
}

void FetchArchive(const std::string& host, std::uint16_t port, const std::string& request_line,
                  const std::filesystem::path& file, const HistoryLimits& limits) {
    std::vector<char> buffer(10240);
    Socket socket;
    socket.fd = tcp_connect(host.c_str(), port);
    const bool sent = socket.fd != -1 &&
                      tcp_send(socket.fd, 1000, request_line.data(), int(request_line.size())) == int(request_line.size());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) throw std::runtime_error("Cannot create file " + fw::Utf8FileName(file) + ".");
    if (!sent) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.max_fetch_seconds);
    std::uint64_t received = 0;
    while (received < limits.max_answer && std::chrono::steady_clock::now() < deadline) {
        const int want = int(std::min<std::uint64_t>(buffer.size(), limits.max_answer - received));
        const int n = tcp_recv(socket.fd, 30000, buffer.data(), want);
        if (n <= 0) break;
        out.write(buffer.data(), n);
        if (!out) throw std::runtime_error("Cannot write file " + fw::Utf8FileName(file) + ".");
        received += std::uint64_t(n);
    }
}

bool ParseHistoryText(HistoryBars& bars, std::string_view text, fw::DateTime load_date,
                      const std::function<bool()>& stop, int current_year, int max_bars) {
    HistoryBarsSink sink(bars);
    return read_history_text(sink, text, load_date, stop, current_year, max_bars);
}

// ---- HistoryBars ----

outputs::WriteResult PassWriter::WriteBarRecords(const outputs::ItemRow& row, std::span<const outputs::BarRecord> bars,
                                                 double tick_size) {
    HistoryBars table;
    for (const outputs::BarRecord& bar : bars) table.Add(bar);
    return WriteBars(row, table, "", tick_size);
}

HistoryBars::HistoryBars() {
    using fw::FieldType;
    SetFieldDefs({{"_Id_", FieldType::ftInteger, 0}, {"StaTS", FieldType::ftDateTime, 0}, {"Opn", FieldType::ftFloat, 0},
                  {"High", FieldType::ftFloat, 0},   {"Low", FieldType::ftFloat, 0},      {"Cls", FieldType::ftFloat, 0},
                  {"Vol", FieldType::ftLargeint, 0}});
    Open();
}

void HistoryBars::Add(const Bar& bar) {
    bars_.push_back(bar);
    ids_.push_back(++last_id_);
}

void HistoryBars::Reserve(std::size_t more) {
    const std::size_t needed = bars_.size() + more;
    if (needed <= bars_.capacity()) return;
    // Grows as adding one by one would, so that a row's months do not each move the lot.
    const std::size_t capacity = std::max(needed, 2 * bars_.capacity());
    bars_.reserve(capacity);
    ids_.reserve(capacity);
}

void HistoryBars::EmptyTable() {
    CheckBrowseMode();
    bars_.clear();
    ids_.clear();
    row_position_ = -1;
    SetCurrentPosition(-1);
    Resync();
}

HistoryBars::Bar HistoryBars::bar_of(const fw::Row& row) {
    const auto number = [&](std::size_t i) -> double {
        if (i >= row.size()) return 0;
        if (const auto* d = std::get_if<double>(&row[i])) return *d;
        if (const auto* n = std::get_if<std::int64_t>(&row[i])) return double(*n);
        return 0;
    };
    Bar bar;
    bar.time = number(1);
    bar.open = number(2);
    bar.high = number(3);
    bar.low = number(4);
    bar.close = number(5);
    if (row.size() > 6) {
        if (const auto* n = std::get_if<std::int64_t>(&row[6])) bar.volume = *n;
        else if (const auto* d = std::get_if<double>(&row[6])) bar.volume = std::int64_t(*d);
    }
    return bar;
}

const fw::Row& HistoryBars::StoreRow(int position) const {
    if (position != row_position_) {
        const Bar& bar = bars_[std::size_t(position)];
        row_.resize(7);
        row_[0] = std::int64_t(1);
        row_[1] = bar.time;
        row_[2] = bar.open;
        row_[3] = bar.high;
        row_[4] = bar.low;
        row_[5] = bar.close;
        row_[6] = bar.volume;
        row_position_ = position;
    }
    return row_;
}

int HistoryBars::StoreFind(std::int32_t id) const {
    // Ids rise with the position while bars are only added.
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (it != ids_.end() && *it == id) return int(it - ids_.begin());
    const auto any = std::find(ids_.begin(), ids_.end(), id);
    return any == ids_.end() ? -1 : int(any - ids_.begin());
}

void HistoryBars::StoreWrite(int position, fw::Row&& row) {
    bars_[std::size_t(position)] = bar_of(row);
    row_position_ = -1;
}

int HistoryBars::StoreInsert(int position, fw::Row&& row) {
    bars_.insert(bars_.begin() + position, bar_of(row));
    ids_.insert(ids_.begin() + position, ++last_id_);
    row_position_ = -1;
    return position;
}

void HistoryBars::StoreDelete(int position) {
    bars_.erase(bars_.begin() + position);
    ids_.erase(ids_.begin() + position);
    row_position_ = -1;
}

void HistoryBars::StoreClear() {
    bars_.clear();
    ids_.clear();
    row_position_ = -1;
}

}  // namespace shell
