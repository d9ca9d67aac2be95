/*
 * Checks how the news window's body height, word wrap and title column widths are kept in the
 * registry and brought into a usable range. Loading falls back to the design state for what is
 * missing or unusable, and saving writes values that load as the same state. Fitting the body
 * height to the window is a separate step that works on plain numbers.
 */
#include "shell/news_panes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using shell::news::NewsPanesState;
using shell::news::TitlesWidths;

constexpr const char* kKey = "Software\\Kavro\\Dorv 3.0\\TFrmNews";

TEST(NewsPanes, AStoredStateReadsBackAndWhatCannotBeUsedGivesTheDesignState) {
    struct Case {
        const char* what;
        std::function<void(fw::RegistryKey&)> store;
        NewsPanesState expected;
    };
    // The design state has a body height of 176 and the wrap off; cases that name fewer members
    // leave the rest at these defaults.
    const NewsPanesState design{};
    const TitlesWidths widths{120, 300, 80, 40};
    // The negative height is stored as 0xFFFFFFF0, which is -16 read as a signed 32-bit number.
    const Case cases[] = {
        {"nothing stored", [](fw::RegistryKey&) {}, design},
        {"all four",
         [](fw::RegistryKey& k) {
             k.WriteInteger("PnlBody.Height", 90);
             k.WriteInteger("ItpWordWrap.Checked", 1);
             k.WriteInteger("EdtBody.WordWrap", 1);
             k.WriteString("GrdTitles.Widths", "120,300,80,40");
         },
         {90, true, widths}},
        {"the body's wrap alone", [](fw::RegistryKey& k) { k.WriteInteger("EdtBody.WordWrap", 1); }, {176, true}},
        {"the mark wins over the body's wrap",
         [](fw::RegistryKey& k) {
             // 0 is a valid mark, so the wrap stays off although the other value says 1.
             k.WriteInteger("ItpWordWrap.Checked", 0);
             k.WriteInteger("EdtBody.WordWrap", 1);
         },
         design},
        {"a mark that is no boolean falls back to the body's wrap",
         [](fw::RegistryKey& k) {
             k.WriteInteger("ItpWordWrap.Checked", 7);
             k.WriteInteger("EdtBody.WordWrap", 1);
         },
         {176, true}},
        {"texts in place of numbers, a number in place of the widths",
         [](fw::RegistryKey& k) {
             // The kind of value counts, not just its content: the text "90" gives 176, not 90.
             k.WriteString("PnlBody.Height", "90");
             k.WriteString("ItpWordWrap.Checked", "True");
             k.WriteInteger("GrdTitles.Widths", 100);
         },
         design},
        {"a height of 0", [](fw::RegistryKey& k) { k.WriteInteger("PnlBody.Height", 0); }, design},
        {"a negative height", [](fw::RegistryKey& k) { k.WriteInteger("PnlBody.Height", 0xFFFFFFF0u); }, design},
    };
    for (const Case& c : cases) {
        // A fresh registry for each case, so no value carries over; the key does not exist yet and
        // Open has to create it.
        fw::MemoryRegistry registry;
        c.store(*registry.Open(fw::RegistryRoot::CurrentUser, kKey, true));
        EXPECT_EQ(shell::news::LoadNewsPanesState(registry, kKey), c.expected) << c.what;
    }
}

// Widths are fitted into 8 to 4000: 3 becomes 8, 4001 becomes 4000, and a number too long for an
// integer also ends at 4000. The text must be exactly four runs of digits with single commas
// between them; a sign, a blank or a trailing comma refuses it whole.
TEST(NewsPanes, WidthsTextsThatCannotBeUsedAreRefusedAndOthersFitted) {
    struct Case {
        const char* text;
        std::optional<TitlesWidths> expected;
    };
    const Case cases[] = {
        {"100,250,100,50", TitlesWidths{100, 250, 100, 50}},
        {"0,3,4000,4001", TitlesWidths{8, 8, 4000, 4000}},
        {"1,99999999999999999999999,2,3", TitlesWidths{8, 4000, 8, 8}},
        {"", std::nullopt},
        {"100,250,100", std::nullopt},
        {"100,250,100,50,60", std::nullopt},
        {"100,250,100,50,", std::nullopt},
        {"100,,100,50", std::nullopt},
        {"100,-250,100,50", std::nullopt},
        {"100, 250,100,50", std::nullopt},
        {"100,250,100,50x", std::nullopt},
        {"+100,250,100,50", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::news::ReadTitlesWidthsText(c.text), c.expected) << c.text;
}

TEST(NewsPanes, SavingWritesEveryValueAndReadsBack) {
    fw::MemoryRegistry registry;
    const NewsPanesState state{120, true, {90, 200, 70, 60}};
    ASSERT_TRUE(shell::news::SaveNewsPanesState(registry, kKey, state));
    auto values = registry.Open(fw::RegistryRoot::CurrentUser, kKey, false);
    EXPECT_EQ(values->ReadInteger("PnlBody.Height"), 120u);
    EXPECT_EQ(values->ReadInteger("ItpWordWrap.Checked"), 1u);
    // The one wrap flag is written under both names, so loading agrees whichever of them it uses.
    EXPECT_EQ(values->ReadInteger("EdtBody.WordWrap"), 1u);
    EXPECT_EQ(values->ReadString("GrdTitles.Widths"), "90,200,70,60");
    EXPECT_EQ(shell::news::LoadNewsPanesState(registry, kKey), state);
    registry.RefuseCreating("\\Software\\Kavro\\Dorv 3.0\\Other");
    // A key that cannot be created makes saving return false.
    EXPECT_FALSE(shell::news::SaveNewsPanesState(registry, "Software\\Kavro\\Dorv 3.0\\Other", state));
}

TEST(NewsPanes, TheBodyHeightKeepsRoomForTheTitles) {
    EXPECT_EQ(shell::news::ClampBodyHeight(176, 440, 4), 176);
    EXPECT_EQ(shell::news::ClampBodyHeight(5, 440, 4), 30);
    // The most is 440 less 4 less 60, so 60 stay for the titles; the least is 30.
    EXPECT_EQ(shell::news::ClampBodyHeight(400, 440, 4), 376);
    EXPECT_EQ(shell::news::ClampBodyHeight(2000000000, 440, 4), 376);
    // A window too low for both keeps the body's least height.
    EXPECT_EQ(shell::news::ClampBodyHeight(176, 50, 4), 30);
    // Here the most would be negative, and the least wins.
    EXPECT_EQ(shell::news::ClampBodyHeight(176, 0, 4), 30);
}

}  // namespace
