// The feed server on loopback, driven by raw client sockets: every packet checked byte
// for byte against the client protocol's layout, and hostile clients beside a good one.
#include "outputs/feed_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "zyr/net.h"

namespace {

using outputs::Bytes;
using outputs::FeedClientRoles;
using outputs::TMSServerSocket;

// Start gives this to the server as its clock, so the time fields in packets (offset 16) and in
// the handshake reply (offset 52) can be compared exactly.
constexpr std::uint32_t kNow = 1109930400;  // 2005-03-04 10:00:00 UTC

// Low byte first: 08 01 00 00 reads as 264. at() throws on a packet that is too short, so the test
// fails instead of reading past the end.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 | std::uint32_t(b.at(at + 2)) << 16 |
           std::uint32_t(b.at(at + 3)) << 24;
}
std::uint32_t u16(const Bytes& b, std::size_t at) { return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8; }
// Takes size bytes whatever they are, zeros included, so callers can compare the terminator too.
// There is no bounds check here: the range must lie inside b.
std::string text_at(const Bytes& b, std::size_t at, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at, size);
}
// Overwrites four bytes, low byte first, and never grows b, so at + 4 must not pass its end.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

Bytes handshake(const std::string& id, std::uint32_t length) {
    // The buffer is first made big enough for the 20 bytes before the text, the text and a closing
    // zero, even when length is smaller. The copy therefore stays in bounds, and the final resize
    // brings the result to exactly length bytes.
    Bytes b(std::max<std::size_t>(length, 21 + id.size()), 0);
    std::memcpy(b.data(), "DBCQSHdr", 8);
    b[8] = 0x11;  // bytes 8 to 15 come back unchanged
    b[15] = 0x22;
    put32(b, 16, length);
    std::memcpy(b.data() + 20, id.data(), id.size());
    b.resize(std::min<std::size_t>(b.size(), length));
    return b;
}

// A command packet; its length field says length when given, else the packet's size.
Bytes command(const std::string& name, std::int64_t length = -1) {
    // The name starts at offset 20 and at least one zero follows it. Short names are padded to 64
    // bytes: EURUSD needs 27 and gets 64.
    Bytes b(std::max<std::size_t>(21 + name.size(), 64), 0);
    b[0] = 0xCD;
    b[1] = 0xAB;
    // Only a negative length means "use the real size", so 0 can be sent as a false length. The
    // parameter has 64 bits so that 0xFFFFFFFF stays positive and reaches the field as it is.
    put32(b, 8, length >= 0 ? std::uint32_t(length) : std::uint32_t(b.size()));
    std::memcpy(b.data() + 20, name.data(), name.size());
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One client socket; every wait pumps the server, which runs on this same thread.
class Peer {
public:
    // The server must be listening already. It need not be polled for the connect to succeed,
    // since the system completes loopback connections from the listen queue. The check is an
    // EXPECT because gtest's ASSERT macros cannot be used in a constructor.
    Peer(TMSServerSocket& server) : server_(server) {
        socket_ = net_connect("127.0.0.1", std::uint16_t(server.Port()));
        EXPECT_NE(socket_, -1);
        net_prepare_nowait(socket_);
    }
    ~Peer() { net_close(socket_); }
    // A copy would close the same socket a second time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void Send(const Bytes& data) {
        std::size_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Large data does not fit the socket buffers at once, so the server is polled after each
        // attempt to make room. A result of -1 ends the loop; other results without progress are
        // tried again until the deadline. The final ASSERT leaves only this method, and the
        // calling test runs on.
        while (done < data.size() && std::chrono::steady_clock::now() < deadline) {
            const int n = net_send_nowait(socket_, data.data() + done, int(data.size() - done));
            if (n > 0) done += std::size_t(n);
            if (n == -1) break;
            server_.Poll(1);
        }
        ASSERT_EQ(done, data.size());
    }
    // Exactly n bytes (the test fails when they do not come).
    Bytes Receive(std::size_t n) {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::uint8_t> chunk(70000);
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            // Asks for no more than is still missing, so bytes of a following packet stay in the
            // socket for the next call.
            const int k = net_recv_nowait(socket_, chunk.data(), int(std::min(chunk.size(), n - got.size())));
            if (k > 0) got.insert(got.end(), chunk.begin(), chunk.begin() + k);
            // 0 and -1 end the wait early, while -2 means nothing has come yet: the server gets a
            // turn and the read is repeated.
            if (k == 0 || k == -1) break;
            if (k == -2) server_.Poll(2);
        }
        // A short result is still returned after the failure is recorded, so callers that index
        // into it should check its size first.
        EXPECT_EQ(got.size(), n);
        return got;
    }
    // A whole server packet (its length is at offset 8).
    Bytes Packet() {
        // Twelve bytes reach just past the length field. That length counts the whole packet, so
        // the rest is length minus 12: for a status packet of 94 bytes, 82 more.
        Bytes head = Receive(12);
        if (head.size() < 12) return head;
        return head + Receive(u32(head, 8) - 12);
    }
    // True when nothing arrives for ms.
    bool Quiet(int ms = 150) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            server_.Poll(2);
            std::uint8_t b;
            // A byte that arrives is consumed, so after a false result the stream no longer starts
            // at a packet boundary. Only received data counts: a connection closed by the server
            // is quiet too.
            if (net_recv_nowait(socket_, &b, 1) > 0) return false;
        }
        return true;
    }
    // Reads the reply off as well, so that the next Packet call starts at a packet's first byte.
    void Handshake(const std::string& id) {
        Send(handshake(id, 264));
        Receive(264);
    }
    // The status packet that answers the command is read and dropped, which is why the tests
    // expect the first quote after one subscription to carry sequence 1.
    void Subscribe(const std::string& name) {
        Send(command(name));
        Packet();
    }

