/*
 * Reads news items from text with one item per line, or makes up a fixed demo set, and publishes
 * them as a table of the model. load_news_file hands a file's whole content to parse_news, which
 * runs each body through unescape and gives either the full list or an empty one. add_news_table
 * then splits each item: the short values become a record, and the body becomes the detail stored
 * under the same record number.
 */
#include "zyrtest/news.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "model_tables.h"
#include "zyr/packet_values.h"
#include "zyrtest/market.h"

namespace zyrtest {

namespace {

using namespace model_tables;

bool unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out->push_back(text[i]);
            continue;
        }
        if (++i == text.size()) return false;
        if (text[i] == 'n') out->append("\r\n");
        else if (text[i] == '\\') out->push_back('\\');
        else return false;
    }
    return true;
}

}  // namespace

// error must point to a string. The line number in it starts at 1 and counts blank and # lines
// too.
bool parse_news(const std::string& text, std::vector<NewsItem>* items, std::string* error) {
    items->clear();
    std::stringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        items->clear();
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        size_t start = 0;
        // Only the first four bars split the line, so a body may hold bars itself:
        // "7|T|EUR|Up|a|b" has the body "a|b".
        while (fields.size() < 4) {
            const size_t bar = line.find('|', start);
            if (bar == std::string::npos) return fail("expected ID|TIME|MAINKEY|HEADLINE|BODY");
            fields.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        const std::string rest = line.substr(start);
        char* end = nullptr;
        const unsigned long id = strtoul(fields[0].c_str(), &end, 10);
        // strtoul turns "-1" into a huge number, which the upper limit refuses. The limit also
        // keeps the cast to uint32_t from losing digits.
        if (fields[0].empty() || *end != 0 || id == 0 || id > 999999999) return fail("bad ID '" + fields[0] + "'");
        for (const NewsItem& seen : *items)
            if (seen.id == id) return fail("ID " + fields[0] + " given twice");
        NewsItem item;
        item.id = uint32_t(id);
        if (!parse_market_time(fields[1], &item.time)) return fail("bad time '" + fields[1] + "'");
        item.main_key = fields[2];
        item.headline = fields[3];
        if (!unescape(rest, &item.body)) return fail("bad escape in the body");
        items->push_back(std::move(item));
    }
    return true;
}

bool load_news_file(const std::string& path, std::vector<NewsItem>* items, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!parse_news(text.str(), items, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

std::vector<NewsItem> demo_news(int64_t now) {
    const char* keys[] = {"EUR", "USD", "GBP", "JPY"};
    std::vector<NewsItem> items;
    for (uint32_t k = 0; k < 8; ++k) {
        NewsItem item;
        item.id = 501 + k;
        // Oldest first: item 501 lies 2400 before now, item 508 lies 300 before it.
        item.time = now - int64_t(8 - k) * 300;
        item.main_key = keys[k % 4];
        item.headline = std::string(keys[k % 4]) + " rates: market note " + std::to_string(k + 1);
        item.body = "Market note " + std::to_string(k + 1) + " on " + keys[k % 4] + ".\r\nPrices moved within the day's range.";
        if (k == 5) item.body += "\r\n" + std::string(20000, '.');  // above the default warn size
        items.push_back(std::move(item));
    }
    return items;
}

void add_news_table(TableModel& model, const std::vector<NewsItem>& items) {
    ModelTable news = table(kNewsTable, "News");
    news.columns = {column(ZYRTYPE_INT, "ID"), column(ZYRTYPE_TIME, "TimeStamp"), column(ZYRTYPE_STRING, "HeadLine"),
                    column(ZYRTYPE_STRING, "MainKey"), column(ZYRTYPE_INT, "BodySize")};
    for (const NewsItem& item : items) {
        const uint32_t record = item.id + kNewsRecordOffset;
        // The values must stand in the order of news.columns. The body itself stays out of the
        // record, which gives just its size in bytes.
        news.records[record] = {std::to_string(item.id), std::to_string(item.time), item.headline, item.main_key,
                                std::to_string(item.body.size())};
        news.details[record] = item.body;
    }
    model.add_table(news);
}

}  // namespace zyrtest
