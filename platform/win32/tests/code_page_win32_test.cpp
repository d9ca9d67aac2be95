#include <windows.h>

#include <gtest/gtest.h>

#include "fw/code_page.h"
#include "fw/win32/code_page.h"

namespace {

// Windows' own conversions of code page 1251 and the table of the native build agree,
// byte for byte and on a name the code page cannot hold.
TEST(WindowsCodePage, AgreesWithTheWindows1251Table) {
    const fw::win32::WindowsCodePage windows(1251);
    for (int byte = 1; byte < 256; ++byte) {
        if (byte == 0x98) continue;  // no character: each side has its own stand-in
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(windows.ToUtf8(one), fw::Windows1251().ToUtf8(one)) << byte;
        bool lossy = false;
        EXPECT_EQ(windows.FromUtf8(fw::Windows1251().ToUtf8(one), &lossy), one) << byte;
        EXPECT_FALSE(lossy) << byte;
    }
    const std::string name = "\xD0\x93\xD0\x90\xD0\x97\xD0\x9F M\xC3\xBC" "nchen \xE4\xB8\xAD";  // ГАЗП München 中
    bool lossy = false;
    EXPECT_EQ(windows.FromUtf8(name, &lossy), "\xC3\xC0\xC7\xCF M?nchen ?");
    EXPECT_TRUE(lossy);
}

TEST(WindowsCodePage, TheSystemsIsTheAnsiCodePage) {
    const fw::win32::WindowsCodePage system(0);
    EXPECT_EQ(system.Number(), GetACP());
    EXPECT_EQ(fw::SystemCodePage().ToUtf8("EURUSD"), "EURUSD");
}

}  // namespace