private:
    TMSServerSocket& server_;
    int socket_ = -1;
};

// Each test gets its own server on a free loopback port. Peers are locals of the test body, so
// they are gone before the server they refer to is destroyed.
class FeedServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before Start, which opens the listening socket.
        ASSERT_EQ(net_startup(), 0);
        Start(TMSServerSocket::Settings{});
    }
    // A server of these settings in place of the one running (the test's clock, queue
    // limit and log always).
    void Start(TMSServerSocket::Settings settings) {
        // These three replace whatever the caller set; the other settings are kept. The log lines
        // go to the fixture, where tests look for the reason a client was dropped.
        settings.unix_now = [] { return kNow; };
        settings.queue_limit = 256 * 1024;
        settings.log = [this](const std::string& line) { log.push_back(line); };
        // The roles object was built on the old server, so it has to go before that server is
        // replaced. The new one is made before Open, so it is in place before a client can
        // connect.
        roles.reset();
        server = std::make_unique<TMSServerSocket>(settings);
        roles = std::make_unique<FeedClientRoles>(*server);
        // Port 0 lets the system choose a free port; Peer asks the server for the number.
        ASSERT_TRUE(server->Open("127.0.0.1", 0));
        ASSERT_GT(server->Port(), 0);
    }
    void WaitFor(std::size_t clients) {
        // The server notices new and closed connections while it is polled, so a changed count may
        // take several rounds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server->ClientCount() != clients && std::chrono::steady_clock::now() < deadline) server->Poll(5);
        ASSERT_EQ(server->ClientCount(), clients);
    }
    void Quote(const std::string& symbol = "EURUSD", std::int32_t last = 13120, bool prefix = false,
               std::int32_t volume = 250) {
        // The last three values are the ones expect_quote looks for at offsets 20, 24 and 28 of
        // the record; change them in both places.
        server->SendDataToMS(symbol, fw::EncodeDate(2005, 3, 4) + fw::EncodeTime(10, 0, 0), last, volume, 4, prefix,
                             13150, 13100, 13110);
    }

    // Members are destroyed in reverse order: roles before the server it refers to, and the server
    // before the log its callback writes to. Keep this order.
    std::vector<std::string> log;
    std::unique_ptr<TMSServerSocket> server;
    std::unique_ptr<FeedClientRoles> roles;
};

