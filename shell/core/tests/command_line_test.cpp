/*
 * Runs the command line parser over a table of argument lists and checks everything each one
 * leaves behind. Each row starts from its own registry, connection and switches, so no row depends
 * on the one before. After a single parse the test compares the connection's fields, the switches,
 * the log lines, the message boxes and the stored login values with the row. It also checks that
 * the password reaches neither the registry nor the log.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "shell/settings.h"
#include "shell_test_support.h"

namespace {

using Strings = std::vector<std::string>;

// One row of the table, filled by position, so the order of the fields must match the rows below.
// Rows leave out trailing fields whose defaults already fit.
struct Case {
    const char* name;
    Strings args;
    Strings stored;  // UserName, Server stored before ("" none)
    // Expected afterwards.
    std::string prefix, user, password, host;
    // 0 where no usable port came: "h:abc" still sets the host to h but leaves the port 0.
    int port;
    Strings log;
    // The registry's content after the parse, with nullopt for no value at all. A stored value
    // that no switch replaces is expected back unchanged.
    std::optional<std::string> stored_user, stored_server;
    // 512 is what stays when no /b switch sets a size.
    int block_size;
    Strings boxes;
    bool arm = false, dde = false, log_file = false, close = false;
    // The value without /v; the row with /v expects 0.
    int period_minimum = 2;
    std::string out_file;
};

// Order within a row's arguments matters. With "mary" stored, "/u:dJohn" before "/g" leaves John,
// and "/g" before "/u:cJohn" leaves John as well, so the explicit user wins either way. In
// "srv:2000 the office" the text after the space is not part of the port, yet the stored value
// keeps it.
const Case kCases[] = {
    {"user in capitals", {"/U:rJohn"}, {"", ""}, "r", "John", "", "", 0, {}, "John", std::nullopt, 512, {}},
    {"dash introduces too; u alone is the log file", {"-u"}, {"", ""}, "", "", "", "", 0, {"Log file enabled."},
     std::nullopt, std::nullopt, 512, {}, false, false, true},
    {"g with more letters is no switch", {"/gx"}, {"mary", "srv:2000"}, "", "", "", "", 0, {}, "mary", "srv:2000",
     512, {}},
    {"no leading slash or dash", {"x", "g", ""}, {"", ""}, "", "", "", "", 0, {}, std::nullopt, std::nullopt, 512, {}},
    {"block size not a number", {"/b:100", "/b:abc"}, {"", ""}, "", "", "", "", 0, {"Block size sets to 100"},
     std::nullopt, std::nullopt, 512, {}},
    {"block size", {"/b:100"}, {"", ""}, "", "", "", "", 0, {"Block size sets to 100"}, std::nullopt, std::nullopt,
     100, {}},
    {"block sizes out of range keep the one in force",
     {"/b:100", "/b:0", "/b:-5", "/b:70000", "/B:65535"}, {"", ""}, "", "", "", "", 0,
     {"Block size sets to 100", "Block size 0 refused: it must be 1 to 65535; it stays 100.",
      "Block size -5 refused: it must be 1 to 65535; it stays 100.",
      "Block size 70000 refused: it must be 1 to 65535; it stays 100.", "Block size sets to 65535"},
     std::nullopt, std::nullopt, 65535, {}},
    {"time checking", {"/t"}, {"", ""}, "", "", "", "", 0, {"Time checking disabled."}, std::nullopt, std::nullopt,
     512, {}},
    {"dde", {"/D"}, {"", ""}, "", "", "", "", 0, {"DDE enabled."}, std::nullopt, std::nullopt, 512, {}, false, true},
    {"server with a bad port", {"/s:h:abc"}, {"", ""}, "", "", "", "h", 0, {}, std::nullopt, "h:abc", 512,
     {"Invalid server: 'h:abc'"}},
    {"server", {"-S:host:2000"}, {"", ""}, "", "", "", "host", 2000, {}, std::nullopt, "host:2000", 512, {}},
    {"g takes the stored user and server", {"/g"}, {"mary", "srv:2000 the office"}, "", "mary", "", "srv", 2000, {},
     "mary", "srv:2000 the office", 512, {}, true},
    {"u: before g wins", {"/u:dJohn", "/g"}, {"mary", "srv:2000"}, "d", "John", "", "srv", 2000, {}, "John",
     "srv:2000", 512, {}, true},
    {"u: after g overrides", {"/g", "/u:cJohn", "/s:other:1"}, {"mary", "srv:2000"}, "c", "John", "", "other", 1, {},
     "John", "other:1", 512, {}, true},
    {"password is kept in memory only", {"/p:S3cret!", "/u:rJohn"}, {"", ""}, "r", "John", "S3cret!", "", 0, {},
     "John", std::nullopt, 512, {}},
    {"period minimum, output file and close", {"/v", "/f:C:\\out.txt", "/X"}, {"", ""}, "", "", "", "", 0,
     {"Output file sets to C:\\out.txt"}, std::nullopt, std::nullopt, 512, {}, false, false, false, true, 0,
     "C:\\out.txt"},
    {"an empty user changes nothing", {"/u:"}, {"mary", ""}, "", "", "", "", 0, {}, "mary", std::nullopt, 512, {}},
};

// The comparisons are EXPECTs, so a failing row is reported under its name and the remaining rows
// still run.
TEST(CommandLine, EachSwitchHasItsEffectLogLineAndRegistryWrite) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        shell_test::ScopedRegistry reg;
        shell_test::RecordingPresenter boxes;
        // An empty string means the value is not written at all, which differs from storing an
        // empty one. Both entries are read by index, so every row must give two.
        if (!c.stored[0].empty()) reg.Write(shell::kLoginKey, "UserName", c.stored[0]);
        if (!c.stored[1].empty()) reg.Write(shell::kLoginKey, "Server", c.stored[1]);
        // Forgets the writes recorded during set-up, so that the password check below looks only
        // at writes made from here on.
        reg.store.writes.clear();
        // Declared before the application and the connection, which are built on it, so it is
        // destroyed after them.
        fw::MainThreadQueue queue;
        comp::TZYRApplication app(queue);
        comp::TZYRSck sck(queue);
        sck.RegisterInApplication(&app);
        shell::CommandLineSwitches sw;
        // Keeps the lines in order of arrival; the comparison with the row therefore also catches
        // a repeated, missing or misplaced line.
        struct Lines final : shell::ProgramLog {
            void Log(const std::string& line) override { lines.push_back(line); }
            Strings lines;
        } program_log;
        shell::ParseCommandLine(c.args, sck, sw, program_log);
        const Strings& log = program_log.lines;

        EXPECT_EQ(sck.UserPrefix, c.prefix);
        EXPECT_EQ(sck.UserName, c.user);
        EXPECT_EQ(sck.Password, c.password);
        EXPECT_EQ(sck.ServerAddress, c.host);
        EXPECT_EQ(sck.ServerPortNo, c.port);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(reg.Read(shell::kLoginKey, "UserName"), c.stored_user);
        EXPECT_EQ(reg.Read(shell::kLoginKey, "Server"), c.stored_server);
        EXPECT_EQ(sw.BlockSize, c.block_size);
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_EQ(sw.ArmFirstPass, c.arm);
        EXPECT_EQ(sw.DdeEnabled, c.dde);
        EXPECT_EQ(app.LogToFile, c.log_file);
        EXPECT_EQ(sw.CloseAfterPass, c.close);
        EXPECT_EQ(sw.PeriodMinimum, c.period_minimum);
        EXPECT_EQ(sw.OutFileName, c.out_file);
        // The password goes nowhere but the connection.
        for (const auto& w : reg.store.writes) EXPECT_EQ(w.value.find("S3cret"), std::string::npos) << w.name;
        for (const auto& line : log) EXPECT_EQ(line.find("S3cret"), std::string::npos);
        // Holds for every row, including the one with /p:, whose password is expected in the
        // connection's Password field.
        EXPECT_EQ(reg.Read(shell::kLoginKey, "Password"), std::nullopt);
    }
}

}  // namespace
