/*
 * Checks how a tool bar's docking place is read from the registry, written back, fitted to the
 * room in its dock and chosen after a drop. The load and save tests work on in-memory registries
 * of their own, so no stored value passes from one case to the next. The clamp and drop tests pass
 * plain numbers and need no registry. Failures in the tables are labelled with the case's name or
 * numbers.
 */
#include "shell/toolbar_dock.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using shell::ToolbarDock;
using shell::ToolbarPlace;

// Written without a leading backslash, while the refusal in the save test names the same branch
// with one; that test holds only if both spellings reach the same key.
constexpr const char* kKey = "Software\\Kavro\\Dorv 3.0\\TDorvWnd";

TEST(ToolbarDock, AStoredPlaceReadsBackAndWhatCannotBeUsedGivesTheTopDock) {
    struct Case {
        const char* what;
        // Writes raw values instead of calling SaveToolbarPlace, so a case can hold states that
        // saving a place would not produce.
        std::function<void(fw::RegistryKey&)> store;
        ToolbarPlace expected;
    };
    const ToolbarPlace design{};
    const Case cases[] = {
        {"nothing stored", [](fw::RegistryKey&) {}, design},
        {"the bottom dock",
         [](fw::RegistryKey& k) {
             k.WriteString("Toolbar971.DockedTo", "Dock973");
             k.WriteInteger("Toolbar971.DockRow", 1);
             k.WriteInteger("Toolbar971.DockPos", 40);
         },
         {ToolbarDock::Bottom, 1, 40}},
        {"the top dock, numbers missing",
         [](fw::RegistryKey& k) { k.WriteString("Toolbar971.DockedTo", "Dock971"); }, {ToolbarDock::Top, 0, 0}},
        {"the right dock takes no tool bar",
         [](fw::RegistryKey& k) {
             // Row 2 and position 7 are usable by themselves but fall with the dock: the result is
             // the whole default place, not the top dock at row 2.
             k.WriteString("Toolbar971.DockedTo", "Dock972");
             k.WriteInteger("Toolbar971.DockRow", 2);
             k.WriteInteger("Toolbar971.DockPos", 7);
         },
         design},
        {"floating (no dock)", [](fw::RegistryKey& k) { k.WriteString("Toolbar971.DockedTo", ""); }, design},
        {"a name of another case",
         [](fw::RegistryKey& k) { k.WriteString("Toolbar971.DockedTo", "dock973"); }, design},
        {"the dock stored as a number",
         [](fw::RegistryKey& k) {
             // The value exists but has the wrong type for a dock name, so row 1 is dropped along
             // with it.
             k.WriteInteger("Toolbar971.DockedTo", 3);
             k.WriteInteger("Toolbar971.DockRow", 1);
         },
         design},
        {"negative numbers",
         [](fw::RegistryKey& k) {
             k.WriteString("Toolbar971.DockedTo", "Dock973");
             // Read as signed 32-bit numbers these are -1 and the lowest integer. Both become 0,
             // while the dock, which is valid, stays.
             k.WriteInteger("Toolbar971.DockRow", 0xFFFFFFFFu);
             k.WriteInteger("Toolbar971.DockPos", 0x80000000u);
         },
         {ToolbarDock::Bottom, 0, 0}},
        {"numbers stored as texts",
         [](fw::RegistryKey& k) {
             k.WriteString("Toolbar971.DockedTo", "Dock973");
             // Texts are not converted to numbers: "1" and "12" count as missing and give 0, and
             // again the dock stays.
             k.WriteString("Toolbar971.DockRow", "1");
             k.WriteString("Toolbar971.DockPos", "12");
         },
         {ToolbarDock::Bottom, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fw::MemoryRegistry registry;
        auto key = registry.Open(fw::RegistryRoot::CurrentUser, kKey, true);
        c.store(*key);
        EXPECT_EQ(shell::LoadToolbarPlace(registry, kKey), c.expected);
    }
    // Differs from the "nothing stored" case, where the key exists without values: here the key
    // itself was never created.
    fw::MemoryRegistry empty;
    EXPECT_EQ(shell::LoadToolbarPlace(empty, kKey), design) << "no key at all";
}

TEST(ToolbarDock, ASavedPlaceIsTheThreeValuesAndReadsBack) {
    fw::MemoryRegistry registry;
    const ToolbarPlace place{ToolbarDock::Bottom, 2, 15};
    ASSERT_TRUE(shell::SaveToolbarPlace(registry, kKey, place));
    auto key = registry.Open(fw::RegistryRoot::CurrentUser, kKey, false);
    ASSERT_TRUE(key);
    // The raw values are compared before loading, so that a wrong name or type used alike by
    // saving and loading would still be noticed.
    EXPECT_EQ(key->ReadString("Toolbar971.DockedTo"), "Dock973");
    EXPECT_EQ(key->ReadInteger("Toolbar971.DockRow"), 2u);
    EXPECT_EQ(key->ReadInteger("Toolbar971.DockPos"), 15u);
    EXPECT_EQ(shell::LoadToolbarPlace(registry, kKey), place);

    fw::MemoryRegistry refusing;
    refusing.RefuseCreating("\\Software\\Kavro");
    EXPECT_FALSE(shell::SaveToolbarPlace(refusing, kKey, place));
}

TEST(ToolbarDock, APlaceIsClampedToItsDock) {
    struct Case {
        ToolbarPlace stored;
        // The row is kept within 0 to other_rows, and the position within 0 to dock_width -
        // band_width: 600 - 351 = 249, so 500 becomes 249. With a dock of 300 the difference is
        // negative and the position is 0.
        int other_rows, dock_width, band_width;
        ToolbarPlace expected;
    };
    const Case cases[] = {
        {{ToolbarDock::Top, 0, 0}, 0, 372, 351, {ToolbarDock::Top, 0, 0}},
        // Alone in its dock the band has one row to be in.
        {{ToolbarDock::Bottom, 3, 10}, 0, 372, 351, {ToolbarDock::Bottom, 0, 10}},
        {{ToolbarDock::Top, 3, 0}, 2, 600, 351, {ToolbarDock::Top, 2, 0}},
        {{ToolbarDock::Top, 1, 0}, 2, 600, 351, {ToolbarDock::Top, 1, 0}},
        // The band keeps its width inside the dock; a dock narrower than the band starts it at 0.
        {{ToolbarDock::Top, 0, 500}, 0, 600, 351, {ToolbarDock::Top, 0, 249}},
        {{ToolbarDock::Top, 0, 40}, 0, 300, 351, {ToolbarDock::Top, 0, 0}},
        {{ToolbarDock::Top, -2, -5}, 0, 600, 351, {ToolbarDock::Top, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::ClampToolbarPlace(c.stored, c.other_rows, c.dock_width, c.band_width), c.expected)
            << c.stored.row << "," << c.stored.pos;
}

TEST(ToolbarDock, ADroppedBandGoesToTheNearerEdge) {
    struct Case {
        ToolbarDock from;
        // The middle of the height divides the edges: of 300, 149 goes to the top and 151 to the
        // bottom, while exactly 150 leaves the band in its dock. A height of 0 also leaves it
        // there, and drops outside the range, such as -40 or 5000, go to the edge they lie beyond.
        int drop_y, height;
        ToolbarDock expected;
    };
    const Case cases[] = {
        {ToolbarDock::Top, 10, 300, ToolbarDock::Top},        {ToolbarDock::Top, 149, 300, ToolbarDock::Top},
        {ToolbarDock::Top, 151, 300, ToolbarDock::Bottom},    {ToolbarDock::Top, 290, 300, ToolbarDock::Bottom},
        {ToolbarDock::Bottom, 20, 300, ToolbarDock::Top},     {ToolbarDock::Bottom, 150, 300, ToolbarDock::Bottom},
        {ToolbarDock::Top, 150, 300, ToolbarDock::Top},       {ToolbarDock::Top, 5000, 300, ToolbarDock::Bottom},
        {ToolbarDock::Bottom, -40, 300, ToolbarDock::Top},    {ToolbarDock::Bottom, 10, 0, ToolbarDock::Bottom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::DockForDrop(c.from, c.drop_y, c.height), c.expected) << c.drop_y << " of " << c.height;
}

}  // namespace