// n is the size of the whole packet, and two inner lengths follow from it. For a trade quote of
// EURUSD, n is 175, offset 24 holds 155 and offset 34 holds 143. The name's length counts its
// closing zero, so 7.
void expect_header(const Bytes& p, std::size_t n, std::uint32_t sequence, std::uint16_t type, const std::string& name) {
    ASSERT_EQ(p.size(), n);
    EXPECT_EQ(p[0], 0xCD);
    EXPECT_EQ(p[1], 0xAB);
    for (int k = 2; k < 8; ++k) EXPECT_EQ(p[std::size_t(k)], 0) << k;
    EXPECT_EQ(u32(p, 8), n);
    EXPECT_EQ(u32(p, 12), sequence);
    EXPECT_EQ(u32(p, 16), kNow);
    EXPECT_EQ(u32(p, 20), 0x5555u);
    EXPECT_EQ(u32(p, 24), n - 20);
    EXPECT_EQ(u32(p, 28), 1u);
    EXPECT_EQ(u16(p, 32), type);
    EXPECT_EQ(u16(p, 34), n - 32);
    EXPECT_EQ(u16(p, 36), name.size() + 1);
    EXPECT_EQ(u16(p, 38), 1u);
    EXPECT_EQ(text_at(p, 40, name.size() + 1), name + '\0');
}

void expect_status(const Bytes& p, std::uint32_t sequence) {
    expect_header(p, 94, sequence, 7, "MESSAGE_STATUS");
    // MESSAGE_STATUS and its zero take 15 bytes from offset 40, so the fixed part starts at 55.
    // The text at 61 is 9 bytes with its zero, which puts the next field at 70.
    EXPECT_EQ(u16(p, 55), 15u);
    EXPECT_EQ(u16(p, 57), 1u);
    EXPECT_EQ(u16(p, 59), 9u);
    EXPECT_EQ(text_at(p, 61, 9), std::string("Status. ") + '\0');
    EXPECT_EQ(u32(p, 70), 0xF8000000u);
    EXPECT_EQ(u32(p, 74), 0x00020000u);
    EXPECT_EQ(u32(p, 78), 0x4143u);
    for (std::size_t k = 82; k < 94; ++k) EXPECT_EQ(p[k], 0) << k;
}

// The fields of a quote of 2005-03-04 10:00 at 13120, values 13150, 13100, 13110.
void expect_quote(const Bytes& p, bool bid, const std::string& name, std::int32_t volume, char code,
                  std::uint32_t sequence) {
    // b is where the record starts, just after the name's zero. For EURUSD that is 47, with a
    // packet of 175 bytes for a trade and 249 for a bid; the records themselves are 128 and 202
    // bytes.
    const std::size_t s = name.size(), b = 41 + s, n = bid ? s + 243 : s + 169;
    expect_header(p, n, sequence, bid ? 10 : 1, name);
    // Starts as all zeros, and the whole record is compared at the end, so every byte not set
    // below must be zero in the packet too.
    Bytes expected(n - b, 0);
    auto put = [&](std::size_t at, std::uint32_t v) { put32(expected, at, v); };
    put(0, bid ? 0xF981F7FEu : 0xFFB01FFEu);
    put(4, 0x3F010000u);
    put(8, 13120);
    put(20, 13150);
    put(24, 13100);
    put(28, 13110);
    put(40, 13120);
    // Only the trade record carries the volume; for a bid record the volume argument has no
    // effect.
    if (!bid) put(48, std::uint32_t(volume));
    if (bid) {
        put(68, 0x5346);
        put(72, 0x5346);
        put(76, 0x5346);
        put(80, 0x5846);
    }
    expected[84] = std::uint8_t(code);
    expected[85] = bid ? 0 : std::uint8_t(code);
    expected[86] = bid ? 'H' : 'B';
    // After two zeros come hour 10, day 4 and month 3. The year follows apart, low byte first:
    // 2005 is 0x07D5, so D5 then 07. The second copy at 120 has a 'D' between the month and the
    // year.
    const std::uint8_t when[] = {0, 0, 10, 4, 3};
    std::memcpy(&expected[87], when, 5);
    expected[92] = 2005 & 0xFF;
    expected[93] = 2005 >> 8;
    // The place of the four trend marks, blank while ShowTrend is off.
    std::memset(&expected[96], ' ', 4);
    put(100, bid ? 791 : 0x70006046u);
    put(104, bid ? 1792 : 320);
    std::memcpy(&expected[120], when, 5);
    expected[125] = 'D';
    expected[126] = 2005 & 0xFF;
    expected[127] = 2005 >> 8;
    if (bid) expected[136] = 'F';
    EXPECT_EQ(Bytes(p.begin() + std::ptrdiff_t(b), p.end()), expected);
}

