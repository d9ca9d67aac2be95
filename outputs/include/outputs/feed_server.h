// The local feed server (the main window's component Ms1): charting programs on the same
// machine connect to it on TCP, identify themselves with a handshake, subscribe symbols
// and receive every quote of them as the market-data server program they know would
// send it (outputs/feed_packets.h has the bytes).
//
// One thread does everything: Poll (accepts, reads, writes, on readiness), the quote
// producers' SendDataToMS and the events. No call blocks. Every client has its own
// output queue; a send the socket does not take whole is continued when the socket is
// writable again, so a client that reads slowly delays nobody else, and a client whose
// queue would pass the limit is dropped with a log line. Connections that never send a
// handshake, or never read what waits for them, are closed after a time limit, so that
// idle connections cannot keep a charting program out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fw/datetime.h"
#include "outputs/feed_packets.h"

namespace outputs {

// One connected client (defZorClient).
struct FeedClient {
    std::string IdString;  // from its handshake; empty until then
    std::int32_t hour_shift = 0;
    bool all_instruments = false;
    FeedRecord record = FeedRecord::Trade;
    std::string suffix;  // appended to every symbol sent to an all-instruments client
    // Parallel lists: names subscribed (upper case), trend marks, last values sent.
    std::vector<std::string> requested_names;
    std::vector<std::string> trend_marks;
    std::vector<std::string> last_values;
    bool handshaken = false;
};

class TMSServerSocket {
public:
    struct Settings {
        // A client whose unsent bytes would pass this is dropped.
        std::size_t queue_limit = 4u << 20;
        // More clients than this are not kept (every client is polled, and a readiness
        // wait takes at most 64 sockets): a new connection then takes the place of the
        // oldest one still without a handshake, or is refused when every client has one.
        std::size_t max_clients = 63;
        // A connection without a handshake after this long is closed.
        std::int64_t handshake_ms = 5000;
        // A client that took none of its queued output for this long is dropped.
        std::int64_t stalled_ms = 60000;
        // Seconds since 1970 UTC for the packets' send times; the system clock when empty.
        std::function<std::uint32_t()> unix_now;
        // Milliseconds of a steady clock for the time limits above; the system's when empty.
        std::function<std::int64_t()> steady_ms;
        // Log lines (connection drops); none when empty.
        std::function<void(const std::string&)> log;
    };

    TMSServerSocket();
    explicit TMSServerSocket(Settings settings);
    ~TMSServerSocket();
    TMSServerSocket(const TMSServerSocket&) = delete;
    TMSServerSocket& operator=(const TMSServerSocket&) = delete;

    // Events: a client finished its handshake (the handler may set its record format,
    // all-instruments flag and suffix), a client went away (already out of the list).
    std::function<void(FeedClient&, const std::string& id)> OnDBCClientConnected;
    std::function<void(const std::string& id)> OnDBCClientDisconnected;

    // Trend marks in quote packets.
    bool ShowTrend = false;

    // Listens on host:port (port 0: any free port); false when the socket cannot be
    // opened. The program uses 127.0.0.1 and 2189.
    bool Open(const char* host, std::uint16_t port);
    // Drops every client (firing OnDBCClientDisconnected) and stops listening.
    void Close();
    bool Active() const { return listener_ != -1; }
    int Port() const;

    // Waits at most ms (0: not at all) for readiness, then serves what is ready:
    // connections, client input (handshakes and commands answered), pending output.
    void Poll(int ms);

    // A quote for the subscribers of symbol and for every all-instruments client.
    // Prices are integers as the caller scales them; with prefix_match a subscription
    // of "X_BID" is matched by its part before the first "_" and served only the symbol
    // "X_BID" itself.
    void SendDataToMS(std::string_view symbol, fw::DateTime time, std::int32_t last, std::int32_t volume,
                      std::int32_t decimals, bool prefix_match, std::int32_t value4, std::int32_t value5,
                      std::int32_t value6);

    // The client whose IdString is exactly id, or null.
    FeedClient* FindClient(std::string_view id);
    std::size_t ClientCount() const { return clients_.size(); }
    std::vector<const FeedClient*> Clients() const;
    bool AllInstrumentsPresent() const { return all_instruments_; }
    // Instrument keys with their subscribers' requested names, in list order.
    struct InstrumentView {
        std::string key;
        std::vector<std::string> names;
    };
    std::vector<InstrumentView> Instruments() const;
    // Bytes waiting in the clients' output queues.
    std::size_t QueuedBytes() const;

    // The text of the main window's "&View clients list".
    std::string ClientsListText() const;

private:
    struct Client;
    struct Subscriber {
        Client* client;
        std::string name;
    };
    struct Instrument {
        std::string key;
        std::vector<Subscriber> subscribers;
    };
    struct CachedQuote;

    void Accept();
    void Read(Client& c);
    void Write(Client& c);
    void Handle(Client& c, const FeedMessage& m);
    void SendStatus(Client& c);
    void SendData(Client& c, const std::string& name, fw::DateTime time, std::int32_t last, std::int32_t volume,
                  std::int32_t decimals, std::int32_t value4, std::int32_t value5, std::int32_t value6);
    void AddInstrument(Client& c, const std::string& name);
    void Queue(Client& c, const Bytes& packet);
    void Drop(Client& c, const std::string& why);
    void DropLate(std::int64_t now_ms);
    void RemoveDropped();
    std::uint32_t Now() const;
    std::int64_t SteadyMs() const;
    void Log(const std::string& line) const;

    Settings settings_;
    int listener_ = -1;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<Instrument> instruments_;
    bool all_instruments_ = false;
    std::uint32_t sequence_ = 0;
    std::unique_ptr<CachedQuote> cache_;
    std::vector<std::uint8_t> read_buffer_;
};

// The main window's side of the server's events: the record format of "Omega Server"
// clients (bid records when the options say "Bid record"), Ensign's bid records for
// all instruments with the suffix " A0-FX", and whether an Omega client is connected.
class FeedClientRoles {
public:
    explicit FeedClientRoles(TMSServerSocket& server);
    bool omega_bid_record = false;  // the options' "Send:" choice is "Bid record"
    bool FOmegaClientConnected = false;

private:
    TMSServerSocket& server_;
};

}  // namespace outputs
