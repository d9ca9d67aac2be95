// The history server's side of the fast download: requests, archive names, the fetch over
// TCP and the reading of the history text the archives hold.
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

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

// A number text that FloatToStr writes the same way (up to the decimal separator): no
// leading zeros, no trailing zeros after the point, at most 15 digits, not so small that
// it is written with an exponent. Most prices of a history file are such texts, and
// taking them as they stand spares formatting each one again.
bool is_general_form(std::string_view t) {
    if (!t.empty() && t[0] == '-') t.remove_prefix(1);
    const std::size_t point = t.find('.');
    const std::string_view whole = t.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
    if (whole.empty() || !all_digits(whole, 15) || (whole.size() > 1 && whole[0] == '0')) return false;
    if (point != std::string_view::npos && (fraction.empty() || !all_digits(fraction, 15) || fraction.back() == '0'))
        return false;
    if (whole.size() + fraction.size() - (whole == "0" ? 1 : 0) > 15) return false;
    if (whole == "0") {
        // 0 itself (not -0), or a fraction whose first digit comes within 0.0000x.
        if (fraction.empty()) return true;
        const std::size_t first = fraction.find_first_not_of('0');
        return first != std::string_view::npos && first < 5;
    }
    return true;
}

// A decimal number with "." as separator. The plain forms of a history file ("1.2345",
// "-3", "120") are read straight away; any other form goes through the suite's reader.
bool read_number(std::string_view text, double& out, const fw::FormatSettings& point) {
    std::size_t i = text.size() && text[0] == '-' ? 1 : 0;
    const std::size_t first = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    bool plain = i > first && i - first <= 15;
    if (plain && i < text.size() && text[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        plain = i > fraction && i - fraction <= 15;
    }
    if (plain && i == text.size()) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (ec == std::errc() && end == text.data() + text.size()) return true;
    }
    return fw::TryStrToFloat(text, out, point);
}

class HistoryLineReader {
public:
    HistoryLineReader(fw::DataSet& bars, fw::DateTime load_date, int current_year)
        : bars_(bars), load_date_(load_date), current_year_(current_year), point_(fw::stored_format_settings()),
          user_(fw::shared_user_format_settings()) {
        point_.decimal_separator = '.';
        id_ = &bars.FieldByName("_Id_");
        time_ = &bars.FieldByName("StaTS");
        prices_[0] = &bars.FieldByName("Opn");
        prices_[1] = &bars.FieldByName("High");
        prices_[2] = &bars.FieldByName("Low");
        prices_[3] = &bars.FieldByName("Cls");
        volume_ = &bars.FieldByName("Vol");
        volume_size_ = volume_->DataType() == fw::FieldType::ftString ? volume_->Size() : 0;
        prices_as_text_ = prices_[0]->DataType() == fw::FieldType::ftString;
        volume_as_text_ = volume_->DataType() == fw::FieldType::ftString;
    }

    // False when the line is no bar.
    bool Read(std::string_view line) {
        // The first seven fields are kept; later ones only have to be numbers.
        std::array<std::string_view, 7> fields;
        std::size_t count = 0;
        double numbers[5] = {0, 0, 0, 0, 0};
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ',') ++i;
            if (i >= line.size()) break;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ',') ++i;
            const std::string_view field = fw::Trim(line.substr(start, i - start));
            if (count >= 2) {
                double v = 0;
                if (!read_number(field, v, point_)) return false;
                if (count < 7) numbers[count - 2] = v;
            }
            if (count < fields.size()) fields[count] = field;
            ++count;
        }
        fw::DateTime date = 0, time = 0;
        if (count == 0 || !read_history_date(fields[0], current_year_, date)) return false;
        if (count >= 2 && !read_history_time(fields[1], time)) return false;
        std::string volume;
        std::int64_t whole_volume = 0;
        if (count >= 7) {
            const double whole = std::trunc(numbers[4]);
            if (!(std::fabs(whole) < 9.0e18)) return false;
            whole_volume = std::int64_t(whole);
            if (volume_as_text_) {
                volume = fw::IntToStr(whole_volume);
                if (volume_size_ > 0 && volume.size() > std::size_t(volume_size_)) return false;
            }
        }
        const fw::DateTime stamp = count >= 2 ? fw::CombineDateTime(date, time) : 0;
        if (stamp < load_date_) return true;
        bars_.Append();
        id_->SetValue(std::int64_t(1));
        if (count >= 2) time_->SetAsDateTime(stamp);
        for (std::size_t k = 0; k < 4; ++k) {
            if (count <= k + 2) continue;
            if (!prices_as_text_) {
                prices_[k]->SetValue(numbers[k]);
                continue;
            }
            const std::string_view text = fields[k + 2];
            if (is_general_form(text) && !(text[0] == '-' && numbers[k] == 0)) {
                std::string same(text);
                const std::size_t point = same.find('.');
                if (point != std::string::npos) same[point] = user_->decimal_separator;
                prices_[k]->SetValue(std::move(same));
            } else {
                prices_[k]->SetValue(fw::FloatToStr(numbers[k], *user_));
            }
        }
        if (count >= 7) {
            if (volume_as_text_) volume_->SetValue(volume);
            else volume_->SetAsInteger(whole_volume);
        }
        bars_.Post();
        ++added_;
        return true;
    }
    int Added() const { return added_; }

private:
    fw::DataSet& bars_;
    fw::DateTime load_date_;
    int current_year_;
    fw::FormatSettings point_;
    std::shared_ptr<const fw::FormatSettings> user_;
    fw::Field *id_, *time_, *prices_[4], *volume_;
    int volume_size_ = 0;
    bool prices_as_text_ = true, volume_as_text_ = true;
    int added_ = 0;
};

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
    if (!out.is_open()) throw std::runtime_error("Cannot create file " + file.string() + ".");
    if (!sent) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.max_fetch_seconds);
    std::uint64_t received = 0;
    while (received < limits.max_answer && std::chrono::steady_clock::now() < deadline) {
        const int want = int(std::min<std::uint64_t>(buffer.size(), limits.max_answer - received));
        const int n = tcp_recv(socket.fd, 30000, buffer.data(), want);
        if (n <= 0) break;
        out.write(buffer.data(), n);
        if (!out) throw std::runtime_error("Cannot write file " + file.string() + ".");
        received += std::uint64_t(n);
    }
}

bool ParseHistoryFile(fw::DataSet& bars, const std::filesystem::path& file, fw::DateTime load_date,
                      const std::function<bool()>& stop, int current_year, int max_bars) {
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return false;
    HistoryLineReader reader(bars, load_date, current_year);
    constexpr std::size_t kPiece = 254;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t at = 0;
        do {
            if (stop && stop()) return true;
            const std::string_view piece = std::string_view(line).substr(at, kPiece);
            if (!reader.Read(piece)) return false;
            if (reader.Added() > max_bars) return false;
            at += kPiece;
        } while (at < line.size());
    }
    return !in.bad();
}

}  // namespace shell
