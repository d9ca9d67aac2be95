// A logged-in TZYRSck against the test server: acknowledgements and the confirmed
// resend, sequence numbers, logout from either side, a dropped connection, packets the
// client cannot read, and the dispatch pass's refusals.
#include "zyr_sck_session_fixture.h"

#include <thread>

namespace {

using namespace sckfixture;

int Send(comp::TZYRSck& s, ZYRPacket* p) { return s.SendPkt(s.SockStruct, p); }

// Code 24 asks "Are you sure?"; Yes sends the last packet again with the confirmed bit.
TEST_F(SessionTest, UnconfirmedAcknowledgementResendsWhenTheUserAgrees) {
    struct Case {
        const char* name;
        fw::MessageAnswer answer;
        int textLength;  // of the request's text
        size_t requestsSeen;
    };
    const Case cases[] = {
        {"yes", fw::MessageAnswer::Yes, 10, 2},
        {"no", fw::MessageAnswer::No, 10, 1},
        {"yes, request too long to keep a copy of", fw::MessageAnswer::Yes, comp::kLastSentPacketSize, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        LogIn();
        // The acknowledgements of the login's own requests come first.
        ASSERT_TRUE(PumpUntil([&] { return events.afterAcknowledge == 2; }));
        int acksBefore = events.afterAcknowledge;
        server->set_rule(ZYR_SAVEOPTIONS, {.result = ZYRERR_UNCONFIRMED, .times = 1});
        prompts.messageAnswers.push_back(c.answer);
        std::string text(size_t(c.textLength), 'o');
        ASSERT_EQ(Send(*sck, zyr_new_saveoptions(int16_t(sck->PacketSeq++), 7, text.c_str())), 0);
        ASSERT_TRUE(PumpUntil([&] { return events.afterAcknowledge > acksBefore; }));
        // A later request shows that no resend went out before it.
        ASSERT_EQ(Send(*sck, zyr_new_getkeys(int16_t(sck->PacketSeq++), 7)), 0);
        ASSERT_TRUE(PumpUntil([&] { return CountKind(ZYR_GETKEYS) == 1; })) << memo.lines.front();

        EXPECT_TRUE(Asked("Are you sure?"));
        EXPECT_TRUE(memo.Has("ERROR: Unconfirmed denied."));
        EXPECT_FALSE(Asked("Unconfirmed denied."));
        auto requests = OfKind(ZYR_SAVEOPTIONS);
        ASSERT_EQ(requests.size(), c.requestsSeen);
        EXPECT_FALSE(requests[0].flags & ZYR_PKT_FLAG_CONFIRMED);
        if (requests.size() == 2) {
            EXPECT_TRUE(requests[1].flags & ZYR_PKT_FLAG_CONFIRMED);
            EXPECT_TRUE(requests[1].flags & ZYR_PKT_FLAG_ORDER);
            EXPECT_EQ(requests[1].body, requests[0].body);
            EXPECT_EQ(requests[1].sequence, requests[0].sequence);
        }
        EXPECT_EQ(sck->State, 3);
    }
}

TEST_F(SessionTest, SequenceNumbersRestartBelowNineThousand) {
    LogIn();
    sck->PacketSeq = 8999;
    for (int k = 0; k < 4; ++k) ASSERT_EQ(Send(*sck, zyr_new_getkeys(int16_t(sck->PacketSeq++), 1)), 0);
    ASSERT_TRUE(PumpUntil([&] { return CountKind(ZYR_GETKEYS) == 4; }));
    std::vector<int> seqs;
    for (auto& r : OfKind(ZYR_GETKEYS)) seqs.push_back(r.sequence);
    EXPECT_EQ(seqs, (std::vector<int>{8999, 1, 1, 2}));
    EXPECT_EQ(sck->PacketSeq, 3);
}

TEST_F(SessionTest, LogoutFromTheClient) {
    LogIn();
    sck->AutoSaveProfile = true;
    bool veto = true;
    sck->BeforeLogout = [&](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int) { return !veto; };
    EXPECT_FALSE(sck->Logout(false, true, true, true));
    EXPECT_EQ(sck->State, 3);
    veto = false;
    prompts.messageAnswers.push_back(fw::MessageAnswer::No);
    EXPECT_FALSE(sck->Logout(true, true, true, true));
    EXPECT_TRUE(Asked("Are you sure you want to disconnect from server '" + Name() + " v.3.1.0'?"));
    EXPECT_EQ(sck->State, 3);

    EXPECT_TRUE(sck->Logout(false, true, true, true));
    EXPECT_EQ(sck->State, 0);
    EXPECT_EQ(sck->SockStruct, nullptr);
    EXPECT_EQ(events.afterLogout, 1);
    EXPECT_TRUE(events.lastLogoutSuccess);
    ASSERT_TRUE(server->wait_received(ZYR_LOGOUT, 1, 10000));
    auto got = server->received();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2].kind, ZYR_PROFILE);
    EXPECT_EQ(got[got.size() - 2].body[0], 4);
    EXPECT_EQ(got.back().kind, ZYR_LOGOUT);
    // Once closed, a second logout has nothing to do.
    EXPECT_TRUE(sck->Logout(false, true, true, true));
    EXPECT_EQ(events.afterLogout, 1);
}

