/*
 * Checks how the groups tool window is stored, sized and docked. The state tests write raw values
 * into an in-memory registry, or read them back after a save, so they pin the value names as well
 * as the results. The last two tests are plain arithmetic on widths and rectangles, with cases
 * placed on both sides of each limit.
 */
#include "shell/groups_tool_window.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using shell::news::DockForDrop;
using shell::news::GroupsDock;
using shell::news::GroupsToolState;
using shell::news::ScreenRect;

constexpr const char* kKey = "Software\\Kavro\\Dorv 3.0\\TFrmNews";

TEST(GroupsToolWindow, AStoredStateReadsBackAndWhatCannotBeUsedGivesTheDesignState) {
    struct Case {
        const char* what;
        // Fills the freshly made key with raw values before the state is loaded from it.
        std::function<void(fw::RegistryKey&)> store;
        GroupsToolState expected;
    };
    const GroupsToolState design{};
    // A value that cannot be used falls back by itself: with the mark alone stored, the width is
    // still 150. The negative width 0xFFFFFF00 is -256 when read as a signed 32-bit number.
    const Case cases[] = {
        {"nothing stored", [](fw::RegistryKey&) {}, design},
        {"all three",
         [](fw::RegistryKey& k) {
             k.WriteInteger("ToolWindowTree.Width", 220);
             k.WriteInteger("ToolWindowTree.Visible", 0);
             k.WriteInteger("ItmGroups.Checked", 0);
         },
         {220, false}},
        {"the mark alone", [](fw::RegistryKey& k) { k.WriteInteger("ItmGroups.Checked", 0); }, {150, false}},
        {"the visibility wins over the mark",
         [](fw::RegistryKey& k) {
             k.WriteInteger("ToolWindowTree.Visible", 1);
             k.WriteInteger("ItmGroups.Checked", 0);
         },
         {150, true}},
        {"a visibility that is no boolean falls back to the mark",
         [](fw::RegistryKey& k) {
             // 2 is neither 0 nor 1, so the mark decides, and its 0 hides the window.
             k.WriteInteger("ToolWindowTree.Visible", 2);
             k.WriteInteger("ItmGroups.Checked", 0);
         },
         {150, false}},
        {"texts in place of numbers",
         [](fw::RegistryKey& k) {
             // Values of the wrong type count as not stored, even though "200" and "0" would read
             // as numbers.
             k.WriteString("ToolWindowTree.Width", "200");
             k.WriteString("ToolWindowTree.Visible", "0");
             k.WriteString("ItmGroups.Checked", "False");
         },
         design},
        {"a width of 0", [](fw::RegistryKey& k) { k.WriteInteger("ToolWindowTree.Width", 0); }, design},
        {"a negative width", [](fw::RegistryKey& k) { k.WriteInteger("ToolWindowTree.Width", 0xFFFFFF00u); }, design},
    };
    for (const Case& c : cases) {
        // A new registry for each case keeps the values of one case out of the next.
        fw::MemoryRegistry registry;
        c.store(*registry.Open(fw::RegistryRoot::CurrentUser, kKey, true));
        EXPECT_EQ(shell::news::LoadGroupsToolState(registry, kKey), c.expected) << c.what;
    }
}

TEST(GroupsToolWindow, SavingWritesTheWidthAndTheVisibilityTwice) {
    fw::MemoryRegistry registry;
    ASSERT_TRUE(shell::news::SaveGroupsToolState(registry, kKey, {180, false}));
    auto values = registry.Open(fw::RegistryRoot::CurrentUser, kKey, false);
    EXPECT_EQ(values->ReadInteger("ToolWindowTree.Width"), 180u);
    EXPECT_EQ(values->ReadInteger("ToolWindowTree.Visible"), 0u);
    // The mark repeats the visibility, so a reader of either value gets the same answer.
    EXPECT_EQ(values->ReadInteger("ItmGroups.Checked"), 0u);
    EXPECT_EQ(shell::news::LoadGroupsToolState(registry, kKey), (GroupsToolState{180, false}));
    // Another key is used because kKey already exists by now, and the refusal concerns creating a
    // key.
    registry.RefuseCreating("\\Software\\Kavro\\Dorv 3.0\\Other");
    EXPECT_FALSE(shell::news::SaveGroupsToolState(registry, "Software\\Kavro\\Dorv 3.0\\Other", {}));
}

TEST(GroupsToolWindow, ADockedWidthKeepsRoomBesideIt) {
    EXPECT_EQ(shell::news::ClampGroupsWidth(150, 640), 150);
    EXPECT_EQ(shell::news::ClampGroupsWidth(10, 640), 40);
    // The width may go from 40 up to the window's width less 120, here 640 - 120 = 520.
    EXPECT_EQ(shell::news::ClampGroupsWidth(600, 640), 520);
    EXPECT_EQ(shell::news::ClampGroupsWidth(2000000000, 640), 520);
    // A window too narrow for both keeps the tool window's least width.
    EXPECT_EQ(shell::news::ClampGroupsWidth(150, 100), 40);
    // The upper limit would be -120 here, so the least width has to win over it.
    EXPECT_EQ(shell::news::ClampGroupsWidth(150, 0), 40);
}

TEST(GroupsToolWindow, ADropDocksNearAnEdgeAndFloatsElsewhere) {
    // Left, top, right and bottom: the window spans 100 to 740 across and 200 to 640 down.
    const ScreenRect client{100, 200, 740, 640};
    struct Case {
        const char* what;
        ScreenRect dragged;
        // No value means that the window floats where it was dropped.
        std::optional<GroupsDock> expected;
    };
    // With a margin of 24, a left side at 124 still docks and one at 125 floats. The rectangles
    // must also overlap vertically: a bottom of 200 only touches the window and floats, while 201
    // docks. When both sides are within the margin the smaller distance wins: 98 to 730 is 2 from
    // the left and 10 from the right, and 90 to 739 is 10 from the left and 1 from the right.
    const Case cases[] = {
        {"on the left edge", {100, 200, 250, 640}, GroupsDock::Left},
        {"just inside the margin", {124, 300, 274, 500}, GroupsDock::Left},
        {"just outside the margin", {125, 300, 275, 500}, std::nullopt},
        {"hanging off to the left", {80, 300, 230, 500}, GroupsDock::Left},
        {"on the right edge", {590, 200, 740, 640}, GroupsDock::Right},
        {"hanging off to the right", {600, 300, 760, 500}, GroupsDock::Right},
        {"in the middle", {300, 300, 450, 500}, std::nullopt},
        {"above the window", {100, 0, 250, 200}, std::nullopt},
        {"below the window", {100, 640, 250, 800}, std::nullopt},
        {"overlapping the top", {100, 100, 250, 201}, GroupsDock::Left},
        {"as wide as the window: the nearer edge", {98, 300, 730, 500}, GroupsDock::Left},
        {"as wide as the window, nearer the right", {90, 300, 739, 500}, GroupsDock::Right},
        {"far off the screen", {-2000000000, 300, 2000000000, 500}, std::nullopt},
    };
    // The last case is 4000000000 wide, more than a 32-bit int can hold, so the distances must not
    // be worked out through such a width.
    for (const Case& c : cases) EXPECT_EQ(DockForDrop(c.dragged, client, 24), c.expected) << c.what;
}

}  // namespace
