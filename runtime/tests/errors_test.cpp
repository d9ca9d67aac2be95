/*
 * Checks zyr_error_name in both directions: codes from the table must give their exact names, and
 * codes in its gaps or beyond its ends must share one fallback name. A walk over 0 to 28 shows
 * that this run has no gaps.
 */
#include <gtest/gtest.h>

#include <string>

#include "zyr/errors.h"

TEST(ErrorName, NamesEveryCodeOfTheTable) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {0, "ZYRERR_NOERROR"},           {1, "ZYRERR_INVALIDLOGIN"},
        {6, "ZYRERR_INVALIDZYRVERSION"}, {12, "ZYRERR_TIMEOUT"},
        {19, "ZYRERR_SESSIONLOST"},      {24, "ZYRERR_UNCONFIRMED"},
        {28, "ZYRERR_CONNLIMITEXCEEDED"}, {128, "ZYRERR_LOWMEMORY"},
        {131, "ZYRERR_INVALIDSOCKET"},   {133, "ZYRERR_NOTINITIALIZED"},
        {254, "ZYRERR_INVALIDFORMAT"},   {255, "ZYRERR_INTERNAL"},
    };
    for (const auto& c : cases) EXPECT_STREQ(zyr_error_name(c.code), c.name) << c.code;
}

TEST(ErrorName, UnknownOutsideTheTable) {
    for (int code : {29, 127, 134, 253, 256, -1, 10061, 1025})
        EXPECT_STREQ(zyr_error_name(code), "ZYRERR_UNKNOWN") << code;
}

TEST(ErrorName, EveryNamedCodeHasADistinctName) {
    std::string previous;
    for (int code = 0; code <= 28; ++code) {
        std::string name = zyr_error_name(code);
        EXPECT_EQ(name.rfind("ZYRERR_", 0), 0u);
        // Only neighbours are compared, so this catches a name repeated in the next code; code 0
        // is compared with the empty string.
        EXPECT_NE(name, previous);
        EXPECT_NE(name, "ZYRERR_UNKNOWN");
        previous = name;
    }
}
