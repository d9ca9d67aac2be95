// dorv-quy-server: the second source's bar server (the demo market's latest five-minute
// bars of EURUSD, its fifty latest) and, with --items-port, its vendor's item list
// over HTTP/1.0; until interrupted.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "dorvpeers/peers.h"

namespace {
// Set from the signal handler and polled by main. The handler does nothing but store the flag,
// because very little else is allowed inside a signal handler.
std::atomic<bool> stop_requested{false};
void on_signal(int) { stop_requested.store(true); }
}  // namespace

int main(int argc, char** argv) {
    int port = 2003, items_port = 0;
    std::string date_layout = "YYYYMMDD", time_layout = "hhmmss";
    // Arguments are read in name and value pairs. A last name without a value is skipped without a
    // message: "--port" alone leaves port at 2003.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--port") port = std::atoi(v.c_str());
        else if (a == "--items-port") items_port = std::atoi(v.c_str());
        else if (a == "--date") date_layout = v;
        else if (a == "--time") time_layout = v;
        else {
            std::fprintf(stderr, "usage: dorv-quy-server [--port N] [--items-port N] [--date LAYOUT] [--time LAYOUT]\n");
            return 2;
        }
    }
    const zyrtest::Market market = zyrtest::Market::demo({});
    const auto* bars = market.series("EURUSD", 5);
    dorvpeers::QuyServer server;
    if (!server.Start("127.0.0.1", std::uint16_t(port))) {
        std::fprintf(stderr, "dorv-quy-server: cannot listen on port %d\n", port);
        return 1;
    }
    dorvpeers::ItemsWebServer items("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nEURUSD;4\r\nGBPUSD;4\r\nUSDJPY;2\r\n");
    if (items_port != 0 && !items.Start("127.0.0.1", std::uint16_t(items_port))) {
        std::fprintf(stderr, "dorv-quy-server: cannot listen on port %d\n", items_port);
        return 1;
    }
    std::string text;
    // With 120 bars, first is 70 and bars 70 to 119 are sent; with 50 or fewer it is 0. A null
    // series also gives 0, and the loop then does not run.
    const std::size_t first = bars && bars->size() > 50 ? bars->size() - 50 : 0;
    for (std::size_t i = first; bars && i < bars->size(); ++i) {
        const zyrtest::MarketBar& b = (*bars)[i];
        text += dorvpeers::QuyLine("EURUSD", 5, b.start, b.open, b.high, b.low, b.close, double(b.volume), date_layout,
                                   time_layout);
    }
    // The first connection to find this text takes all of it, so a client that connects later gets
    // no bars.
    server.Queue(text);
    std::printf("dorv-quy-server: listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    signal(SIGINT, on_signal);
    // From here the main thread only waits, noticing a signal within about 100 ms; the servers
    // work on their own threads and stop when they leave scope.
    signal(SIGTERM, on_signal);
    while (!stop_requested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
