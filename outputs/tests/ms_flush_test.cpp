// The data files reach the disk after every append and cut, as the masters do: the test
// sees each flush of the C library (the link wraps fdatasync for it) with the file flushed.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ms_reference.h"
#include "ms_test_support.h"
#include "outputs/metastock.h"

#ifndef _WIN32
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {
std::mutex flushed_mutex;
std::vector<std::string> flushed;  // the names of the files flushed, in order
}  // namespace

extern "C" int __real_fdatasync(int fd);
extern "C" int __wrap_fdatasync(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n > 0) {
        target[n] = 0;
        std::lock_guard lock(flushed_mutex);
        flushed.push_back(std::filesystem::path(target).filename().string());
    }
    return __real_fdatasync(fd);
}
#endif

namespace {

TEST(MsFlush, DataFilesAreFlushedAfterEachWriteAndCut) {
#ifdef _WIN32
    GTEST_SKIP() << "the flushes are seen through the C library of Linux";
#else
    msref::TempFolder folder{"flush"};
    MSSecurity security = mstest::security("EURUSD", false);
    ASSERT_EQ(ms_create_directory(folder.text(), 651, 1, &security), 1);
    MSDirectory* dir = ms_open_directory(folder.text(), 651, "Dorv", "alice");
    ASSERT_NE(dir, nullptr);
    MSSecurity* s = &dir->securities[0];
    const std::vector<MSBar> bars = mstest::bars(5, mstest::kJan3_2005, mstest::kDay);
    const auto flushes_of_data = [] {
        std::lock_guard lock(flushed_mutex);
        return std::count(flushed.begin(), flushed.end(), "F1.DAT");
    };
    ASSERT_EQ(ms_write_bars(dir, s, bars.data(), 5), 5);
    EXPECT_EQ(flushes_of_data(), 1);
    ASSERT_EQ(ms_cut_bars(dir, s, bars[2].time), 3);
    EXPECT_EQ(flushes_of_data(), 2);
    ms_close_directory(dir);
#endif
}

}  // namespace