TEST_F(FeedServerTest, HandshakeRepliesHaveTheRequestsLengthAndTheBanner) {
    // 264 bytes hold all the fields checked below, the last one ending exactly at 264. At 100 the
    // reply stops before offset 122, so the later fields are checked for the long request only.
    for (std::uint32_t length : {264u, 100u}) {
        SCOPED_TRACE(length);
        Peer peer(*server);
        const Bytes request = handshake("MetaStock 8", length);
        peer.Send(request);
        const Bytes reply = peer.Receive(length);
        ASSERT_EQ(reply.size(), length);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 20), Bytes(request.begin(), request.begin() + 20));
        // The banner has 28 characters; with four zeros it fills the 32 bytes up to the time at
        // offset 52.
        EXPECT_EQ(text_at(reply, 20, 32), std::string("Tazrin: 4.1 (Build 79) 09/16") + std::string(4, '\0'));
        EXPECT_EQ(u32(reply, 52), kNow);
        EXPECT_EQ(reply[60], 4);
        EXPECT_EQ(reply[64], 2);
        EXPECT_EQ(text_at(reply, 72, 6), std::string("Local") + '\0');
        if (length == 264) {
            EXPECT_EQ(text_at(reply, 122, 6), std::string("Local") + '\0');
            EXPECT_EQ(text_at(reply, 172, 10), std::string("127.0.0.1") + '\0');
            EXPECT_EQ(text_at(reply, 204, 2), std::string("%") + '\0');
            for (std::size_t k = 212; k < 220; ++k) EXPECT_GE(reply[k], 0x20) << k;
            EXPECT_EQ(u16(reply, 262), 828u);
        }
        ASSERT_NE(server->FindClient("MetaStock 8"), nullptr);
    }
}

TEST_F(FeedServerTest, SubscriptionGetsAStatusPacketAndATradeQuote) {
    Peer ms(*server);
    ms.Handshake("MetaStock");
    ms.Send(command("EURUSD"));
    expect_status(ms.Packet(), 0);
    Quote();
    const Bytes quote = ms.Packet();
    EXPECT_EQ(quote.size(), 175u);
    expect_quote(quote, false, "EURUSD", 250, 'o', 1);
    // "MESSAGE_DISCONNECT" is answered with a status packet and the connection stays.
    ms.Send(command("MESSAGE_DISCONNECT"));
    expect_status(ms.Packet(), 2);
    // The same quote again goes out as the very same bytes.
    Quote();
    // The comparison includes the sequence number: the repeat carries 1 again although a status
    // packet with 2 went out in between.
    EXPECT_EQ(ms.Packet(), quote);
}

TEST_F(FeedServerTest, EnsignTakesEveryQuoteAsBidRecordsWithItsSuffix) {
    Peer ensign(*server);
    ensign.Handshake("Ensign Windows");
    // No command is sent first, and the name is in lower case. The quote still arrives, in upper
    // case with the suffix added, and with sequence 0.
    Quote("eurusd");
    expect_quote(ensign.Packet(), true, "EURUSD A0-FX", 0, 'o', 0);
    const auto* client = server->FindClient("Ensign Windows");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->requested_names, std::vector<std::string>{"+EURUSD A0-FX_"});
    EXPECT_EQ(server->ClientsListText(), "Currently connected clients:\n\nEnsign Windows (mode 2) - all instruments\n");
}

