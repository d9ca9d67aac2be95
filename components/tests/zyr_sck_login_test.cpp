// Logins of TZYRSck against the test server on loopback: the packets, sequence numbers
// and keys of a good login, the failures of each step, answers out of their step, and a
// server that stays down while the user keeps reconnecting.
#include "zyr_sck_session_fixture.h"

namespace {

using namespace sckfixture;

// Runs logins over loopback sockets and compares what the test server received, which events were
// raised and what was logged. A login goes through handshake, key exchange and login request;
// State is 2 on the way, 3 once logged in and 0 after the attempt has ended. Answers reach the
// component through the queue, so a test must pump it before it checks a result. Server rules
// replace single answers to make a chosen step fail, and the table tests rebuild the fixture for
// each case so that no rule or counter carries over.
TEST_F(SessionTest, GoodLoginReachesStateThreeWithTheExpectedPackets) {
    // A known start makes the numbers below predictable: 40 for the handshake, 41 for the key
    // exchange and 42 for the login.
    sck->PacketSeq = 40;
    sck->Trace = true;
    sck->Login(false);
    EXPECT_EQ(sck->State, 2);
    // State 3 can be reached before the server has read the last request, so the wait covers both.
    // Otherwise the count of five packets could come out short.
    ASSERT_TRUE(PumpUntil([&] { return sck->State == 3 && CountKind(ZYR_GETTABLES) == 1; }));
    EXPECT_EQ(events.afterLogin, 1);
    EXPECT_EQ(events.afterLoginOk, 1);
    EXPECT_EQ(sck->ServerVersion, "3.1.0");

    auto got = server->received();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].kind, ZYR_HANDSHAKE);
    EXPECT_EQ(got[0].sequence, 40);
    // Version 4.2.7 travels last number first, then the application code.
    EXPECT_EQ(got[0].body, (std::vector<uint8_t>{7, 2, 4, 3}));
    EXPECT_EQ(got[1].kind, ZYR_SETENCRYPTION);
    EXPECT_EQ(got[1].sequence, 41);
    EXPECT_EQ(got[2].kind, ZYR_LOGIN);
    EXPECT_EQ(got[2].sequence, 42);
    // Prefix and name trimmed, a line feed, the password as stored.
    std::string login(got[2].body.begin() + 2, got[2].body.end() - 1);
    // The first two bytes and the last byte of the body are cut off before the comparison. What
    // remains is prefix and name with nothing between them, then the line feed and the password.
    EXPECT_EQ(login, "dtrader\ns3cret");
    EXPECT_EQ(got[3].kind, ZYR_GETOPTIONS);
    EXPECT_EQ(got[3].sequence, comp::kAutomaticSeq);
    EXPECT_EQ(got[4].kind, ZYR_GETTABLES);
    // The options request goes out with kAutomaticSeq, yet the next request has 44 and not 43, so
    // one number is passed over between the login and this packet.
    EXPECT_EQ(got[4].sequence, 44);
    EXPECT_EQ(server->clients_logged_in(), 1);
    ASSERT_EQ(server->session_keys().size(), 1u);

    for (const char* line : {">> ZYR_HANDSHAKE", "<< ZYR_HANDSHAKE", ">> ZYR_SETENCRYPTION", "<< ZYR_SETENCRYPTION",
                             ">> ZYR_LOGIN", "<< ZYR_LOGIN", ">> ZYR_GETOPTIONS", ">> ZYR_GETTABLES"})
        EXPECT_TRUE(memo.Has(line)) << line;
    // The acknowledgement may arrive after state 3 is reached, so it gets a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return memo.Has("<< ZYR_ACKNOWLEDGE"); }));

    // Nothing of the login is left in the component: no session key, no copy of the
    // login request, no password in the log.
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(sck->SessionKey, zero, 16), 0);
    // The whole buffer is searched as raw bytes, zero bytes included, so leftovers anywhere in it
    // would be found.
    std::string copy(sck->LastSentPacket.begin(), sck->LastSentPacket.end());
    EXPECT_EQ(copy.find("s3cret"), std::string::npos);
    EXPECT_FALSE(memo.Has("s3cret"));
}

