// dorv-history-server: the fast download's history web server over the demo market of
// zyr-test-server (or a market file), until interrupted.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "dorvpeers/peers.h"

namespace {
// The handler does nothing but set this flag; main polls it, so shutdown runs on the main thread
// and not inside a signal handler.
std::atomic<bool> stop_requested{false};
void on_signal(int) { stop_requested.store(true); }
}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1", market_source = "demo";
    int port = 80;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--host") host = v;
        else if (a == "--port") port = std::atoi(v.c_str());
        else if (a == "--market") market_source = v;
        else {
            std::fprintf(stderr, "usage: dorv-history-server [--host ADDRESS] [--port N] [--market demo|FILE]\n");
            return 2;
        }
    }
    // Filled completely before the server gets it, since the server shares it as const and answers
    // from its own thread.
    auto market = std::make_shared<zyrtest::Market>();
    std::string error;
    if (market_source == "demo") *market = zyrtest::Market::demo({});
    else if (!market->load_file(market_source, &error)) {
        std::fprintf(stderr, "dorv-history-server: %s\n", error.c_str());
        return 1;
    }
    dorvpeers::HistoryServer server(market);
    if (!server.Start(host, std::uint16_t(port))) {
        std::fprintf(stderr, "dorv-history-server: cannot listen on %s:%d\n", host.c_str(), port);
        return 1;
    }
    // Prints the bound port, not the requested one: with "--port 0" the system picks a free port,
    // and this line is where the caller learns it.
    std::printf("dorv-history-server: listening on %s:%u\n", host.c_str(), unsigned(server.Port()));
    // Piped output is usually block-buffered, so without the flush a waiting parent process might
    // not see the line while the loop below runs.
    std::fflush(stdout);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    while (!stop_requested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Leaving main destroys the server, whose destructor calls Stop.
    return 0;
}
