/*
 * Checks the text rules for versions and server addresses, mostly through tables of input and
 * expected result. Version texts are first cut from file versions and then compared field by
 * field. Server lines are sorted as stored, then split into address and remark, and the address is
 * finally brought to a canonical form. That last step looks up host names, so only its tests need
 * the network started around them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/host_port.h"
#include "components/version_text.h"
#include "fw/convert_error.h"
#include "zyr/net.h"

namespace {

// The result has two dots even when fields are missing. "2.5.1" loses its third field and has no
// fourth, which leaves "2.5.".
TEST(VersionText, KeepsTheFirstSecondAndFourthField) {
    struct Case {
        const char* file_version;
        const char* version;
    } cases[] = {
        {"3.0.0.123", "3.0.123"},
        {"3..1.0.7", "3.1.7"},  // runs of dots are one separator
        {"2.5.1", "2.5."},
        {"", ".."},
    };
    for (const Case& c : cases) EXPECT_EQ(comp::VersionTextFromFileVersion(c.file_version), c.version) << c.file_version;
}

// The size of the result is the place of the first field that differs, counted from 1, and the
// sign tells which text is newer. Fields compare as numbers: "1.2.10" against "1.2.9" gives 3,
// where a comparison of characters would give the opposite sign. A fourth field and outer white
// space do not count.
TEST(VersionText, ComparesThreeFields) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"2.1.0", "2.0.9", 2},     {"2.0.9", "2.1.0", -2},        {"1.2.3", "1.2.3", 0},
        {" 1.2.10 ", "1.2.9", 3},  {"1.2.9", "1.2.10", -3},       {"3.0.0", "2.9.9", 1},
        {"1.9.0", "10.0.0", -1},   {"1.2.3.9", "1.2.3.1", 0},     {"1.2.3\r\n", "1.2.3", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(comp::CompareVersionTexts(c.a, c.b), c.result) << c.a << " " << c.b;
    // Too few fields, a field that is no number and an empty text throw instead of counting as
    // zero.
    for (const char* bad : {"1.2", "1.x.3", ""}) EXPECT_THROW(comp::CompareVersionTexts(bad, "1.2.3"), fw::ConvertError) << bad;
}

// Names that differ only in case are equal to the sort, so it has to be a stable one to leave the
// three spellings of Quotes as they were stored.
TEST(ServerList, SortsWithoutRegardToCaseAndKeepsTheStoredOrderOfEquals) {
    struct Case {
        std::vector<std::string> stored, listed;
    };
    const Case cases[] = {
        {{"srv-b:8000", "SRV-A:8000", "srv-a:8001"}, {"SRV-A:8000", "srv-a:8001", "srv-b:8000"}},
        {{"Quotes:8000", "quotes:8000", "QUOTES:8000"}, {"Quotes:8000", "quotes:8000", "QUOTES:8000"}},
        {{"b", "a b", "A"}, {"A", "a b", "b"}},
        {{}, {}},
    };
    // Copies the case, because the list is sorted in place and the table is const.
    for (Case c : cases) {
        comp::SortServerList(c.stored);
        EXPECT_EQ(c.stored, c.listed);
    }
}

// The token ends at the first blank, and the rest without its outer blanks is the remark. That is
// why "srv: 8000" has no port: the number falls into the remark. A port that is missing or does
// not read is nullopt, not 0.
TEST(ServerText, HostPortAndRemark) {
    struct Case {
        const char* text;
        const char* token;
        const char* host;
        std::optional<std::int32_t> port;
        const char* remark;
    } cases[] = {
        {"srv:8000 backup", "srv:8000", "srv", 8000, "backup"},
        {"   srv:8000    backup  /A:7 ", "srv:8000", "srv", 8000, "backup  /A:7"},
        {"127.0.0.1:81", "127.0.0.1:81", "127.0.0.1", 81, ""},
        {"srv:80:9 x", "srv:80:9", "srv", 80, "x"},  // the second colon-separated part
        {"127.0.0.1::81", "127.0.0.1::81", "127.0.0.1", std::nullopt, ""},  // an empty part is no port
        {"srv: 8000", "srv:", "srv", std::nullopt, "8000"},
        {"srv", "srv", "srv", std::nullopt, ""},
        {"srv:port", "srv:port", "srv", std::nullopt, ""},
        {":81", ":81", "", 81, ""},
        {"", "", "", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const comp::ServerText server = comp::ParseServerText(c.text);
        EXPECT_EQ(server.Token, c.token) << c.text;
        EXPECT_EQ(server.Address.Host, c.host) << c.text;
        EXPECT_EQ(server.Address.Port, c.port) << c.text;
        EXPECT_EQ(server.Remark, c.remark) << c.text;
    }
    // The message names only the token, so the remark "x" must not appear in it.
    EXPECT_EQ(comp::InvalidPortMessage(comp::ParseServerText("127.0.0.1::81 x")),
              "Invalid port in address '127.0.0.1::81'.");
}

class CanonicalHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(net_startup(), 0); }
    void TearDown() override { net_cleanup(); }
};

// For a host that resolves, a missing or unreadable port becomes 0. A text whose host is empty or
// does not resolve comes back as it was.
TEST_F(CanonicalHost, NamesTheHostAndThePort) {
    struct Case {
        const char* text;
        const char* canonical;
    } cases[] = {
        {"localhost:8080", "localhost:8080"},
        {"localhost", "localhost:0"},
        {"localhost:abc", "localhost:0"},
        {"host.invalid:81", "host.invalid:81"},  // never resolves: unchanged
        {":81", ":81"},
    };
    for (const Case& c : cases) EXPECT_EQ(comp::CanonicalHostPort(c.text), c.canonical) << c.text;
    // A dotted address is looked up by address: whatever it is called, the port follows.
    const std::string by_address = comp::CanonicalHostPort("127.0.0.1:7");
    EXPECT_TRUE(by_address.ends_with(":7")) << by_address;
}

}  // namespace
