// News for the test server: the table "News" (columns ID, TimeStamp, HeadLine, MainKey,
// BodySize) with the bodies as the records' details, answered to ZYR_ITEMDETAILS. A
// record's id is its item's ID + 1000, so that a client that mixes the two numbers up
// asks for the wrong record.
//
// A news file has one item a line ('#' starts a comment line, blank lines skipped):
//   ID|YYYY-MM-DD HH:MM[:SS]|MAINKEY|HEADLINE|BODY
// where "\n" in the body stands for a line break and "\\" for a backslash; BodySize is
// the body's length in bytes (after those escapes). The demo news are a few items a
// few minutes apart before the server's clock.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "zyrtest/table_model.h"

namespace zyrtest {

enum NewsTableId : int16_t { kNewsTable = 11 };
inline constexpr uint32_t kNewsRecordOffset = 1000;

struct NewsItem {
    uint32_t id = 0;
    int64_t time = 0;  // seconds since 1970 of the server's clock
    std::string main_key, headline, body;
};

// False with "line N: reason" for a bad file.
bool parse_news(const std::string& text, std::vector<NewsItem>* items, std::string* error);
bool load_news_file(const std::string& path, std::vector<NewsItem>* items, std::string* error);
// Eight items of the currency pairs ending at now (the server's clock), one a long
// body.
std::vector<NewsItem> demo_news(int64_t now);

void add_news_table(TableModel& model, const std::vector<NewsItem>& items);

}  // namespace zyrtest