TEST_F(FeedServerTest, OmegaServerClientsTakeTheRecordOfTheOptions) {
    struct Case {
        bool bid;
        std::uint16_t type;
    } cases[] = {{true, 10}, {false, 1}};
    for (const Case& c : cases) {
        // Set before the client of this case connects. Each case has its own connection, closed at
        // the end of the loop body.
        roles->omega_bid_record = c.bid;
        Peer omega(*server);
        omega.Handshake("Omega Server 4.0");
        omega.Subscribe("EURUSD");
        Quote();
        const Bytes p = omega.Packet();
        EXPECT_EQ(u16(p, 32), c.type);
        expect_quote(p, c.bid, "EURUSD", 250, 'o', 1);
    }
}

TEST_F(FeedServerTest, OmegaFlagFollowsTheClientsStillConnected) {
    auto first = std::make_unique<Peer>(*server);
    first->Handshake("Omega Server A");
    Peer second(*server);
    second.Handshake("Omega Server B");
    EXPECT_TRUE(roles->FOmegaClientConnected);
    first.reset();
    // Waits until the server has seen the first client go. Otherwise the flag could still be true
    // on that client's account and the next check would prove nothing.
    WaitFor(1);
    EXPECT_TRUE(roles->FOmegaClientConnected);
    EXPECT_EQ(server->ClientsListText(), "Currently connected clients:\n\nOmega Server B (mode 1) - 0 instrument(s)\n");
}

TEST_F(FeedServerTest, CommandsAreAnsweredWhateverHowTheyArriveInReads) {
    Peer peer(*server);
    // A handshake and two commands in one send: all three answered.
    peer.Send(handshake("MetaStock", 100) + command("MESSAGE_STATUS") + command("abc"));
    EXPECT_EQ(peer.Receive(100).size(), 100u);
    expect_status(peer.Packet(), 0);
    expect_status(peer.Packet(), 1);
    // A command cut across two sends is put together again.
    const Bytes split = command("XYZ");
    // Seven bytes end before the length field at offset 8, so the server cannot yet know how long
    // the command is.
    peer.Send(Bytes(split.begin(), split.begin() + 7));
    EXPECT_TRUE(peer.Quiet());
    peer.Send(Bytes(split.begin() + 7, split.end()));
    expect_status(peer.Packet(), 2);
    // abc twice (any case) is one requested name and one subscriber entry.
    peer.Send(command("abc") + command("ABC"));
    peer.Packet();
    peer.Packet();
    const auto* client = server->FindClient("MetaStock");
    ASSERT_NE(client, nullptr);
    // MESSAGE_STATUS was answered like the others but is not kept as a requested name, so two
    // instruments remain.
    EXPECT_EQ(client->requested_names, (std::vector<std::string>{"ABC", "XYZ"}));
    const auto instruments = server->Instruments();
    ASSERT_EQ(instruments.size(), 2u);
    EXPECT_EQ(instruments[0].key, "ABC");
    EXPECT_EQ(instruments[0].names, std::vector<std::string>{"ABC"});
    EXPECT_EQ(server->ClientsListText(), "Currently connected clients:\n\nMetaStock (mode 1) - 2 instrument(s)\n");
}

TEST_F(FeedServerTest, LikeClientsGetTheSameBytes) {
    Peer a(*server), b(*server);
    a.Handshake("MetaStock A");
    b.Handshake("MetaStock B");
    a.Subscribe("EURUSD");
    b.Subscribe("EURUSD");
    Quote();
    // The clients gave different names in their handshakes, yet their packets must match in every
    // byte, sequence number included.
    const Bytes pa = a.Packet(), pb = b.Packet();
    EXPECT_EQ(pa, pb);
    expect_quote(pa, false, "EURUSD", 250, 'o', 2);
}

