// The test server on loopback for the tests of a connection: one RSA key for all the
// tests of a program (made once), the user d/trader with the password s3cret, and a
// connection pointed at the server as that user.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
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

// Starts the server with the user and installs the model's answers on it.
inline ::testing::AssertionResult StartServer(zyrtest::TestServer& server, zyrtest::TableModel& model) {
    zyrtest::Options o;
    o.key = SharedKey();
    o.users["dtrader"] = "s3cret";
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

}  // namespace sessiontest
