/*
 * Accepts feed clients on a listening socket, answers their packets and sends them quotes for the
 * instruments they asked for. Poll does the socket work: received bytes go through a client's
 * FeedInput to Handle, which records subscriptions. SendDataToMS finds the subscribers, builds or
 * reuses a packet and gives it to Queue, which sends what the socket takes and leaves the rest to
 * Write. A failing client is first marked, and RemoveDropped closes and erases it later, so that
 * loops over clients stay valid. No locks are taken, so calls into the server must not overlap.
 */
#include "outputs/feed_server.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>

#include "zyr/net.h"
#include "fw/ascii_case.h"

namespace outputs {

namespace {

constexpr std::size_t kReadSize = kFeedPacketLimit;
// Reads of one client per Poll, so that a client that sends without pause cannot keep
// the others waiting.
constexpr int kReadsPerPoll = 4;

// Position of name in the list, compared without regard to case; -1 when absent.
std::ptrdiff_t find_name(const std::vector<std::string>& list, std::string_view name) {
    for (std::size_t k = 0; k < list.size(); ++k)
        if (fw::EqualsIgnoringAsciiCase(list[k], name)) return std::ptrdiff_t(k);
    return -1;
}

// The first run of characters other than '_' (an instrument's key before trimming).
std::string_view first_token(std::string_view text) {
    // "__EURUSD_60" gives "EURUSD"; a text that is empty or all underscores gives an empty view.
    const std::size_t begin = text.find_first_not_of('_');
    if (begin == std::string_view::npos) return {};
    const std::size_t end = text.find('_', begin);
    return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

std::string_view trim_blanks(std::string_view s) {
    const std::size_t begin = s.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

// from_chars leaves the zero in place when the text does not start with a number or the number
// does not fit.
std::int32_t to_int(const std::string& text) {
    std::int32_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

}  // namespace

// The server's private part of a client; callbacks see the FeedClient base. Subscribers hold plain
// pointers to it, and nothing here closes the socket, so a client has to leave through
// RemoveDropped, which takes care of both.
struct TMSServerSocket::Client : FeedClient {
    int socket = -1;
    FeedInput input;
    // Bytes not yet taken by the socket: whole packets, the first maybe partly sent.
    Bytes output;
    // Bytes before this index have been sent already and wait to be cleared away.
    std::size_t output_start = 0;
    bool dropped = false;
    std::int64_t accepted_ms = 0;
    std::int64_t output_moved_ms = 0;  // when the queue was last empty or taken from

    std::size_t queued() const { return output.size() - output_start; }
};

// The last quote built, with the inputs it was built from. SendData fills the members by position,
// so a change of their order must be made there too.
struct TMSServerSocket::CachedQuote {
    std::string name;
    fw::DateTime time = 0;
    std::int32_t last = 0, volume = 0, decimals = 0, value4 = 0, value5 = 0, value6 = 0;
    FeedRecord record = FeedRecord::Trade;
    std::int32_t hour_shift = 0;
    Bytes packet;
};

TMSServerSocket::TMSServerSocket() : TMSServerSocket(Settings{}) {}

TMSServerSocket::TMSServerSocket(Settings settings)
    : settings_(std::move(settings)), read_buffer_(kReadSize) {}

TMSServerSocket::~TMSServerSocket() {
    // Close removes the clients, and that would call the disconnect handler in the middle of
    // destruction.
    OnDBCClientConnected = nullptr;
    OnDBCClientDisconnected = nullptr;
    Close();
}

bool TMSServerSocket::Open(const char* host, std::uint16_t port) {
    // A server that is already open keeps its listener, even if another host or port is asked for.
    if (listener_ != -1) return true;
    listener_ = net_listen(host, port, 16);
    if (listener_ == -1) return false;
    net_prepare_nowait(listener_);
    return true;
}

void TMSServerSocket::Close() {
    // An empty reason keeps the log quiet. RemoveDropped then closes the sockets and still reports
    // the departures to the disconnect handler.
    for (auto& c : clients_) Drop(*c, "");
    RemoveDropped();
    instruments_.clear();
    all_instruments_ = false;
    if (listener_ != -1) net_close(listener_);
    listener_ = -1;
}

int TMSServerSocket::Port() const { return listener_ == -1 ? 0 : net_local_port(listener_); }

std::uint32_t TMSServerSocket::Now() const {
    if (settings_.unix_now) return settings_.unix_now();
    using namespace std::chrono;
    return std::uint32_t(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// Time limits are measured on this clock, because the wall clock can be set forward or back while
// a client waits.
std::int64_t TMSServerSocket::SteadyMs() const {
    if (settings_.steady_ms) return settings_.steady_ms();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TMSServerSocket::Log(const std::string& line) const {
    if (settings_.log) settings_.log(line);
}

void TMSServerSocket::Poll(int ms) {
    if (listener_ == -1) return;
    // Done before the entries are built, so that no closed socket is polled, and ahead of the
    // early return below, so that time limits hold even when no socket has anything to report.
    DropLate(SteadyMs());
    RemoveDropped();
    std::vector<ZYRPollEntry> entries;
    entries.reserve(clients_.size() + 1);
    entries.push_back({listener_, ZYR_NET_READABLE, 0});
    for (auto& c : clients_) {
        std::uint16_t events = ZYR_NET_READABLE;
        // Asked for only while output waits: an idle socket is nearly always writable, and
        // net_poll would then return at once every time.
        if (c->queued() > 0) events |= ZYR_NET_WRITABLE;
        entries.push_back({c->socket, events, 0});
    }
    if (net_poll(entries.data(), int(entries.size()), ms) <= 0) return;
    // Clients accepted now are served from the next Poll on; the entries name the others.
    const std::size_t polled = clients_.size();
    for (std::size_t k = 0; k < polled; ++k) {
        // Entry 0 is the listener, so client k has entry k + 1. Write and Read merely mark a
        // client as dropped, which keeps the two lists in step during the loop.
        Client& c = *clients_[k];
        const std::uint16_t r = entries[k + 1].results;
        if (r & ZYR_NET_WRITABLE) Write(c);
        if (r & (ZYR_NET_READABLE | ZYR_NET_EXCEPTION)) Read(c);
    }
    // Accept may remove a client to make room, which would shift the indexes used above, so it
    // comes after the loop.
    if (entries[0].results) Accept();
    RemoveDropped();
}

void TMSServerSocket::Accept() {
    for (;;) {
        const int s = net_accept_nowait(listener_);
        if (s < 0) return;
        // Clients are appended as they arrive, so the first match in the search below is the
        // oldest.
        if (clients_.size() >= settings_.max_clients) {
            // The oldest connection still without a handshake makes room: idle connections
            // never keep a charting program out.
            auto idle = std::find_if(clients_.begin(), clients_.end(), [](auto& c) { return !c->handshaken; });
            if (idle == clients_.end()) {
                Log("Feed server: a client was refused, " + std::to_string(clients_.size()) +
                    " clients are connected");
                net_close(s);
                continue;
            }
            Drop(**idle, "no handshake, and a new client came");
            // Marking alone would leave the client in the list; it has to go now for the new one
            // to fit within the limit.
            RemoveDropped();
        }
        net_prepare_nowait(s);
        auto c = std::make_unique<Client>();
        c->socket = s;
        c->accepted_ms = c->output_moved_ms = SteadyMs();
        clients_.push_back(std::move(c));
    }
}

void TMSServerSocket::Read(Client& c) {
    for (int k = 0; k < kReadsPerPoll && !c.dropped; ++k) {
        // A result of -2 means that nothing is waiting, 0 that the other side closed the
        // connection, and other negative values are errors.
        const int got = net_recv_nowait(c.socket, read_buffer_.data(), int(read_buffer_.size()));
        if (got == -2) return;
        if (got <= 0) {
            Drop(c, got == 0 ? "" : "its connection failed (error " + std::to_string(net_last_error()) + ")");
            return;
        }
        c.input.Append(read_buffer_.data(), std::size_t(got));
        // Handles all complete messages before the next read. The mark is tested each time because
        // a reply that cannot be queued drops the client.
        while (!c.dropped) {
            std::optional<FeedMessage> m = c.input.Next();
            if (!m) break;
            Handle(c, *m);
        }
    }
}

void TMSServerSocket::Write(Client& c) {
    while (!c.dropped && c.queued() > 0) {
        const int sent = net_send_nowait(c.socket, c.output.data() + c.output_start, int(c.queued()));
        if (sent == -2) break;
        if (sent < 0) {
            Drop(c, "its connection failed (error " + std::to_string(net_last_error()) + ")");
            return;
        }
        c.output_start += std::size_t(sent);
        // Only bytes really taken count as progress; DropLate measures a stalled client from this
        // time.
        if (sent > 0) c.output_moved_ms = SteadyMs();
    }
    if (c.queued() == 0) {
        c.output.clear();
        c.output_start = 0;
    } else if (c.output_start > c.output.size() / 2) {
        // Moves the rest to the front once more than half is sent: with 6000 of 10000 bytes gone,
        // 4000 are moved. Doing it after every send would copy a long queue again and again.
        c.output.erase(c.output.begin(), c.output.begin() + std::ptrdiff_t(c.output_start));
        c.output_start = 0;
    }
}

void TMSServerSocket::Queue(Client& c, const Bytes& packet) {
    if (c.dropped || packet.empty()) return;
    std::size_t done = 0;
    // A direct send is allowed only with an empty queue; otherwise this packet would overtake
    // bytes that still wait, and could land in the middle of a packet partly sent.
    if (c.queued() == 0) {
        const int sent = net_send_nowait(c.socket, packet.data(), int(packet.size()));
        if (sent == -1) {
            Drop(c, "its connection failed (error " + std::to_string(net_last_error()) + ")");
            return;
        }
        if (sent > 0) done = std::size_t(sent);
        if (done == packet.size()) return;
    }
    // What the socket did not take waits in the client's own queue. A packet that does
    // not fit is not cut: the client is dropped instead.
    if (done == 0 && c.queued() + packet.size() > settings_.queue_limit) {
        // With a limit of 1000 and 900 bytes waiting, a packet of 175 ends here. A packet the
        // socket has begun to take does not: its rest is queued whatever the limit, since the
        // client could not read the stream past a cut packet.
        Drop(c, "its output queue is full (" + std::to_string(c.queued()) + " bytes unread)");
        return;
    }
    c.output.insert(c.output.end(), packet.begin() + std::ptrdiff_t(done), packet.end());
}

void TMSServerSocket::DropLate(std::int64_t now_ms) {
    for (auto& c : clients_) {
        if (c->dropped) continue;
        // An empty queue restarts the stall time, so a client that had nothing to receive for an
        // hour is not dropped as soon as one packet has to wait.
        if (c->queued() == 0) c->output_moved_ms = now_ms;
        if (!c->handshaken && now_ms - c->accepted_ms > settings_.handshake_ms)
            Drop(*c, "no handshake within " + std::to_string(settings_.handshake_ms) + " ms");
        else if (c->queued() > 0 && now_ms - c->output_moved_ms > settings_.stalled_ms)
            Drop(*c, "it read nothing of its output for " + std::to_string(settings_.stalled_ms) + " ms (" +
                         std::to_string(c->queued()) + " bytes unread)");
    }
}

// Only marks the client, so it can be called inside loops over clients or subscribers. The first
// reason is the one logged; later calls do nothing.
void TMSServerSocket::Drop(Client& c, const std::string& why) {
    if (c.dropped) return;
    c.dropped = true;
    if (!why.empty()) Log("Feed client \"" + c.IdString + "\" dropped: " + why);
}

void TMSServerSocket::RemoveDropped() {
    for (std::size_t k = 0; k < clients_.size();) {
        if (!clients_[k]->dropped) {
            ++k;
            continue;
        }
        // Taken out of the list but kept alive to the end of this pass: the handler gets its
        // IdString, and a call to Clients() from there no longer finds it. The subscriptions are
        // erased before the pointer they hold goes stale.
        std::unique_ptr<Client> c = std::move(clients_[k]);
        clients_.erase(clients_.begin() + std::ptrdiff_t(k));
        net_close(c->socket);
        all_instruments_ = std::any_of(clients_.begin(), clients_.end(), [](auto& o) { return o->all_instruments; });
        for (Instrument& inst : instruments_)
            std::erase_if(inst.subscribers, [&](const Subscriber& s) { return s.client == c.get(); });
        std::erase_if(instruments_, [](const Instrument& inst) { return inst.subscribers.empty(); });
        // Also called for a client that left without a handshake.
        if (OnDBCClientDisconnected) OnDBCClientDisconnected(c->IdString);
    }
}

void TMSServerSocket::Handle(Client& c, const FeedMessage& m) {
    if (m.kind == FeedMessage::Kind::Handshake) {
        c.IdString = m.text;
        c.handshaken = true;
        // These three lists run in parallel, one index for one name, so they are cleared together.
        c.requested_names.clear();
        c.trend_marks.clear();
        c.last_values.clear();
        // The handler may set all_instruments, record and suffix, so it runs before the server's
        // flag is brought up to date on the next line.
        if (OnDBCClientConnected) OnDBCClientConnected(c, c.IdString);
        all_instruments_ = all_instruments_ || c.all_instruments;
        Queue(c, BuildHandshakeReply(m.head, m.length, Now()));
        // The sequence is shared by the whole server, so a handshake restarts it for the other
        // clients as well.
        sequence_ = 0;
        return;
    }
    if (m.text == "MESSAGE_STATUS" || m.text == "MESSAGE_DISCONNECT") {
        SendStatus(c);
        return;
    }
    if (m.text.empty()) return;
    // A request for an instrument is answered with a status packet even when the name is already
    // on the list.
    SendStatus(c);
    const std::string name = fw::AsciiUpperCase(m.text);
    if (find_name(c.requested_names, name) >= 0) return;
    const std::ptrdiff_t plus = find_name(c.requested_names, "+" + m.text);
    if (plus >= 0) {
        // Names that SendDataToMS added by itself start with '+'. When the client asks for one, as
        // with "EURUSD A0-FX_" for "+EURUSD A0-FX_", it is renamed in place and so keeps its index
        // in the parallel lists.
        c.requested_names[std::size_t(plus)] = name;
        return;
    }
    AddInstrument(c, name);
}

void TMSServerSocket::SendStatus(Client& c) { Queue(c, BuildStatusPacket(sequence_++, Now())); }

void TMSServerSocket::AddInstrument(Client& c, const std::string& name) {
    if (find_name(c.requested_names, name) < 0) {
        c.requested_names.push_back(fw::AsciiUpperCase(name));
        // Four blank trend marks and a last value of "0", at the same index as the name.
        c.trend_marks.emplace_back("    ");
        c.last_values.emplace_back("0");
    }
    // Names that share a first part share an instrument: "EURUSD_60" and "EURUSD_D" both go under
    // "EURUSD".
    const std::string key(trim_blanks(first_token(name)));
    auto inst = std::find_if(instruments_.begin(), instruments_.end(), [&](auto& i) { return i.key == key; });
    if (inst == instruments_.end()) {
        instruments_.push_back({key, {{&c, name}}});
        return;
    }
    auto& subs = inst->subscribers;
    // A second entry for the same client and name would send it every quote twice.
    if (std::any_of(subs.begin(), subs.end(), [&](auto& s) { return s.client == &c && s.name == name; })) return;
    subs.push_back({&c, name});
    // Puts equal names side by side, so that the single cached packet in SendData can serve them
    // one after another.
    std::stable_sort(subs.begin(), subs.end(), [](auto& a, auto& b) { return a.name < b.name; });
}

void TMSServerSocket::SendDataToMS(std::string_view symbol, fw::DateTime time, std::int32_t last,
                                   std::int32_t volume, std::int32_t decimals, bool prefix_match,
                                   std::int32_t value4, std::int32_t value5, std::int32_t value6) {
    for (const Instrument& inst : instruments_) {
        // Without prefix_match, "EURUSD" reaches all names under that key. With it, "EURUSD_60"
        // finds the key "EURUSD", and the test below leaves only subscribers of exactly
        // "EURUSD_60". Case matters here, and Handle stores names in upper case.
        if (inst.key != symbol && !(prefix_match && inst.key == first_token(symbol))) continue;
        for (const Subscriber& s : inst.subscribers) {
            if (s.client->all_instruments) continue;
            if (prefix_match && s.name != symbol) continue;
            SendData(*s.client, s.name, time, last, volume, decimals, value4, value5, value6);
        }
        // AddInstrument keeps one entry for a key, so there is nothing more to find.
        break;
    }
    // Kept apart from the loop above because AddInstrument can enlarge instruments_, which would
    // invalidate that loop's iterators.
    if (all_instruments_) {
        for (auto& c : clients_) {
            if (!c->all_instruments || c->dropped) continue;
            const std::string name = fw::AsciiUpperCase(symbol) + c->suffix;
            const std::string plus = "+" + name + "_";
            if (find_name(c->requested_names, plus) < 0) AddInstrument(*c, plus);
            SendData(*c, name, time, last, volume, decimals, value4, value5, value6);
        }
    }
    // Sending may have marked clients as dropped; they can go only now that both loops are done
    // with their lists.
    RemoveDropped();
}

void TMSServerSocket::SendData(Client& c, const std::string& name, fw::DateTime time, std::int32_t last,
                               std::int32_t volume, std::int32_t decimals, std::int32_t value4,
                               std::int32_t value5, std::int32_t value6) {
    if (c.dropped) return;
    // Like clients get the same bytes: a quote already built for another client of the
    // same record format and hour shift goes out again unchanged.
    if (cache_ && cache_->name == name && cache_->time == time && cache_->last == last && cache_->volume == volume &&
        cache_->decimals == decimals && cache_->value4 == value4 && cache_->value5 == value5 &&
        cache_->value6 == value6 && cache_->record == c.record && cache_->hour_shift == c.hour_shift) {
        Queue(c, cache_->packet);
        return;
    }
    FeedQuoteFields q;
    q.name = name.substr(0, kFeedNameLimit);
    // DateTime counts days, so the client's shift in hours is added as a fraction of a day.
    q.time = time + c.hour_shift / fw::kHoursPerDay;
    q.last = last;
    q.shown_last = last;
    q.volume = volume;
    q.decimals = decimals;
    q.value4 = value4;
    q.value5 = value5;
    q.value6 = value6;
    if (ShowTrend) {
        const std::ptrdiff_t i = find_name(c.requested_names, name);
        if (i >= 0) {
            std::string& marks = c.trend_marks[std::size_t(i)];
            std::string& previous_text = c.last_values[std::size_t(i)];
            const std::int32_t previous = to_int(previous_text);
            // With the trend shown, the packet carries the previous value here beside the new one
            // in q.last. At a client's first quote for a name that is 0.
            q.shown_last = previous;
            const char mark = last > previous ? '+' : last < previous ? '-' : '=';
            // The newest mark goes in front and the oldest falls off: after 100, a value of 103
            // turns "=-  " into "+=- ".
            marks = (std::string(1, mark) + marks).substr(0, 4);
            marks.resize(4, ' ');
            previous_text = std::to_string(last);
            std::copy(marks.begin(), marks.end(), q.trend.begin());
        }
    }
    // The sequence number is used up when a packet is built, so clients served from the cache
    // receive the same number.
    if (!cache_) cache_ = std::make_unique<CachedQuote>();
    *cache_ = CachedQuote{name,  time,   last,     volume,       decimals, value4, value5, value6,
                          c.record, c.hour_shift, BuildQuotePacket(c.record, q, sequence_++, Now())};
    Queue(c, cache_->packet);
}

// The match is exact, case included, and the earliest connection wins if two share a text. The
// pointer holds until the client is removed.
FeedClient* TMSServerSocket::FindClient(std::string_view id) {
    for (auto& c : clients_)
        if (!c->dropped && c->IdString == id) return c.get();
    return nullptr;
}

// The pointers are borrowed from the server and must not be kept over a call that can remove
// clients, such as Poll or SendDataToMS.
std::vector<const FeedClient*> TMSServerSocket::Clients() const {
    std::vector<const FeedClient*> out;
    for (auto& c : clients_)
        if (!c->dropped) out.push_back(c.get());
    return out;
}

std::vector<TMSServerSocket::InstrumentView> TMSServerSocket::Instruments() const {
    std::vector<InstrumentView> out;
    for (const Instrument& inst : instruments_) {
        InstrumentView v{inst.key, {}};
        for (const Subscriber& s : inst.subscribers) v.names.push_back(s.name);
        out.push_back(std::move(v));
    }
    return out;
}

std::size_t TMSServerSocket::QueuedBytes() const {
    std::size_t n = 0;
    for (auto& c : clients_) n += c->queued();
    return n;
}

std::string TMSServerSocket::ClientsListText() const {
    if (clients_.empty()) return "No clients connected.";
    std::string text = "Currently connected clients:\n\n";
    for (auto& c : clients_) {
        text += c->IdString;
        text += c->record == FeedRecord::Bid ? " (mode 2)" : " (mode 1)";
        if (c->all_instruments)
            text += " - all instruments\n";
        else
            text += " - " + std::to_string(c->requested_names.size()) + " instrument(s)\n";
    }
    return text;
}

// Replaces the server's two handlers. They capture this object, so it must stay alive as long as
// the server can call them.
FeedClientRoles::FeedClientRoles(TMSServerSocket& server) : server_(server) {
    server_.OnDBCClientConnected = [this](FeedClient& c, const std::string& id) {
        if (id.find("Omega Server") != std::string::npos) {
            // Decided at the handshake: a later change of omega_bid_record takes effect for a
            // client when it sends its next one.
            c.record = omega_bid_record ? FeedRecord::Bid : FeedRecord::Trade;
            FOmegaClientConnected = true;
        } else if (id.find("Ensign") != std::string::npos) {
            c.record = FeedRecord::Bid;
            c.all_instruments = true;
            c.suffix = " A0-FX";
        }
    };
    // The flag follows the clients still connected: one of two Omega clients leaving
    // leaves it set.
    server_.OnDBCClientDisconnected = [this](const std::string& id) {
        if (id.find("Omega Server") == std::string::npos) return;
        // Cleared, then set again if a matching client remains; the one leaving is no longer in
        // Clients() at this point.
        FOmegaClientConnected = false;
        for (const FeedClient* c : server_.Clients())
            if (c->IdString.find("Omega Server") != std::string::npos) FOmegaClientConnected = true;
    };
}

}  // namespace outputs