TEST_F(SessionTest, LogoutRequestThatWaitsForTheServersAnswer) {
    LogIn();
    EXPECT_TRUE(sck->Logout(false, false, true, false));
    EXPECT_EQ(sck->State, 3);
    // The server answers and closes; the answer closes the client with its events.
    ASSERT_TRUE(PumpUntil([&] { return sck->State == 0; }));
    EXPECT_EQ(events.afterLogout, 1);
    EXPECT_TRUE(prompts.disconnects.empty());
}

TEST_F(SessionTest, LogoutWithACodeFromTheServerIsAConnectionLoss) {
    LogIn();
    prompts.disconnectAnswers.push_back(comp::TDisconnectAnswer::CloseAll);
    ASSERT_EQ(server->push([] { return zyr_srv_logout(0, ZYRERR_SESSIONINUSE); }), 1);
    ASSERT_TRUE(PumpUntil([&] { return sck->State == 0; }));
    EXPECT_TRUE(memo.Has("ERROR: Session already in use."));
    ASSERT_EQ(prompts.disconnects.size(), 1u);
    EXPECT_EQ(prompts.disconnects[0].Message, "LOGOUT received from server '" + Name() + " v.3.1.0'.");
    EXPECT_EQ(prompts.disconnects[0].Countdown, 0);
    EXPECT_TRUE(prompts.disconnects[0].ShowOfflineButton);
    EXPECT_EQ(events.afterTerminate, 1);
    EXPECT_EQ(events.afterLogout, 1);
}

// The server drops the connection; the user reconnects and the new session runs under a
// key of its own.
TEST_F(SessionTest, DroppedConnectionReconnectsWithANewSessionKey) {
    LogIn();
    prompts.disconnectAnswers.push_back(comp::TDisconnectAnswer::Reconnect);
    server->drop_all();
    ASSERT_TRUE(PumpUntil([&] { return server->clients_served() == 2 && sck->State == 3 && CountKind(ZYR_GETTABLES) == 2; }));
    ASSERT_EQ(prompts.disconnects.size(), 1u);
    const std::string& text = prompts.disconnects[0].Message;
    EXPECT_TRUE(text == "Server '" + Name() + " v.3.1.0' not available." ||
                text == "Server '" + Name() + " v.3.1.0' not responding.")
        << text;
    EXPECT_EQ(events.afterTerminate, 1);
    EXPECT_EQ(events.afterLoginOk, 2);
    auto keys = server->session_keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
    // The new session answers.
    ASSERT_EQ(Send(*sck, zyr_new_getkeys(int16_t(sck->PacketSeq++), 1)), 0);
    int acks = events.afterAcknowledge;
    ASSERT_TRUE(PumpUntil([&] { return events.afterAcknowledge > acks; }));
}