TEST_F(FeedServerTest, PrefixMatchServesOnlyTheExactSeries) {
    Peer plain(*server), series(*server);
    plain.Handshake("MetaStock A");
    series.Handshake("MetaStock B");
    plain.Subscribe("EURUSD");
    series.Subscribe("EURUSD_BID");
    // Without prefix match a quote of the key reaches the subscriber of EURUSD_BID too,
    // under the name it asked for.
    Quote("EURUSD");
    // Seven characters take in the closing zero, so EURUSD_BID could not pass for EURUSD here.
    EXPECT_EQ(text_at(plain.Packet(), 40, 7), std::string("EURUSD") + '\0');
    EXPECT_EQ(text_at(series.Packet(), 40, 11), std::string("EURUSD_BID") + '\0');
    Quote("EURUSD_BID", 13120, true);
    EXPECT_EQ(text_at(series.Packet(), 40, 11), std::string("EURUSD_BID") + '\0');
    // The first quote's packet was already read above, so anything arriving now would come from
    // the prefix quote.
    EXPECT_TRUE(plain.Quiet());
}

TEST_F(FeedServerTest, TrendMarksShowTheMovesNewestFirst) {
    server->ShowTrend = true;
    Peer peer(*server);
    peer.Handshake("MetaStock");
    peer.Subscribe("EURUSD");
    Bytes p;
    const std::int32_t lasts[] = {13120, 13110, 13110};
    for (std::int32_t k = 0; k < 3; ++k) {
        // The volume changes each time, so the third quote differs from the second although both
        // have 13110 as last price.
        Quote("EURUSD", lasts[k], false, 250 + k);
        p = peer.Packet();
    }
    // The record starts at 47 and its marks at 96. The first quote gives '+', the fall from 13120
    // to 13110 '-', the unchanged price '='; newest first that reads "=-+", and the fourth place
    // stays blank.
    EXPECT_EQ(text_at(p, 47 + 96, 4), "=-+ ");
    EXPECT_EQ(u32(p, 47 + 40), 13110u);  // the previous last price
}

TEST_F(FeedServerTest, HostileClientsNeitherStopTheServerNorAGoodClient) {
    Bytes no_zero(65535, 'x');
    no_zero[0] = 0xCD;
    no_zero[1] = 0xAB;
    // The length matches the bytes sent, so the packet is complete, but no zero ends its name. The
    // handshake below does the same with its length at offset 16.
    put32(no_zero, 8, 65535);
    Bytes unterminated_handshake(65535, 'y');
    std::memcpy(unterminated_handshake.data(), "DBCQSHdr", 8);
    put32(unterminated_handshake, 16, 65535);
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"command length 0", command("EURUSD", 0xFFFFFFFF) + command("", 1) + command("X", 0)},
        {"command length 10^6", command("EURUSD", 1000000) + Bytes(1000000, 0)},
        {"65,535 bytes without a zero", no_zero},
        {"a handshake text without a zero", unterminated_handshake},
        {"handshake length 70000", handshake("MetaStock", 70000)},
        {"a 60,000-character name", command(std::string(60000, 'N'))},
        {"a name longer than a packet holds", command(std::string(65400, 'N'))},
        {"garbage", Bytes(100000, 0xCD)},
    };
    Peer good(*server);
    good.Handshake("MetaStock good");
    good.Subscribe("EURUSD");
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer hostile(*server);
        hostile.Send(c.bytes);
        // The result is not used: the call gives the server 50 ms to deal with the bytes before
        // the good client is tried.
        hostile.Quiet(50);
        Quote();
        const Bytes p = good.Packet();
        // The sequence number is taken from the packet itself, so this checks every field but that
        // one.
        expect_quote(p, false, "EURUSD", 250, 'o', u32(p, 12));
    }
    // Still open to newcomers.
    Peer late(*server);
    late.Handshake("MetaStock late");
    late.Send(command("MESSAGE_STATUS"));
    expect_status(late.Packet(), 0);
}

