// A TZYRSck with its application, scripted prompts and log, and the protocol test
// server on loopback; shared by the connection's session tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "scripted_prompts.h"
#include "zyr/crypto.h"
#include "zyr/errors.h"
#include "zyr/packet.h"
#include "zyr/sock.h"
#include "zyrtest/test_server.h"

namespace sckfixture {

using namespace std::chrono_literals;

// The log window as a vector of lines, newest first.
class LinesMemo : public comp::TZYRLogMemo {
public:
    bool Visible() const override { return true; }
    int LineCount() const override { return int(lines.size()); }
    void DeleteLine(int i) override { lines.erase(lines.begin() + i); }
    // Inserts at the index the caller names. The list is newest first only because callers insert
    // at 0, which is why tests can print lines.front() as the latest message.
    void InsertLine(int i, const std::string& t) override { lines.insert(lines.begin() + i, t); }
    void SetSelection(int, int) override {}
    bool Has(const std::string& part) const {
        for (auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

// The key is generated on the first call and kept in a function-local static, so each server
// started in this process gets the same key and the cost of generation is paid once. random_seed()
// has to run before generate_key() draws on it.
inline std::shared_ptr<const RSAPrivateKey> SharedKey() {
    static std::shared_ptr<const RSAPrivateKey> key = [] {
        std::string error;
        random_seed();
        return zyrtest::generate_key(1024, &error);
    }();
    return key;
}

// Binary mode keeps the bytes as written, so a test can compare the size and header offsets of a
// dumped packet. A file that cannot be opened gives an empty string, not an error.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts of the connection's events.
struct Events {
    // afterLogin counts both outcomes and afterLoginOk just the successful ones, so one failed and
    // one good login give 2 and 1.
    int afterLogin = 0, afterLoginOk = 0, afterLoginError = 0, afterLogout = 0, afterTerminate = 0,
        afterOffline = 0, afterAcknowledge = 0, afterPacket = 0, packetError = 0, onError = 0;
    bool lastLogoutSuccess = false;
};

class SessionTest : public ::testing::Test {
public:
    void SetUp() override {
        // TearDown shuts the queue down, so a fresh one must be in place before the application
        // and connection are built on it.
        queue = fw::MainThreadQueue();  // a case may run TearDown and SetUp again
        fw::set_main_thread_queue(&queue);
        events = Events();
        prompts = comp::ScriptedPrompts();
        memo.lines.clear();
        server = std::make_unique<zyrtest::TestServer>();
        ASSERT_EQ(StartServer(), 0);
        app = std::make_unique<comp::TZYRApplication>(queue);
        app->SetPrompts(&prompts);
        app->LogDestination = &memo;
        app->SetAppVersion("4.2.7");
        app->AppCode = 3;
        sck = std::make_unique<comp::TZYRSck>(queue);
        sck->RegisterInApplication(app.get());
        sck->ServerAddress = "127.0.0.1";
        // The port is known only once StartServer has succeeded.
        sck->ServerPortNo = server->port();
        // The server's one account is "dtrader": a login succeeds only if the blanks around " d"
        // and "trader " are dropped and the parts joined.
        sck->UserPrefix = " d";
        sck->UserName = "trader ";
        sck->Password = "s3cret";
        sck->SleepTimeout = 10;
        // Named after the running test, as in "WorkOfflineKeepsStateOne.packet.log". A leftover
        // from an earlier run is deleted first, because tests check the exact size of the dump.
        packetLog = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".packet.log";
        std::remove(packetLog.c_str());
        sck->PacketLogFile = packetLog;
        Watch();
    }
    void TearDown() override {
        // The connection goes before the application it is registered in, and both before the
        // server stops, so stopping it cannot reach the client as a dropped connection.
        sck.reset();
        app.reset();
        server->stop();
        std::remove(packetLog.c_str());
        fw::set_main_thread_queue(nullptr);
        // Nobody pumps this queue again: a worker still waiting in Synchronize on it
        // gives up and ends now, instead of waiting until the process exits.
        queue.shutdown();
    }
    // Returns the code for SetUp to assert on: ASSERT_ macros need a void function, so EXPECT_EQ
    // reports the server's error text here.
    int StartServer() {
        zyrtest::Options o;
        o.key = SharedKey();
        o.users["dtrader"] = "s3cret";
        std::string error;
        int rc = server->start(o, &error);
        EXPECT_EQ(rc, 0) << error;
        return rc;
    }
    // The handlers capture this, so sck must not outlive the fixture; each SetUp makes a new
    // connection and has to attach them again.
    void Watch() {
        sck->AfterLogin = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool ok) {
            ++events.afterLogin;
            if (ok) ++events.afterLoginOk;
        };
        sck->AfterLoginError = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int) {
            ++events.afterLoginError;
            return true;
        };
        sck->AfterLogout = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool ok) {
            ++events.afterLogout;
            events.lastLogoutSuccess = ok;
        };
        sck->AfterTerminate = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool) {
            ++events.afterTerminate;
        };
        sck->AfterOffline = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool) {
            ++events.afterOffline;
        };
        sck->AfterAcknowledge = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool) {
            ++events.afterAcknowledge;
        };
        sck->AfterPacket = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool) {
            ++events.afterPacket;
        };
        sck->OnPacketError = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int) {
            ++events.packetError;
        };
        sck->OnError = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int) { ++events.onError; };
    }
    // Runs queued main-thread calls while waiting; a plain sleep would leave workers stuck in
    // Synchronize. False means the time ran out before done() held.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds t = 20s) {
        return queue.pump_until(done, t);
    }
    // Logs in and waits until the server has the table list request.
    void LogIn() {
        // The server's list keeps requests from earlier sessions, so only a count above this one
        // proves that the new login sent its own.
        size_t before = CountKind(ZYR_GETTABLES);
        sck->Login(false);
        ASSERT_TRUE(PumpUntil([&] { return sck->State == 3 && CountKind(ZYR_GETTABLES) > before; }));
    }
    size_t CountKind(uint8_t kind) const {
        size_t n = 0;
        for (auto& r : server->received())
            if (r.kind == kind) ++n;
        return n;
    }
    std::vector<zyrtest::Received> OfKind(uint8_t kind) const {
        std::vector<zyrtest::Received> out;
        for (auto& r : server->received())
            if (r.kind == kind) out.push_back(r);
        return out;
    }
    // Compares the whole text, unlike LinesMemo::Has, which accepts a part of a line.
    bool Asked(const std::string& text) const {
        for (auto& m : prompts.messages)
            if (m.text == text) return true;
        return false;
    }
    std::string Name() const { return "127.0.0.1:" + std::to_string(server->port()); }

    // Members are destroyed in reverse order, so the queue, prompts and memo outlive the app and
    // sck that hold references or pointers to them.
    fw::MainThreadQueue queue;
    std::unique_ptr<zyrtest::TestServer> server;
    comp::ScriptedPrompts prompts;
    LinesMemo memo;
    Events events;
    std::string packetLog;
    std::unique_ptr<comp::TZYRApplication> app;
    std::unique_ptr<comp::TZYRSck> sck;
};

}  // namespace sckfixture
