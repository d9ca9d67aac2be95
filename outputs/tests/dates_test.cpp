/*
 * Checks the conversions between period texts and seconds, the letters, intervals and captions
 * taken from those texts, date parsing in the user's format, and daylight bias under chosen zone
 * rules. The code under test leans on three process-wide settings: the message presenter, the
 * format settings and the time zone source. The fixture swaps the presenter for one that records,
 * so a test sees both a result and the message that came with it. The other two are replaced
 * inside the tests that need them and put back near their end, because later tests share them.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "outputs/dates.h"

namespace {

using namespace outputs;

// Answers Ok at once, so a test never waits for a user.
class RecordingPresenter final : public fw::MessagePresenter {
public:
    struct Box {
        std::string caption, text;
        fw::MessageIcon icon;
    };
    std::vector<Box> shown;
    fw::MessageAnswer show(std::string_view caption, std::string_view text, fw::MessageIcon icon,
                           fw::MessageButtons) override {
        // The views are copied into strings because the text they point to need not outlive the
        // call.
        shown.push_back({std::string(caption), std::string(text), icon});
        return fw::MessageAnswer::Ok;
    }
};

class Dates : public ::testing::Test {
protected:
    RecordingPresenter boxes;
    fw::MessagePresenter* previous = nullptr;
    // The former presenter is kept so that TearDown can put it back before boxes is destroyed with
    // the fixture.
    void SetUp() override { previous = fw::set_message_presenter(&boxes); }
    void TearDown() override { fw::set_message_presenter(previous); }
};

TEST_F(Dates, PeriodTexts) {
    // Whole days win over hours, so 86400 is D1 and not H24, while 90 is no whole minute and stays
    // a bare number. A month is -60 and a year -720, twelve times that, yet -120 gives M-2 and not
    // N2.
    const std::pair<int32_t, const char*> to_text[] = {{0, "M0"},     {86400, "D1"}, {604800, "D7"}, {7200, "H2"},
                                                       {300, "M5"},   {90, "90"},    {-60, "N1"},    {-720, "Y1"},
                                                       {-120, "M-2"}, {-3600, "H-1"}};
    for (auto [seconds, text] : to_text) EXPECT_EQ(PeriodToText(seconds), text) << seconds;

    struct Case {
        const char* text;
        bool ok;
        int32_t seconds;
    };
    // Letters count in either case here. D30000 is refused: 30000 * 86400 is 2,592,000,000, more
    // than the 2,147,483,647 an int32_t holds.
    const Case cases[] = {{"", true, 0},       {"d1", true, 86400},  {"N3", true, -60},   {"Y1", true, -720},
                          {"120", true, 120},  {"M5", true, 300},    {"h2", true, 7200},  {"D7", true, 604800},
                          {"5", false, 0},     {"X5", false, 0},     {"D", false, 0},     {"Dx", false, 0},
                          {"D30000", false, 0}, {"M 5", false, 0}};
    for (const Case& c : cases) {
        boxes.shown.clear();
        // A value that no case yields, to show that a refused text leaves the output untouched.
        int32_t out = 12345;
        EXPECT_EQ(TextToPeriod(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.seconds : 12345) << c.text;
        if (c.ok) {
            EXPECT_TRUE(boxes.shown.empty()) << c.text;
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u) << c.text;
            EXPECT_EQ(boxes.shown[0].text, "Invalid period: '" + std::string(c.text) + "'.");
            EXPECT_EQ(boxes.shown[0].caption, "Error");
            EXPECT_EQ(boxes.shown[0].icon, fw::MessageIcon::Error);
        }
    }
    for (int32_t seconds : {0, 60, 300, 3600, 86400, 604800, -60, -720, 90}) {
        int32_t back = 0;
        ASSERT_TRUE(TextToPeriod(PeriodToText(seconds), back));
        EXPECT_EQ(back, seconds);
    }
}

TEST_F(Dates, LettersIntervalsAndCaptions) {
    // Unlike TextToPeriod, this is case-sensitive: D1 gives D but d1 falls to I. Day counts that
    // are multiples of 7 give W, and 0 is one of them.
    const std::pair<const char*, char> letters[] = {{"M5", 'I'}, {"H1", 'I'}, {"D1", 'D'}, {"D", 'D'},  {"D7", 'W'},
                                                    {"D14", 'W'}, {"D0", 'W'}, {"N1", 'M'}, {"Y1", 'M'}, {"d1", 'I'},
                                                    {"300", 'I'}};
    for (auto [text, letter] : letters) EXPECT_EQ(PeriodLetter(text), letter) << text;
    // The interval divides the minutes evenly: 45 gives 15, 12 gives 6, and 7 is left with 1. Zero
    // divides by everything and gets 60.
    const std::pair<const char*, int> intervals[] = {{"M45", 15}, {"M7", 1}, {"M0", 60}, {"H4", 60},
                                                     {"D1", 1},   {"M30", 30}, {"M12", 6}, {"M", 1}};
    for (auto [text, interval] : intervals) EXPECT_EQ(PeriodInterval(text), interval) << text;
    EXPECT_THROW(PeriodLetter(""), std::out_of_range);
    EXPECT_THROW(PeriodInterval(""), std::out_of_range);
    EXPECT_EQ(MinuteInterval(0), 60);
    EXPECT_EQ(MinuteInterval(45), 15);
    EXPECT_EQ(MinuteInterval(7), 1);

    // A text without a number or with an unknown letter comes back unchanged, and an empty one
    // stays empty, where PeriodLetter and PeriodInterval throw.
    const std::pair<const char*, const char*> captions[] = {{"M", "M"},
                                                            {"Z9", "Z9"},
                                                            {"D5", "5 day(s) period."},
                                                            {"N1", "1 month(s) period."},
                                                            {"h2", "2 hour(s) period."},
                                                            {"M15", "15 minute(s) period."},
                                                            {"Y1", "1 year(s) period."},
                                                            {"", ""}};
    for (auto [text, caption] : captions) EXPECT_EQ(PeriodCaption(text), caption) << text;
}

TEST_F(Dates, ParsesInTheUserSettings) {
    const fw::FormatSettings saved = fw::user_format_settings();
    fw::FormatSettings german = saved;
    german.date_separator = '.';
    // The day comes first in this format, so 04.03.2005 must be read as 4 March and not 3 April.
    german.short_date_format = "dd.mm.yyyy";
    fw::set_user_format_settings(german);
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"", Epoch1970},
        {"04.03.2005", fw::EncodeDate(2005, 3, 4)},
        {"04.03.2005 13:45", fw::EncodeDate(2005, 3, 4) + fw::EncodeTime(13, 45, 0)},
        {"13:45", fw::EncodeTime(13, 45, 0)},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseDateTimeText(c.text), c.value) << c.text;
    EXPECT_TRUE(boxes.shown.empty());
    // A failed parse gives 0.0 and one box, whereas the empty text above gave Epoch1970 in
    // silence.
    EXPECT_EQ(ParseDateTimeText("not a date"), 0.0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "'not a date' is not valid date/time.");
    fw::set_user_format_settings(saved);

    ShowInfo("done");
    EXPECT_EQ(boxes.shown.back().caption, "Information");
    EXPECT_EQ(boxes.shown.back().icon, fw::MessageIcon::Information);
}

// Central European rules: daylight from the last Sunday of March, standard from the last
// Sunday of October.
class FixedZone final : public TimeZoneSource {
public:
    TimeZoneInfo info;
    ZoneAnswer answer = ZoneAnswer::Standard;
    // Seconds to add to local standard time to reach UTC, so a zone one hour ahead has -3600.
    int32_t offset = -3600;
    int queries = 0;
    ZoneAnswer query(TimeZoneInfo& out) override {
        // Counted so that a test can tell a cached answer from a fresh one.
        ++queries;
        out = info;
        return answer;
    }
    int32_t standard_offset_seconds() override { return offset; }
};

FixedZone central_europe() {
    FixedZone zone;
    zone.info.bias = -60;
    zone.info.daylight_bias = -60;
    // With year 0 the rule is relative: month 3, weekday 0 for Sunday, and 5 for the last such day
    // of the month.
    zone.info.daylight_date = TimeZoneRule{0, 3, 0, 5, 2, 0, 0, 0};
    zone.info.standard_date = TimeZoneRule{0, 10, 0, 5, 3, 0, 0, 0};
    return zone;
}

TEST_F(Dates, DaylightBiasUnderAnExplicitZone) {
    FixedZone zone = central_europe();
    // The source is held by pointer to a local, so another must be set before this one goes out of
    // scope.
    TimeZoneSource* before = set_time_zone_source(&zone);

    // The rule's hour of 2 does not show in the result, which is the midnight of the transition
    // day.
    EXPECT_EQ(DaylightTransitionDate(zone.info.daylight_date, fw::EncodeDate(2005, 6, 1)), fw::EncodeDate(2005, 3, 27));
    EXPECT_EQ(DaylightTransitionDate(zone.info.standard_date, fw::EncodeDate(2005, 6, 1)), fw::EncodeDate(2005, 10, 30));
    // A count below 5 picks that Sunday of the month: the first in November 2007 is the 4th, the
    // second in March is the 11th.
    EXPECT_EQ(DaylightTransitionDate(TimeZoneRule{0, 11, 0, 1, 2}, fw::EncodeDate(2007, 1, 1)), fw::EncodeDate(2007, 11, 4));
    EXPECT_EQ(DaylightTransitionDate(TimeZoneRule{0, 3, 0, 2, 2}, fw::EncodeDate(2007, 1, 1)), fw::EncodeDate(2007, 3, 11));

    const double second = 1.0 / 86400;
    struct Case {
        DateTime when;
        int bias;
    };
    const Case cases[] = {
        {fw::EncodeDate(2005, 3, 27), 0},            // the start day's midnight: strict
        {fw::EncodeDate(2005, 3, 27) + second, 1},
        {fw::EncodeDate(2005, 7, 1), 1},
        {fw::EncodeDate(2005, 10, 30) - second, 1},
        {fw::EncodeDate(2005, 10, 30), 0},           // the end day from its midnight on
        {fw::EncodeDate(2005, 12, 1), 0},
        {fw::EncodeDate(2006, 3, 26) + 0.5, 1},      // another year: its own transitions
        {fw::EncodeDate(2006, 3, 25) + 0.5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DaylightBiasHours(c.when), c.bias) << fw::DateTimeToStr(c.when, fw::FormatSettings{});
    EXPECT_EQ(zone.queries, 1);  // fetched once

    const DateTime summer = fw::EncodeDate(2005, 7, 1) + 0.5;
    // CET is UTC plus one hour plus the daylight bias, so two hours in July. The tolerance of 1e-9
    // day is about 0.09 milliseconds and absorbs rounding in the fractions of a day.
    EXPECT_NEAR(UtcToCet(summer), summer + 2.0 / 24, 1e-9);
    EXPECT_NEAR(LocalToUtc(summer), summer - 2.0 / 24, 1e-9);
    const DateTime winter = fw::EncodeDate(2005, 1, 10) + 0.5;
    // In January the bias is 0 and just the standard offset of one hour comes off.
    EXPECT_NEAR(LocalToUtc(winter), winter - 1.0 / 24, 1e-9);

    zone.answer = ZoneAnswer::Daylight;
    EXPECT_TRUE(IsDaylightTimeNow());  // asked at every call

    // A zone without daylight saving: no bias, and CET is UTC + 1 hour exactly.
    FixedZone plain;
    plain.answer = ZoneAnswer::Unknown;
    plain.offset = 0;
    // Setting a source must also drop the cached rules, or the summer date below would still get
    // the bias of 1.
    set_time_zone_source(&plain);
    EXPECT_EQ(DaylightBiasHours(summer), 0);
    EXPECT_NEAR(UtcToCet(summer), summer + 1.0 / 24, 1e-9);
    EXPECT_NEAR(LocalToUtc(summer), summer, 1e-9);
    EXPECT_FALSE(IsDaylightTimeNow());

    // Absolute rules (with a year) are taken as they are.
    FixedZone absolute = central_europe();
    // With a year given, 10 is the day of the month, so daylight time begins on 10 April: the 5th
    // has no bias, the 11th has 1.
    absolute.info.daylight_date = TimeZoneRule{2005, 4, 0, 10, 0, 0, 0, 0};
    absolute.info.standard_date = TimeZoneRule{2005, 9, 0, 1, 0, 0, 0, 0};
    set_time_zone_source(&absolute);
    EXPECT_EQ(DaylightBiasHours(fw::EncodeDate(2005, 4, 5)), 0);
    EXPECT_EQ(DaylightBiasHours(fw::EncodeDate(2005, 4, 11)), 1);
    EXPECT_EQ(DaylightBiasHours(fw::EncodeDate(2005, 9, 2)), 0);
    set_time_zone_source(before);
}

}  // namespace
