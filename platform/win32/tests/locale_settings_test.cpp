/*
 * Checks the conversion of Windows date and time pictures, then formats and reads back values
 * under the current user's settings, comparing values rather than fixed texts because those
 * settings vary between machines.
 */
#include <gtest/gtest.h>

#include "fw/win32/locale_settings.h"

namespace {

TEST(LocaleSettings, WindowsPicturesBecomeFrameworkFormats) {
    struct Case {
        const char* windows;
        const char* framework;
    } cases[] = {
        {"dd/MM/yyyy", "dd/mm/yyyy"}, {"M/d/yyyy", "m/d/yyyy"},       {"HH:mm:ss", "hh:mm:ss"},
        {"h:mm:ss tt", "h:mm:ss AMPM"}, {"yyyy'年'M'月'd'日'", "yyyy'年'm'月'd'日'"}, {"gg yyyy", " yyyy"},
    };
    for (const Case& c : cases) EXPECT_EQ(fw::win32::convert_windows_picture(c.windows), c.framework) << c.windows;
}

TEST(LocaleSettings, TheUsersSettingsFormatAndReadBackADateTime) {
    const fw::FormatSettings s = fw::win32::read_user_format_settings();
    EXPECT_FALSE(s.short_date_format.empty());
    EXPECT_FALSE(s.long_time_format.empty());
    // Day 15 cannot pass for a month, so swapping the two on reading back would show.
    const double value = fw::EncodeDate(2026, 12, 15) + fw::EncodeTime(13, 45, 10);
    const std::string text = fw::DateTimeToStr(value, s);
    double back = 0;
    ASSERT_TRUE(fw::TryStrToDateTime(text, back, s)) << text;
    EXPECT_NEAR(back, value, 1e-9) << text;
    EXPECT_EQ(fw::StrToFloat(fw::FloatToStr(1.5, s), s), 1.5);
    fw::win32::install_user_format_settings();
    EXPECT_EQ(fw::user_format_settings().short_date_format, s.short_date_format);
    // The settings are process-wide, so defaults go back in for whatever runs next.
    fw::set_user_format_settings(fw::FormatSettings{});
}

}  // namespace