TEST_F(SessionTest, WorkOfflineKeepsStateOne) {
    LogIn();
    prompts.disconnectAnswers.push_back(comp::TDisconnectAnswer::WorkOffline);
    server->drop_all();
    ASSERT_TRUE(PumpUntil([&] { return sck->State == 1; }));
    EXPECT_EQ(sck->SockStruct, nullptr);
    EXPECT_EQ(events.afterOffline, 1);
    EXPECT_EQ(events.afterLogout, 0);
    queue.pump_for(100ms);
    EXPECT_EQ(prompts.disconnects.size(), 1u);
}

// Packets from the server that the client cannot read: packet.log holds the packet, the
// error is announced, and the session goes on.
TEST_F(SessionTest, UnreadablePacketIsDumpedAndAnnounced) {
    LogIn();
    struct Case {
        const char* name;
        uint8_t kind;
        int body;
    };
    const Case cases[] = {{"logout without its code", ZYR_LOGOUT, 0},
                          {"acknowledgement without its code", ZYR_SETENCRYPTION, 0},
                          {"login answer after login", ZYR_LOGIN, 3}};
    int errors = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t seq = int16_t(100 + errors);
        ASSERT_EQ(server->push([&] {
            ZYRPacket* p = zyr_pkt_new(seq, c.body);
            p->kind = c.kind;
            return p;
        }),
                  1);
        if (c.kind == ZYR_LOGIN) {
            // An answer to a login that is over ends the session instead.
            ASSERT_TRUE(PumpUntil([&] { return sck->State == 0; }));
            EXPECT_TRUE(memo.Has("ERROR: Unexpected packet."));
            break;
        }
        ASSERT_TRUE(PumpUntil([&] { return events.packetError > errors; }));
        ++errors;
        EXPECT_TRUE(memo.Has("!!! Error processing packet: "));
        EXPECT_TRUE(memo.Has("(opcode=" + std::to_string(c.kind) + ")"));
        std::string dump = ReadFile(packetLog);
        ASSERT_EQ(dump.size(), size_t(ZYR_PKT_HEADER_SIZE + c.body));
        EXPECT_EQ(uint8_t(dump[1]), c.kind);
        int16_t dumpedSeq;
        std::memcpy(&dumpedSeq, dump.data() + 2, 2);
        EXPECT_EQ(dumpedSeq, seq);
        uint32_t length;
        std::memcpy(&length, dump.data() + 4, 4);
        EXPECT_EQ(length, uint32_t(ZYR_PKT_HEADER_SIZE + c.body));
        EXPECT_EQ(sck->State, 3);
    }
    EXPECT_EQ(ReadFile(packetLog).find("s3cret"), std::string::npos);
}

// The pass itself, run by hand with the packets already waiting.
TEST_F(SessionTest, RefusedPacketStopsThePassAndTheRestWaits) {
    LogIn();
    // The acknowledgements of the login's own requests are out of the way.
    ASSERT_TRUE(PumpUntil([&] { return events.afterAcknowledge == 2; }));
    sck->Trace = true;
    ZYRSockCounters before;
    zyr_sock_counters(sck->SockStruct, &before);
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(server->push([] {
            ZYRPacket* p = zyr_pkt_new(5, 0);
            p->kind = ZYR_GETTABLES;  // a kind the client does not act on
            return p;
        }),
                  1);
    ZYRSockCounters now;
    for (int k = 0; k < 500; ++k) {
        zyr_sock_counters(sck->SockStruct, &now);
        if (now.packets_received >= before.packets_received + 3) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(now.packets_received, before.packets_received + 3);
    int refusals = 0;
    sck->BeforePacket = [&](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int) {
        return ++refusals > 1;
    };
    int packets = events.afterPacket;
    sck->ProcessCmd();
    EXPECT_EQ(events.afterPacket, packets);
    sck->ProcessCmd();
    EXPECT_EQ(events.afterPacket, packets + 2);
    // Released packets do not suppress the trace of the next one of their kind.
    int unknown = 0;
    for (auto& l : memo.lines) unknown += l.find("<< Unknown packet") != std::string::npos;
    EXPECT_EQ(unknown, 2);
}

}  // namespace
