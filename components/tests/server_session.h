// The test server on loopback for the tests of a connection: one RSA key for all the
// tests of a program (made once), the user d/trader with the password s3cret, and a
// connection pointed at the server as that user; ModelSession is the fixture of the
// tests that fill a table model first.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "scripted_prompts.h"
#include "zyr/crypto.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace sessiontest {

inline std::shared_ptr<const RSAPrivateKey> SharedKey() {
    static std::shared_ptr<const RSAPrivateKey> key = [] {
        std::string error;
        random_seed();
        return zyrtest::generate_key(1024, &error);
    }();
    return key;
}

// The server's options for the user d/trader (password s3cret) with the shared key.
inline zyrtest::Options SessionOptions() {
    zyrtest::Options o;
    o.key = SharedKey();
    o.users["dtrader"] = "s3cret";
    return o;
}

// Starts the server with the user and installs the model's answers on it.
inline ::testing::AssertionResult StartServer(zyrtest::TestServer& server, zyrtest::TableModel& model) {
    const zyrtest::Options o = SessionOptions();
    std::string error;
    if (server.start(o, &error) != 0) return ::testing::AssertionFailure() << error;
    model.install(server);
    return ::testing::AssertionSuccess();
}

// The connection belongs to app and logs in to the server as d/trader, asking for the
// tables' structures by itself.
inline void PointAt(comp::TZYRSck& sck, comp::TZYRApplication& app, const zyrtest::TestServer& server) {
    sck.RegisterInApplication(&app);
    sck.ServerAddress = "127.0.0.1";
    sck.ServerPortNo = server.port();
    sck.UserPrefix = "d";
    sck.UserName = "trader";
    sck.Password = "s3cret";
    sck.SleepTimeout = 10;
    sck.AutoRequestStructure = true;
}

// A test whose server answers from its table model: SetUp fills the model, then calls
// Connect; the application answers its prompts from the script.
class ModelSession : public ::testing::Test {
protected:
    void SetUp() override { fw::set_main_thread_queue(&queue); }
    void TearDown() override {
        sck.reset();
        app.reset();
        server.stop();
        fw::set_main_thread_queue(nullptr);
        // A worker still waiting in Synchronize on this queue ends now, not at exit.
        queue.shutdown();
    }
    // Starts the server, and makes the application (keeping its settings under the
    // registry entry) and its connection, pointed at the server.
    ::testing::AssertionResult Connect(const char* registry_entry) {
        ::testing::AssertionResult started = StartServer(server, model);
        if (!started) return started;
        app = std::make_unique<comp::TZYRApplication>(queue);
        app->SetPrompts(&prompts);
        app->AppRegEntry = registry_entry;
        sck = std::make_unique<comp::TZYRSck>(queue);
        PointAt(*sck, *app, server);
        return ::testing::AssertionSuccess();
    }

    fw::MainThreadQueue queue;
    zyrtest::TestServer server;
    zyrtest::TableModel model;
    comp::ScriptedPrompts prompts;
    std::unique_ptr<comp::TZYRApplication> app;
    std::unique_ptr<comp::TZYRSck> sck;
};

}  // namespace sessiontest