// One failing login per case: what is logged, whether a box is shown, the state reached
// and the events raised.
TEST_F(SessionTest, FailedLoginsGiveTheirTextsAndStates) {
    // arrange runs on the fresh fixture before the login starts, and finished is the condition the
    // queue is pumped for.
    struct Case {
        const char* name;
        std::function<void(SessionTest&)> arrange;
        std::function<bool(SessionTest&)> finished;
        std::string logged;
        bool box;
        int loginErrors;
        int afterLogins;
        uint8_t neverSent;  // a request the client must not send (0: none)
    };
    // Declared outside the table because the lambdas of the last row capture it by reference and
    // move it while the login is waiting.
    fw::DateTime fake = fw::Now();
    // The events differ by step: a refused handshake raises only the login error, a refused key
    // exchange only the logout, and a refused password both the login error and AfterLogin.
    const Case cases[] = {
        {"bad version", [](SessionTest& t) { t.server->set_rule(ZYR_HANDSHAKE, {.result = ZYRERR_INVALIDZYRVERSION}); },
         [](SessionTest& t) { return t.events.afterLoginError > 0; }, "ERROR: Invalid software version.", true, 1, 0,
         ZYR_SETENCRYPTION},
        {"key exchange refused",
         [](SessionTest& t) { t.server->set_rule(ZYR_SETENCRYPTION, {.result = ZYRERR_ENCRYPTIONINVALID}); },
         [](SessionTest& t) { return t.events.afterLogout > 0; }, "ERROR: Encryption invalid.", false, 0, 0, ZYR_LOGIN},
        {"login refused", [](SessionTest& t) { t.sck->Password = "wrong"; },
         [](SessionTest& t) { return t.events.afterLogin > 0; }, "ERROR: Invalid login name or password.", true, 1, 1,
         ZYR_GETOPTIONS},
        {"no listener",
         [](SessionTest& t) {
             // The port is read while the server still runs and is then used after the stop, so
             // the client calls a port where nobody listens.
             uint16_t port = t.server->port();
             t.server->stop();
             t.sck->ServerPortNo = port;
         },
         [](SessionTest&) { return true; }, "ERROR: Windows socket error 10061. Check server address and TCP/IP settings.",
         true, 1, 0, 0},
        {"silence past the time-out",
         [&fake](SessionTest& t) {
             t.app->Clock = [&fake] { return fake; };
             t.server->set_rule(ZYR_HANDSHAKE, {.ignore = true});
         },
         [&fake](SessionTest& t) {
             // The clock jumps only once the handshake has arrived, so the silence measured is
             // that after a request. The condition may be checked repeatedly and add 301 seconds
             // more than once, which does no harm, since only passing the limit matters.
             if (t.CountKind(ZYR_HANDSHAKE) == 1) fake += 301.0 / 86400;
             return t.events.afterTerminate > 0;
         },
         "' not responding (timeout).", false, 0, 0, ZYR_SETENCRYPTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already set up the first fixture, so each case takes the old one down
        // before it builds its own.
        TearDown();
        SetUp();
        c.arrange(*this);
        std::string name = Name();
        sck->Login(false);
        // The event may come before the component is back in state 0, so both are waited for.
        ASSERT_TRUE(PumpUntil([&] { return c.finished(*this) && sck->State == 0; }));
        // No connection is left running (a record that never connected stays until the next
        // attempt).
        if (sck->SockStruct) {
            EXPECT_FALSE(zyr_sock_flags(sck->SockStruct) & ZYR_SOCK_RUNNING);
        }
        EXPECT_TRUE(memo.Has(c.logged));
        if (std::string(c.name) == "silence past the time-out") {
            EXPECT_TRUE(memo.Has("Server '" + name + " v.' not responding (timeout)."));
        }
        // The box shows the text without "ERROR: ", so that part is cut off. In the time-out row
        // rfind finds nothing, npos + 2 wraps round to 1, and only the first character is dropped.
        std::string message = c.logged.substr(c.logged.rfind(": ") + 2);
        EXPECT_EQ(Asked(message), c.box);
        EXPECT_EQ(events.afterLoginError, c.loginErrors);
        EXPECT_EQ(events.afterLogin, c.afterLogins);
        EXPECT_EQ(events.afterLoginOk, 0);
        // The row without a server has no request to look for and skips this check.
        if (c.neverSent) {
            EXPECT_EQ(CountKind(c.neverSent), 0u);
        }
        EXPECT_TRUE(prompts.disconnects.empty());
    }
}

// Without a form on screen, a failed login opens a new one only under aclAsk. A form already shown
// is used again even under aclSilent, so the count stays at 1.
TEST_F(SessionTest, FailedLoginReopensTheLoginFormOrEnablesTheShownOne) {
    struct Case {
        comp::TActionOnConnectionLost action;
        bool formShown;
        size_t formsAfter;
    };
    for (const Case& c : {Case{comp::aclAsk, false, 1}, Case{comp::aclInform, false, 0}, Case{comp::aclSilent, false, 0},
                          Case{comp::aclSilent, true, 1}}) {
        // The trace number holds the action in its tens and the form flag in its last digit.
        SCOPED_TRACE(int(c.action) * 10 + c.formShown);
        TearDown();
        SetUp();
        sck->ActionOCL = c.action;
        sck->Password = "wrong";
        std::shared_ptr<comp::ScriptedLoginForm> shown;
        if (c.formShown) {
            sck->Login(true);
            ASSERT_EQ(prompts.loginForms.size(), 1u);
            shown = prompts.loginForms[0];
            // Whatever follows the address after a blank becomes the server remark, which is
            // checked below.
            shown->server = Name() + " backup";
            shown->userName = "trader";
            shown->password = "wrong";
            // Disabled as during a running attempt, so that the final check proves the failure
            // enabled them again.
            shown->DisableLoginControls();
            EXPECT_TRUE(sck->DoLogin(true));
            EXPECT_EQ(sck->ServerRemark, "backup");
        } else {
            sck->Login(false);
        }
        // AfterLogin is raised for the refused login too. Only afterLoginOk tells success from
        // failure.
        ASSERT_TRUE(PumpUntil([&] { return events.afterLogin > 0; }));
        EXPECT_EQ(events.afterLoginOk, 0);
        EXPECT_EQ(sck->State, 0);
        EXPECT_EQ(prompts.loginForms.size(), c.formsAfter);
        if (shown) {
            EXPECT_TRUE(shown->Visible());
            EXPECT_TRUE(shown->controlsEnabled);
        } else if (c.formsAfter) {
            EXPECT_TRUE(prompts.loginForms[0]->Visible());
        }
    }
}

TEST_F(SessionTest, LoginErrorHandlerCanKeepTheConnectionOpen) {
    sck->Password = "wrong";
    // This replaces the fixture's own handler, so it has to keep the counter itself. Its false
    // result leaves the connection open in state 2, with no AfterLogin and no new form.
    sck->AfterLoginError = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int) {
        ++events.afterLoginError;
        return false;
    };
    sck->Login(false);
    ASSERT_TRUE(PumpUntil([&] { return events.afterLoginError > 0; }));
    // The checks below are about things that must not happen, so the queue gets time to deliver
    // them if they were on their way.
    queue.pump_for(100ms);
    EXPECT_EQ(events.afterLogin, 0);
    EXPECT_EQ(sck->State, 2);
    EXPECT_NE(sck->SockStruct, nullptr);
    EXPECT_TRUE(prompts.loginForms.empty());
}

