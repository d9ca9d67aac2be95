// Test peers of the program's two outside data roads, served on loopback by tests, the
// benchmark and the demonstration run (one thread each; every call of the objects on the
// thread that made them, except what a comment says):
//  - HistoryServer: the history web server of the fast download. A connection sends one
//    line "get http://HOST/qhistory/?item=NAME&interval=MINUTES&year=YYYY&month=M" and
//    gets back a bare ZIP archive whose member "data" holds the month's bars of the
//    market ("mm/dd/yy,hh:mm,open,high,low,close,volume" lines, the bars' start times),
//    or nothing at all for a month without bars (before the series' first month, too).
//  - QuyServer: the second source's bar server. Each connection gets the lines queued for
//    it ("symbol,minutes,date,time,open,high,low,close,volume" in the date and time
//    layouts given), cut into small pieces sent apart, so lines arrive split over reads.
//  - ItemsWebServer: the second source's vendor web server: an HTTP/1.0 GET gets the item
//    list ("name;decimals" lines after the header).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zyrtest/market.h"

namespace dorvpeers {

// One bar as the history text writes it.
std::string HistoryLine(const zyrtest::MarketBar& bar);
// The market's bars of a calendar month of one series; empty when it has none.
std::vector<zyrtest::MarketBar> MonthBars(const zyrtest::Market& market, const std::string& name, int minutes,
                                          int year, int month);
// The archive of those bars (empty bytes for no bars).
std::vector<std::uint8_t> MonthArchive(const zyrtest::Market& market, const std::string& name, int minutes, int year,
                                       int month);
// A bar line of the second source: fields laid out by the date and time layouts (Y, M, D
// and h, m/n, s letters take the digits of the year, month, day, hour, minute, second,
// right-aligned over as many places as the layout gives them; other characters stay).
std::string QuyLine(const std::string& name, int minutes, std::int64_t start, double open, double high, double low,
                    double close, double volume, const std::string& date_layout, const std::string& time_layout);

// A listener on its own thread; the derived server answers each connection.
class Listener {
public:
    virtual ~Listener();
    // Listens on host:port (0: any free port); false when the port cannot be bound.
    bool Start(const std::string& host, std::uint16_t port);
    void Stop();
    std::uint16_t Port() const { return port_; }

protected:
    // On the listener's thread; returns when the connection is done with. stopping()
    // turns true once Stop was called.
    virtual void Serve(int socket) = 0;
    bool stopping() const { return stop_.load(); }

private:
    void run();
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class HistoryServer final : public Listener {
public:
    explicit HistoryServer(std::shared_ptr<const zyrtest::Market> market) : market_(std::move(market)) {}
    ~HistoryServer() override { Stop(); }
    // The request lines received so far (any thread).
    std::vector<std::string> Requests() const;
    // Packs every month of every series now (before Start), so that answers cost only
    // their sending; otherwise each month is packed at its first request.
    void PackAll();
    // While held, a request is taken (and listed) but answered only once released, or
    // when the server stops (any thread).
    void HoldAnswers(bool hold) { holding_.store(hold); }

protected:
    void Serve(int socket) override;

private:
    const std::vector<std::uint8_t>& archive(const std::string& item, int minutes, int year, int month);

    std::shared_ptr<const zyrtest::Market> market_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::map<std::string, std::vector<std::uint8_t>> archives_;  // by lower-case item, minutes, year, month
    std::atomic<bool> holding_{false};
};

class QuyServer final : public Listener {
public:
    ~QuyServer() override { Stop(); }
    // Text for the connection (the one there, or the next); any thread.
    void Queue(const std::string& text);
    int Connections() const { return connections_.load(); }

protected:
    void Serve(int socket) override;

private:
    std::mutex mutex_;
    std::string pending_;
    std::atomic<int> connections_{0};
};

class ItemsWebServer final : public Listener {
public:
    explicit ItemsWebServer(std::string answer) : answer_(std::move(answer)) {}
    ~ItemsWebServer() override { Stop(); }
    std::vector<std::string> Requests() const;

protected:
    void Serve(int socket) override;

private:
    std::string answer_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace dorvpeers