TEST_F(FeedServerTest, AClientThatNeverReadsIsDroppedAndDelaysNoOther) {
    Peer good(*server);
    good.Handshake("MetaStock good");
    good.Subscribe("EURUSD");
    auto stalled = std::make_unique<Peer>(*server);
    stalled->Handshake("MetaStock stalled");
    stalled->Subscribe("EURUSD");
    // Far more than the socket buffers and the queue limit hold, in batches so that the
    // good client reads each batch at once.
    constexpr int kBatch = 200;
    // The loop ends as soon as a client is dropped. The upper bound, 2000 batches of 35,000 bytes
    // or 70 million bytes for each client, keeps it finite if none is.
    for (int k = 0; k < 2000 && server->ClientCount() == 2; ++k) {
        for (int q = 0; q < kBatch; ++q) Quote("EURUSD", 13000 + q);
        // A batch is 35,000 bytes, far below the queue limit of 262,144, so the good client cannot
        // reach the limit itself as long as it reads each batch.
        const Bytes batch = good.Receive(175 * kBatch);
        ASSERT_EQ(batch.size(), 175u * kBatch);
        // Skips 199 packets to the last price of the 200th, which must be 13199: the batch arrived
        // complete and in order.
        ASSERT_EQ(u32(batch, 175 * (kBatch - 1) + 47 + 8), std::uint32_t(13000 + kBatch - 1));
    }
    EXPECT_EQ(server->ClientCount(), 1u);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("\"MetaStock stalled\" dropped: its output queue is full"), std::string::npos) << log.back();
}

// 200 connections that never send a handshake: each new one takes the place of the
// oldest, a good client that comes after them gets its quotes at once, and the idle ones
// are closed when their time for a handshake is up.
TEST_F(FeedServerTest, IdleConnectionsNeverKeepAGoodClientOut) {
    // The server's clock stands still until the idle connections are to be too old: the
    // good client is served while none of them has reached the limit.
    std::int64_t clock_ms = 0;
    TMSServerSocket::Settings settings;
    settings.handshake_ms = 1000;
    settings.steady_ms = [&clock_ms] { return clock_ms; };
    Start(settings);
    std::vector<std::unique_ptr<Peer>> idle;
    // The poll after each connect lets the server take the connection in before the next one
    // comes.
    for (int k = 0; k < 200; ++k) {
        idle.push_back(std::make_unique<Peer>(*server));
        server->Poll(0);
    }
    // max_clients keeps its default here, and the test relies on 200 connections being enough to
    // reach it.
    WaitFor(settings.max_clients);
    Peer good(*server);
    good.Handshake("MetaStock good");
    good.Subscribe("EURUSD");
    Quote();
    const Bytes p = good.Packet();
    expect_quote(p, false, "EURUSD", 250, 'o', u32(p, 12));
    // One millisecond past the limit. The good client has done its handshake, so it must be the
    // one that remains.
    clock_ms += settings.handshake_ms + 1;
    WaitFor(1);
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) { return l.find("dropped: no handshake within 1000 ms") != l.npos; }),
              log.end());
}

// A client that stops reading is dropped after the time limit, though its queue never
// reached the size limit.
TEST_F(FeedServerTest, AClientThatReadsNothingForLongIsDropped) {
    TMSServerSocket::Settings settings;
    settings.stalled_ms = 300;
    Start(settings);
    Peer stalled(*server);
    stalled.Handshake("MetaStock stalled");
    stalled.Subscribe("EURUSD");
    // Ends at the first byte the server has to queue, that is, once the socket takes no more. The
    // bound only stops a run in which that never happens.
    for (int k = 0; k < 100000 && server->QueuedBytes() == 0; ++k) {
        Quote("EURUSD", 13000 + k % 100);
        server->Poll(0);
    }
    ASSERT_GT(server->QueuedBytes(), 0u);
    // Far from the size limit, so the drop that follows must come from the time limit.
    ASSERT_LT(server->QueuedBytes(), 256u * 1024);
    // No clock was set here, so real time has to pass while this polls. The peer is still open, so
    // the count falls only if the server drops it.
    WaitFor(0);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("\"MetaStock stalled\" dropped: it read nothing of its output for 300 ms"),
              std::string::npos)
        << log.back();
}

TEST_F(FeedServerTest, NoClientsAreListedAsSuch) { EXPECT_EQ(server->ClientsListText(), "No clients connected."); }

}  // namespace
