/*
 * Checks the version text of a file against a system DLL, whose text must start with three
 * numbers, and the empty text given for a missing file or resource.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>

#include "components/win32/exe_version.h"

namespace {

TEST(ExeVersion, ReadsTheVersionResourceOfAFile) {
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::string version = comp::win32::FileVersionText(std::wstring(system) + L"\\kernel32.dll");
    // The pattern lets anything follow the third number, so a four-part version also passes.
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+.*)"))) << version;
}

TEST(ExeVersion, AFileWithoutAVersionResourceHasNoVersion) {
    // The test program carries no version resource.
    EXPECT_EQ(comp::win32::ExeVersionText(), "");
    EXPECT_EQ(comp::win32::FileVersionText(L"C:\\no\\such\\file.exe"), "");
}

}  // namespace
