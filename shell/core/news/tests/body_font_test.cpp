/*
 * Checks the text form of the body font, which is face, size, style letters and character set
 * joined by commas, and its storage in the registry. The first two tests cover the text alone:
 * good fonts survive a round trip and damaged texts give no font. The last one goes through an
 * in-memory registry, where a missing or unusable value must load as the default font.
 */
#include "shell/body_font.h"

#include <gtest/gtest.h>

namespace {

using shell::news::BodyFont;

constexpr const char* kKey = "Software\\Kavro\\Dorv 3.0\\TFrmNews";

TEST(BodyFont, TheTextFormReadsBackWhole) {
    // The sizes 1 and 1638 are the two limits. The face with a comma in it shows that the reader
    // cannot simply cut the text at the first comma.
    const BodyFont fonts[] = {
        {},
        {"Lucida Console", 12, true, true, 0},
        {"Tahoma", 1, false, true, 255},
        {"Face, with commas", 1638, true, false, 204},
        {"\xD0\x9A\xD1\x83\xD1\x80\xD1\x8C\xD0\xB5\xD1\x80", 9, false, false, 204},  // Cyrillic
    };
    for (const BodyFont& font : fonts) {
        const std::string text = shell::news::BodyFontText(font);
        EXPECT_EQ(shell::news::ReadBodyFontText(text), font) << text;
    }
    // Literal texts pin the stored form itself; a round trip would still pass if writer and reader
    // changed together.
    EXPECT_EQ(shell::news::BodyFontText({}), "Courier New,10,,1");
    EXPECT_EQ(shell::news::BodyFontText({"Arial", 8, true, true, 0}), "Arial,8,BI,0");
}

TEST(BodyFont, DamagedTextsAreRefused) {
    const char* damaged[] = {
        "",
        "Courier New",
        "Courier New,10,,",
        ",10,,1",                                   // no face
        "Courier New,0,,1",                         // sizes 1 to 1638
        "Courier New,1639,,1",
        "Courier New,-5,,1",
        "Courier New,+5,,1",
        "Courier New, 10,,1",
        "Courier New,10.5,,1",
        "Courier New,99999999999999999999,,1",
        "Courier New,10,,256",                      // character sets 0 to 255
        "Courier New,10,,x",
        "Courier New,10,IB,1",                      // B before I
        "Courier New,10,U,1",
        "Courier New,10,b,1",
        "Courier\tNew,10,,1",                       // control characters
        "0123456789012345678901234567890123,10,,1",  // 34 units: more than a face can hold
    };
    for (const char* text : damaged) EXPECT_EQ(shell::news::ReadBodyFontText(text), std::nullopt) << text;
    // 31 units fit; a character outside the basic plane takes two.
    EXPECT_TRUE(shell::news::ReadBodyFontText("0123456789012345678901234567890,10,,1"));
    // Thirty digits and one character of two units make 32, one more than fits.
    EXPECT_FALSE(shell::news::ReadBodyFontText("012345678901234567890123456789\xF0\x9F\x98\x80,10,,1"));
}

TEST(BodyFont, AStoredFontIsLoadedAndADamagedOneGivesCourierNew) {
    fw::MemoryRegistry registry;
    EXPECT_EQ(shell::news::LoadBodyFont(registry, kKey), BodyFont{});
    const BodyFont chosen{"Lucida Console", 14, true, false, 0};
    // A failed save ends the test here, before the lines below use the opened key without checking
    // it.
    ASSERT_TRUE(shell::news::SaveBodyFont(registry, kKey, chosen));
    EXPECT_EQ(*registry.Open(fw::RegistryRoot::CurrentUser, kKey, false)->ReadString("EdtBody.Font"),
              "Lucida Console,14,B,0");
    EXPECT_EQ(shell::news::LoadBodyFont(registry, kKey), chosen);

    // A size of 0 is out of range, and one bad field drops the whole font: the good face "Lucida
    // Console" is not kept either.
    registry.Open(fw::RegistryRoot::CurrentUser, kKey, false)->WriteString("EdtBody.Font", "Lucida Console,0,B,0");
    EXPECT_EQ(shell::news::LoadBodyFont(registry, kKey).face, "Courier New");
    // Here the value exists but is a number, which must count as no stored text.
    registry.Open(fw::RegistryRoot::CurrentUser, kKey, false)->WriteInteger("EdtBody.Font", 12);
    EXPECT_EQ(shell::news::LoadBodyFont(registry, kKey), BodyFont{});

    registry.RefuseCreating("\\Software\\Kavro\\Dorv 3.0\\TFrmNews");
    // With the key gone, saving has to create it again, and the registry now refuses that.
    registry.DeleteKey(fw::RegistryRoot::CurrentUser, kKey);
    EXPECT_FALSE(shell::news::SaveBodyFont(registry, kKey, chosen));
}

}  // namespace
