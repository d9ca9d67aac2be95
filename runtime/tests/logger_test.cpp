/*
 * Tests the logger at two levels: one line formatted in memory from a fixed time, and reports that
 * pass the priority mask and end up in a file. The file test works in a temporary current folder,
 * because the log file appears under log/ relative to it. The logger keeps its program name, mask
 * and file between calls, so the tests close it and the fixture puts the mask back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zyr/logger.h"

namespace {

std::string line_at(int priority, time_t when, int errnum, const char* prefix, const char* format, ...) {
    char out[LOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    log_format_line(out, priority, when, errnum, prefix, format, args);
    va_end(args);
    return out;
}

time_t local(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // With -1, mktime decides itself whether daylight saving applies, so the same hour comes back
    // when the logger converts the time to local time.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Runs in a folder of its own with a log/ folder, and reads back the one log file.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        dir_ = fs::temp_directory_path() / ("zyr_logger_" + std::to_string(std::time(nullptr)) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "log");
        before_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // The log is closed before its folder is removed, since some systems refuse to delete an
        // open file.
        log_close();
        log_setmask(0xFF);
        std::filesystem::current_path(before_);
        std::filesystem::remove_all(dir_);
    }
    std::string contents() {
        // Closing first brings buffered lines to disk; nothing reported after this call can be
        // part of the result.
        log_close();
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "log")) {
            std::ifstream in(entry.path());
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }
    std::filesystem::path dir_, before_;
};

}  // namespace

TEST(Logger, LineLayout) {
    time_t when = local(2001, 3, 13, 14, 5, 9);
    log_open("C:\\dir\\prog", 0, 0);
    EXPECT_EQ(line_at(4, when, 0, nullptr, "disk full"), "WA-Mar 13 14:05:09 prog: disk full\n");
    // The facility bits do not change the two-letter tag, and a one-digit day is padded with a
    // space.
    EXPECT_EQ(line_at(3 | LOG_FAC_AUTH, local(2001, 3, 3, 1, 2, 3), 0, "conn", "code %d", 7),
              "ER-Mar  3 01:02:03 prog: conn code 7\n");
    // A prefix is data: its '%' is written as it is.
    EXPECT_EQ(line_at(6, when, 0, "100%s %n", "done"), "IN-Mar 13 14:05:09 prog: 100%s %n done\n");
    EXPECT_EQ(line_at(7, when, ENOENT, nullptr, "open: %m (%d%%)", 5),
              std::string("DE-Mar 13 14:05:09 prog: open: ") + std::strerror(ENOENT) + " (5%)\n");
    std::string huge(LOG_LINE_SIZE * 2, 'z');
    std::string cut = line_at(7, when, 0, huge.c_str(), "x");
    // The cut line keeps its newline as the last character and leaves one byte of the buffer for
    // the terminator.
    EXPECT_EQ(cut.size(), static_cast<size_t>(LOG_LINE_SIZE - 1));
    EXPECT_EQ(cut.back(), '\n');
    log_close();
}

TEST_F(LogFile, MaskAndFile) {
    // Before the file is opened a line goes nowhere.
    log_report(4, nullptr, "Set socket timeout failed: %d", 10060);
    // Level 3 becomes the mask 0x0F, bits 0 to 3, so an error passes and a warning does not.
    log_init("prog", 0, 3, 1);
    log_report(LOG_PRI_WARNING, nullptr, "not written");
    log_report(LOG_PRI_ERR, nullptr, "written %d", 1);
    errno = EACCES;
    log_report(LOG_PRI_ERR, "io", "failed: %m");
    EXPECT_EQ(log_setmask(0), 0x0F);
    // The second call still sees 0x0F: a mask of 0 only asks for the current one.
    EXPECT_EQ(log_setmask(0xFF), 0x0F);
    std::string all = contents();
    EXPECT_EQ(all.find("not written"), std::string::npos);
    EXPECT_NE(all.find("prog: written 1\n"), std::string::npos);
    EXPECT_NE(all.find(std::string("prog: io failed: ") + std::strerror(EACCES) + "\n"), std::string::npos);
    EXPECT_EQ(all.find("Set socket"), std::string::npos);
}

TEST(Logger, PriorityNames) {
    // This must be a writable array, because the lookup turns the text into capitals in place.
    char warning[] = "warning";
    EXPECT_EQ(log_priority_code(warning), 4);
    EXPECT_STREQ(warning, "WARNING");
    char auth[] = "auth";
    EXPECT_EQ(log_priority_code(auth), -1);
    // 11 is 8 + 3, and the low three bits select ERR.
    EXPECT_STREQ(log_priority_name(11), "ERR");
}
