/*
 * Builds market bars into two wire formats and serves them from small TCP servers that share one
 * accept loop. Listener owns the socket and a worker thread, which accepts one client at a time,
 * hands it to the derived class's Serve and closes it when Serve returns. HistoryServer answers a
 * one-line request with a zipped month of bars, QuyServer streams queued text in uneven pieces,
 * and ItemsWebServer returns a fixed answer. Recorded requests and queued text are shared with the
 * caller's thread under a mutex.
 */
#include "dorvpeers/peers.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "fw/testing/zip_builder.h"
#include "zyr/net.h"

namespace dorvpeers {

namespace {

constexpr std::int64_t kDay = 86400;

struct Civil {
    int year, month, day, hour, minute, second;
};

// Takes the calendar fields from the market's own time text, so no second date calculation is
// needed. The struct starts zeroed, so a field that sscanf does not reach stays 0.
Civil civil(std::int64_t t) {
    const std::string text = zyrtest::market_time_text(t);  // YYYY-MM-DD HH:MM:SS
    Civil c{};
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second);
    return c;
}

// Ten significant digits hide binary rounding noise, and %g drops trailing zeros: 1.15 gives
// "1.15" and 1.0 gives "1".
std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// Reads up to the first line feed (at most 4 KiB), waiting at most 5 s. The client sends
// nothing after its line, so what arrives is read in blocks.
std::string read_line(int socket) {
    std::string line;
    char block[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (line.size() < 4096 && std::chrono::steady_clock::now() < deadline) {
        const int n = net_recv_wait(socket, 100, block, int(sizeof block));
        // Zero is taken as nothing arrived in this 100 ms slice, so the loop goes on until the
        // deadline; a negative result ends the reading with what has come so far.
        if (n == 0) continue;
        if (n < 0) break;
        line.append(block, std::size_t(n));
        const std::size_t end = line.find('\n');
        if (end != std::string::npos) {
            // Drops the line feed and whatever came after it in the same block. A carriage return
            // before it would stay in the line.
            line.resize(end);
            break;
        }
    }
    // The size is tested before a block is added, so 4095 bytes plus a full block can reach 4607.
    if (line.size() > 4096) line.resize(4096);
    return line;
}

// Returns the value of the first pair with this exact key, or an empty string when there is none.
// Values are not percent-decoded, and key case matters.
std::string query_value(const std::string& url, const std::string& key) {
    const std::size_t q = url.find('?');
    if (q == std::string::npos) return {};
    std::size_t at = q + 1;
    while (at <= url.size()) {
        std::size_t end = url.find('&', at);
        if (end == std::string::npos) end = url.size();
        const std::string pair = url.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == key) return pair.substr(eq + 1);
        // After the last pair end equals url.size(), so this step goes past the size and ends the
        // loop.
        at = end + 1;
    }
    return {};
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

void send_all(int socket, const void* data, std::size_t n) {
    if (n > 0) net_send(socket, 5000, data, int(n));
}

}  // namespace

// One bar as "MM/DD/YY,hh:mm,open,high,low,close,volume", stamped with the bar's start. A bar of 3
// March 2003 at 10:00 begins "03/03/03,10:00,".
std::string HistoryLine(const zyrtest::MarketBar& bar) {
    const Civil c = civil(bar.start);
    char date[32];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d,%02d:%02d", c.month, c.day, c.year % 100, c.hour, c.minute);
    return std::string(date) + "," + number(bar.open) + "," + number(bar.high) + "," + number(bar.low) + "," +
           number(bar.close) + "," + std::to_string(bar.volume) + "\n";
}

// Selects the bars that start within the month. An impossible month, an unknown item or a missing
// series gives an empty list. The name is matched without regard to case, but the series is then
// looked up under the market's own spelling.
std::vector<zyrtest::MarketBar> MonthBars(const zyrtest::Market& market, const std::string& name, int minutes,
                                          int year, int month) {
    std::vector<zyrtest::MarketBar> out;
    if (month < 1 || month > 12) return out;
    for (const zyrtest::MarketItem& item : market.items()) {
        if (!same_name(item.name, name)) continue;
        const std::vector<zyrtest::MarketBar>* series = market.series(item.name, minutes);
        if (!series) break;
        const std::int64_t from = zyrtest::market_time(year, month, 1);
        // The end is the first moment of the next month and is excluded, so month lengths don't
        // matter. December has to roll over into January of the next year.
        const std::int64_t to = month == 12 ? zyrtest::market_time(year + 1, 1, 1) : zyrtest::market_time(year, month + 1, 1);
        for (const zyrtest::MarketBar& bar : *series)
            if (bar.start >= from && bar.start < to) out.push_back(bar);
        break;
    }
    return out;
}

std::vector<std::uint8_t> MonthArchive(const zyrtest::Market& market, const std::string& name, int minutes, int year,
                                       int month) {
    const std::vector<zyrtest::MarketBar> bars = MonthBars(market, name, minutes, year, month);
    // A month without bars gives no bytes at all, not an archive with an empty entry; the client
    // then receives a zero-length answer.
    if (bars.empty()) return {};
    std::string text;
    for (const zyrtest::MarketBar& bar : bars) text += HistoryLine(bar);
    fw::testing::ZipBuilder zip;
    zip.Add("data", text);
    return zip.Build();
}

std::string QuyLine(const std::string& name, int minutes, std::int64_t start, double open, double high, double low,
                    double close, double volume, const std::string& date_layout, const std::string& time_layout) {
    const Civil c = civil(start);
    // Fills a layout in three passes: count each known letter, cut its value to that many digits,
    // then replace the letters by those digits. Other characters are copied, and case is ignored.
    const auto lay_out = [](const std::string& layout, const std::map<char, int>& values) {
        std::map<char, int> places;
        for (char ch : layout)
            if (values.count(char(std::tolower(static_cast<unsigned char>(ch))))) ++places[char(std::tolower(static_cast<unsigned char>(ch)))];
        std::map<char, std::string> digits;
        for (const auto& [letter, count] : places) {
            std::string d = std::to_string(values.at(letter));
            if (d.size() < std::size_t(count)) d.insert(0, std::size_t(count) - d.size(), '0');
            // Keeps the last count digits. For 2003, "YYYY" gives "2003" and "YY" gives "03";
            // month 3 under "MM" was padded to "03" above.
            digits[letter] = d.substr(d.size() - std::size_t(count));
        }
        std::string out;
        std::map<char, std::size_t> used;
        for (char ch : layout) {
            const char letter = char(std::tolower(static_cast<unsigned char>(ch)));
            // The nth occurrence of a letter takes the nth digit, so a field's letters need not
            // stand together. The lookup cannot run past the end because digits holds one
            // character per occurrence.
            if (digits.count(letter)) out += digits[letter][used[letter]++];
            else out += ch;
        }
        return out;
    };
    const std::string date = lay_out(date_layout, {{'y', c.year}, {'m', c.month}, {'d', c.day}});
    std::string time_layout_n = time_layout;
    // In a time layout m means minutes. Renaming it to n makes "hh:mm" and "hhnn" equivalent.
    for (char& ch : time_layout_n)
        if (ch == 'm' || ch == 'M') ch = 'n';
    const std::string time = lay_out(time_layout_n, {{'h', c.hour}, {'n', c.minute}, {'s', c.second}});
    return name + "," + std::to_string(minutes) + "," + date + "," + time + "," + number(open) + "," + number(high) + "," +
           number(low) + "," + number(close) + "," + number(volume) + "\n";
}

Listener::~Listener() { Stop(); }

bool Listener::Start(const std::string& host, std::uint16_t port) {
    if (net_startup() != 0) return false;
    listener_ = net_listen(host.c_str(), port, 8);
    if (listener_ == -1) return false;
    // Reads back the port actually bound, which matters when port 0 lets the system choose one.
    // This is done before the thread starts, so callers can use Port() as soon as Start succeeds.
    port_ = std::uint16_t(net_local_port(listener_));
    stop_.store(false);
    thread_ = std::thread([this] { run(); });
    return true;
}

// The thread is joined before the socket is closed, because run() still polls and accepts on it.
// The wait lasts up to one 50 ms poll plus the time a running Serve needs to return.
void Listener::Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    net_close(listener_);
    listener_ = -1;
}

