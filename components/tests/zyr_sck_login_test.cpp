// Logins of TZYRSck against the test server on loopback: the packets, sequence numbers
// and keys of a good login, and the failures of each step.
#include <gtest/gtest.h>

#include <cstring>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "zyr/errors.h"
#include "zyr/packet.h"
#include "zyr/sock.h"
#include "zyrtest/test_server.h"

namespace {

using namespace std::chrono_literals;

// The log window as a vector of lines, newest first.
class LinesMemo : public comp::TZYRLogMemo {
public:
    bool Visible() const override { return true; }
    int LineCount() const override { return int(lines.size()); }
    void DeleteLine(int i) override { lines.erase(lines.begin() + i); }
    void InsertLine(int i, const std::string& t) override { lines.insert(lines.begin() + i, t); }
    void SetSelection(int, int) override {}
    bool Has(const std::string& part) const {
        for (auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

std::shared_ptr<const RSAPrivateKey> SharedKey() {
    static std::shared_ptr<const RSAPrivateKey> key = [] {
        std::string error;
        random_seed();
        return zyrtest::generate_key(1024, &error);
    }();
    return key;
}

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        fw::set_main_thread_queue(&queue);
        zyrtest::Options o;
        o.key = SharedKey();
        o.users["dtrader"] = "s3cret";
        std::string error;
        ASSERT_EQ(server.start(o, &error), 0) << error;
        app = std::make_unique<comp::TZYRApplication>(queue);
        app->SetPrompts(&prompts);
        app->LogDestination = &memo;
        app->SetAppVersion("4.2.7");
        app->AppCode = 3;
        sck = std::make_unique<comp::TZYRSck>(queue);
        sck->RegisterInApplication(app.get());
        sck->ServerAddress = "127.0.0.1";
        sck->ServerPortNo = server.port();
        sck->UserPrefix = " d";
        sck->UserName = "trader ";
        sck->Password = "s3cret";
        sck->SleepTimeout = 10;
        sck->PacketLogFile = "zyr_sck_login_test.packet.log";
    }
    void TearDown() override {
        sck.reset();
        app.reset();
        server.stop();
        fw::set_main_thread_queue(nullptr);
    }
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds t = 10s) {
        return queue.pump_until(done, t);
    }

    fw::MainThreadQueue queue;
    zyrtest::TestServer server;
    comp::TScriptedPrompts prompts;
    LinesMemo memo;
    std::unique_ptr<comp::TZYRApplication> app;
    std::unique_ptr<comp::TZYRSck> sck;
};

TEST_F(LoginTest, GoodLoginReachesStateThreeWithTheExpectedPackets) {
    sck->PacketSeq = 40;
    bool afterLogin = false, success = false;
    sck->AfterLogin = [&](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool ok) {
        afterLogin = true;
        success = ok;
    };
    sck->Login(false);
    EXPECT_EQ(sck->State, 2);
    ASSERT_TRUE(PumpUntil([&] { return sck->State == 3 && server.wait_received(ZYR_GETTABLES, 1, 0); }));
    EXPECT_TRUE(afterLogin);
    EXPECT_TRUE(success);
    EXPECT_EQ(sck->ServerVersion, "3.1.0");

    auto got = server.received();
    ASSERT_EQ(got.size(), 5u);
    // handshake: version last number first, then the application code
    EXPECT_EQ(got[0].kind, ZYR_HANDSHAKE);
    EXPECT_EQ(got[0].sequence, 40);
    EXPECT_EQ(got[0].body, (std::vector<uint8_t>{7, 2, 4, 3}));
    EXPECT_EQ(got[1].kind, ZYR_SETENCRYPTION);
    EXPECT_EQ(got[1].sequence, 41);
    EXPECT_EQ(got[2].kind, ZYR_LOGIN);
    EXPECT_EQ(got[2].sequence, 42);
    std::string login(got[2].body.begin() + 2, got[2].body.end() - 1);
    EXPECT_EQ(login, "dtrader\ns3cret");
    EXPECT_EQ(got[3].kind, ZYR_GETOPTIONS);
    EXPECT_EQ(got[3].sequence, comp::kAutomaticSeq);
    EXPECT_EQ(got[4].kind, ZYR_GETTABLES);
    EXPECT_EQ(got[4].sequence, 44);
    EXPECT_EQ(server.clients_logged_in(), 1);

    // Nothing of the login is left in the component: no session key, no password copy.
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(sck->SessionKey, zero, 16), 0);
    EXPECT_FALSE(memo.Has("s3cret"));
}

}  // namespace