// A login request that gets no answer: the copy of it, password and all, is gone once
// the attempt ends, and a shorter packet sent after it leaves nothing of it behind its
// own length either.
TEST_F(SessionTest, UnansweredLoginLeavesNoCopyOfThePassword) {
    // Searches the whole buffer and not just LastSentLength bytes, so that remains behind a
    // shorter packet count as a copy.
    auto copy_has_password = [this] {
        std::string copy(sck->LastSentPacket.begin(), sck->LastSentPacket.end());
        return copy.find("s3cret") != std::string::npos;
    };
    // The long password makes the login request much longer than the keep-alive sent later, which
    // would leave its tail in place if only the new packet's bytes were overwritten.
    sck->Password = "s3cret-and-a-long-tail-for-the-copy";
    server->set_rule(ZYR_LOGIN, {.ignore = true});
    sck->Login(false);
    // With the login request ignored, the attempt stays at this step, so the copy is still there
    // to be examined.
    ASSERT_TRUE(PumpUntil([&] { return CountKind(ZYR_LOGIN) == 1; }));
    ASSERT_TRUE(copy_has_password());  // the copy a confirmed resend would use
    ZYRPacket* shorter = zyr_new_keepalive();
    // SendPkt takes over the packet, so it is not freed here.
    ASSERT_EQ(sck->SendPkt(sck->SockStruct, shorter), 0);
    EXPECT_FALSE(copy_has_password());
    EXPECT_EQ(sck->LastSentLength, ZYR_PKT_HEADER_SIZE);
    // Ending the attempt must clear the bytes as well as the length, so both are checked.
    sck->Logout(false, true, true, true);
    EXPECT_TRUE(std::all_of(sck->LastSentPacket.begin(), sck->LastSentPacket.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(sck->LastSentLength, 0);
}

// The server's answers arrive out of their step: each ends the attempt before the
// password can leave.
TEST_F(SessionTest, AnswersOutOfTheirStepEndTheAttempt) {
    // Each function gets the client's handshake request and returns the packets the server sends
    // instead of its usual answer, in that order.
    struct Case {
        const char* name;
        std::function<std::vector<ZYRPacket*>(SessionTest&, const ZYRPacket&)> answers;
    };
    auto handshake = [](SessionTest& t, int16_t seq) {
        const RSAPrivateKey& key = t.server->key();
        // Rounds the key's bits up to whole bytes; 1024 bits give 128.
        unsigned n = (key.bits + 7) / 8;
        // Last number first, so these bytes stand for version 3.1.0.
        const uint8_t version[3] = {0, 1, 3};
        // The modulus lies at the end of a fixed-size array, so its n bytes start at
        // ZYR_RSA_MAX_LEN - n. Sending from the start of the array would put leading padding into
        // a shorter key.
        return zyr_srv_handshake(seq, version, 0, key.modulus + (ZYR_RSA_MAX_LEN - n), int(n));
    };
    const Case cases[] = {
        {"handshake answered twice",
         [&](SessionTest& t, const ZYRPacket& p) {
             return std::vector<ZYRPacket*>{handshake(t, p.sequence), handshake(t, p.sequence)};
         }},
        {"login answer before the key exchange",
         [&](SessionTest& t, const ZYRPacket& p) {
             return std::vector<ZYRPacket*>{handshake(t, p.sequence), zyr_srv_login(p.sequence, 0)};
         }},
        {"key exchange answer before the handshake answer",
         [&](SessionTest& t, const ZYRPacket& p) {
             return std::vector<ZYRPacket*>{zyr_srv_setencryption(p.sequence, 0), handshake(t, p.sequence)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        server->set_rule(ZYR_HANDSHAKE, {.answer = [this, &c](const ZYRPacket& p) { return c.answers(*this, p); }});
        sck->Login(false);
        ASSERT_TRUE(PumpUntil([&] { return events.afterLoginError > 0 && sck->State == 0; }));
        // A reaction to the second answer could still be on its way, so the queue runs on before
        // the requests are counted.
        queue.pump_for(100ms);
        EXPECT_TRUE(memo.Has("ERROR: Unexpected packet."));
        EXPECT_EQ(CountKind(ZYR_LOGIN), 0u);
        // A proper handshake answer that comes first may already have set off one key exchange. A
        // second one would mean the repeated answer was accepted.
        EXPECT_LE(CountKind(ZYR_SETENCRYPTION), 1u);
        EXPECT_EQ(events.afterLoginOk, 0);
        EXPECT_EQ(sck->SockStruct, nullptr);
    }
}

// Handshake answers whose modulus cannot be used: the attempt ends without a key
// exchange; one whose length runs past the packet is also a packet the client could not
// read.
TEST_F(SessionTest, UnusableServerModulusEndsTheHandshake) {
    struct Case {
        const char* name;
        int modulusBytes;
        int lengthField;  // written over the length (-1: as built)
        bool packetError;
    };
    // A length of 129 with 128 bytes present is the smallest overrun. At the other edge, 129 real
    // bytes are 1032 bits: the packet can be read, but the key is over the limit.
    const Case cases[] = {
        {"length past the packet", 128, 300, true},
        {"length of the whole packet plus one", 128, 129, true},
        {"too short for the key", 26, -1, false},
        {"longer than 1024 bits", 129, -1, false},
        {"empty", 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        server->set_rule(ZYR_HANDSHAKE, {.answer = [&c](const ZYRPacket& p) {
                                            std::vector<uint8_t> modulus(size_t(c.modulusBytes), 0xC5);
                                            const uint8_t version[3] = {0, 1, 3};
                                            ZYRPacket* a = zyr_srv_handshake(p.sequence, version, 0, modulus.data(),
                                                                             c.modulusBytes);
                                            if (c.lengthField >= 0) {
                                                // The length field is bytes 4 and 5 of the body, low
                                                // byte first, so 300 is written as 0x2C and 0x01.
                                                // The modulus itself keeps its real size.
                                                uint8_t* b = zyr_pkt_body(a);
                                                b[4] = uint8_t(c.lengthField & 0xFF);
                                                b[5] = uint8_t(c.lengthField >> 8);
                                            }
                                            return std::vector<ZYRPacket*>{a};
                                        }});
        sck->Login(false);
        ASSERT_TRUE(PumpUntil([&] { return events.afterLoginError > 0 && sck->State == 0; }));
        EXPECT_EQ(CountKind(ZYR_SETENCRYPTION), 0u);
        // Only a length that points past the packet is a reading error. A readable packet with an
        // unusable modulus fails as "Encryption invalid." instead.
        EXPECT_EQ(events.packetError, c.packetError ? 1 : 0);
        std::string dump = ReadFile(packetLog);
        if (c.packetError) {
            EXPECT_TRUE(memo.Has("!!! Error processing packet: "));
            EXPECT_TRUE(memo.Has("(opcode=1)"));
            // The dump must hold the entire packet: the header, six bytes in front of the modulus
            // and the modulus, so 134 bytes follow the header in both rows.
            ASSERT_EQ(dump.size(), size_t(ZYR_PKT_HEADER_SIZE + 6 + c.modulusBytes));
            EXPECT_EQ(uint8_t(dump[1]), ZYR_HANDSHAKE);
        } else {
            EXPECT_TRUE(memo.Has("ERROR: Encryption invalid."));
            // Nothing is dumped for a packet that could be read, even though its key was refused.
            EXPECT_TRUE(dump.empty());
        }
    }
}

// A server that stays down: each "&Reconnect" tries again from the same stack depth.
TEST_F(SessionTest, ReconnectingWhileTheServerIsDownIsALoop) {
    uint16_t port = server->port();
    server->stop();
    sck->ServerPortNo = port;
    // The delay does two things here: it becomes the dialog's countdown and it keeps the error
    // boxes away, as checked at the end.
    sck->ReconnectDelay = 1;
    // Four answers to reconnect and one to close make five attempts, hence five dialogs and five
    // AfterTerminate events below.
    for (int k = 0; k < 4; ++k) prompts.disconnectAnswers.push_back(comp::TDisconnectAnswer::Reconnect);
    prompts.disconnectAnswers.push_back(comp::TDisconnectAnswer::CloseAll);
    std::vector<const void*> frames;
    prompts.whileDisconnectShown = [&](comp::TZYRSck&, const comp::TDisconnectRequest& r) {
        // The frame address of this hook shows how deep the stack is when the dialog opens. If
        // each reconnect called the login again from inside the last one, the addresses would
        // differ.
        frames.push_back(__builtin_frame_address(0));
        EXPECT_EQ(r.Countdown, 1);
        EXPECT_EQ(r.Message, "Server '" + Name() + " v.' not responding.");
    };
    // The call returns only after the last dialog is answered with CloseAll, and its false result
    // says that no login was started.
    EXPECT_FALSE(sck->DoLogin(false));
    ASSERT_EQ(frames.size(), 5u);
    for (const void* f : frames) EXPECT_EQ(f, frames[0]);
    EXPECT_EQ(events.afterTerminate, 5);
    EXPECT_EQ(sck->State, 0);
    // A reconnect delay keeps the boxes away.
    EXPECT_TRUE(prompts.messages.empty());
    // The socket error still goes to the log, while the dialog shows only that the server is not
    // responding.
    EXPECT_TRUE(memo.Has("ERROR: Windows socket error 10061."));
}

}  // namespace