// Clients are served one after another on this thread; a second one waits in the listen backlog
// until Serve returns. The short poll lets the loop notice a stop request while nobody connects.
void Listener::run() {
    while (!stop_.load()) {
        ZYRPollEntry entry{listener_, ZYR_NET_READABLE, 0};
        if (net_poll(&entry, 1, 50) <= 0) continue;
        const int client = net_accept(listener_);
        if (client == -1) continue;
        Serve(client);
        net_close(client);
    }
}

std::vector<std::string> HistoryServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HistoryServer::Serve(int socket) {
    const std::string line = read_line(socket);
    {
        std::lock_guard lock(mutex_);
        // Recorded before the hold below, so a caller can see that a request has arrived while its
        // answer is still held back.
        requests_.push_back(line);
    }
    while (holding_.load() && !stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Only a lower-case "get " at the very start is answered; for other lines the connection
    // closes without a byte.
    if (line.rfind("get ", 0) != 0) return;
    const std::string url = line.substr(4);
    const std::string item = query_value(url, "item");
    // A missing or non-numeric value becomes 0. Month 0 then falls outside MonthBars' range, so
    // the answer is empty.
    const int minutes = std::atoi(query_value(url, "interval").c_str());
    const int year = std::atoi(query_value(url, "year").c_str());
    const int month = std::atoi(query_value(url, "month").c_str());
    const std::vector<std::uint8_t>& bytes = archive(item, minutes, year, month);
    send_all(socket, bytes.data(), bytes.size());
}

// Builds each archive once and keeps it, empty ones included. The key is lower-cased, as in
// "eurusd|5|2003|3", so spellings share an entry. The returned reference stays valid because
// inserting into a std::map does not move its entries. The map is used without the mutex, so
// PackAll has to finish before Start.
const std::vector<std::uint8_t>& HistoryServer::archive(const std::string& item, int minutes, int year, int month) {
    std::string key;
    for (char c : item) key += char(std::tolower(static_cast<unsigned char>(c)));
    key += "|" + std::to_string(minutes) + "|" + std::to_string(year) + "|" + std::to_string(month);
    auto it = archives_.find(key);
    if (it == archives_.end()) it = archives_.emplace(key, MonthArchive(*market_, item, minutes, year, month)).first;
    return it->second;
}

void HistoryServer::PackAll() {
    for (const zyrtest::MarketItem& item : market_->items())
        for (int minutes : market_->intervals()) {
            const std::vector<zyrtest::MarketBar>* series = market_->series(item.name, minutes);
            if (!series || series->empty()) continue;
            const Civil first = civil(series->front().start), last = civil(series->back().start);
            // Months are counted from year 0 so that the loop crosses year ends: December 2002 is
            // 24035 and January 2003 is 24036, which turns back into 24036 / 12 = 2003 and 24036 %
            // 12 + 1 = 1.
            for (int m = first.year * 12 + first.month - 1; m <= last.year * 12 + last.month - 1; ++m)
                archive(item.name, minutes, m / 12, m % 12 + 1);
        }
}

void QuyServer::Queue(const std::string& text) {
    std::lock_guard lock(mutex_);
    pending_ += text;
}

void QuyServer::Serve(int socket) {
    ++connections_;
    // Uneven sizes cut lines in the middle and also join the end of one to the start of the next.
    // The position in this list carries over from one queued text to the next.
    static const std::size_t pieces[] = {7, 50, 3, 200, 1, 31};
    std::size_t next = 0;
    while (!stopping()) {
        std::string text;
        {
            std::lock_guard lock(mutex_);
            // Takes the whole queue in one step, so the lock is not held during the slow sends.
            // Text taken here is gone from the queue even if the connection breaks before it is
            // sent.
            text.swap(pending_);
        }
        for (std::size_t at = 0; at < text.size() && !stopping();) {
            const std::size_t n = std::min(pieces[next++ % std::size(pieces)], text.size() - at);
            if (net_send(socket, 5000, text.data() + at, int(n)) != int(n)) return;
            at += n;
            // The pause makes it likely that the client reads the pieces separately instead of
            // merged into one block.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        // A peer that went away ends the connection (it never sends anything).
        ZYRPollEntry entry{socket, ZYR_NET_READABLE, 0};
        // This poll is also the 50 ms rest between looks at the queue.
        if (net_poll(&entry, 1, 50) > 0) {
            char c;
            if (net_recv_wait(socket, 0, &c, 1) <= 0) return;
        }
    }
}

std::vector<std::string> ItemsWebServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Reads until the blank line that ends the headers, with limits of about 8 KiB and 5 s, then sends
// the same answer whatever was asked. The request is recorded before the answer goes out, even
// when it is incomplete.
void ItemsWebServer::Serve(int socket) {
    std::string request;
    char buffer[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192 &&
           std::chrono::steady_clock::now() < deadline) {
        const int n = net_recv_wait(socket, 100, buffer, sizeof buffer);
        if (n < 0) break;
        if (n > 0) request.append(buffer, std::size_t(n));
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    send_all(socket, answer_.data(), answer_.size());
}

}  // namespace dorvpeers
