#include "shell/folder_roads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::FolderRoad;
using shell::FolderRoads;

// One road at a time: while one holds the folders every other is refused, naming the
// holder; a folder command is the one road taken inside another (the options dialog), and
// gives the folders back to it.
TEST(FolderRoads, OneRoadAtATime) {
    const std::vector<FolderRoad> roads = {FolderRoad::Pass, FolderRoad::FastDownload, FolderRoad::SecondSource,
                                           FolderRoad::OptionsDialog, FolderRoad::OptionsCommand};
    for (const FolderRoad holder : roads) {
        for (const FolderRoad other : roads) {
            SCOPED_TRACE(std::string(FolderRoads::NameOf(holder)) + " / " + FolderRoads::NameOf(other));
            FolderRoads owner;
            ASSERT_TRUE(owner.Take(holder));
            const bool nested = holder == FolderRoad::OptionsDialog && other == FolderRoad::OptionsCommand;
            const bool allowed = other == holder || nested;
            EXPECT_EQ(owner.Take(other), allowed);
            if (!allowed)
                EXPECT_EQ(owner.Refusal(other),
                          std::string("The MetaStock folders are in use by ") + FolderRoads::NameOf(holder) + ".");
            if (nested) {
                owner.Give(FolderRoad::OptionsCommand);
                EXPECT_TRUE(owner.Holds(FolderRoad::OptionsDialog));
            }
            owner.Give(allowed ? holder : other);  // a road not holding gives nothing
            EXPECT_EQ(owner.Holder(), allowed ? FolderRoad::None : holder);
        }
    }
}

// A road that waits is taken up once the folders are given, once however often it asked;
// after the close nothing is taken up and every road is refused.
TEST(FolderRoads, WaitingRoadsResumeWhenGivenAndNothingStartsAfterTheClose) {
    FolderRoads owner;
    int changes = 0;
    owner.SetChanged([&] { ++changes; });
    int resumed = 0;
    ASSERT_TRUE(owner.Take(FolderRoad::Pass));
    owner.WhenFree(FolderRoad::SecondSource, [&] { ++resumed; });
    owner.WhenFree(FolderRoad::SecondSource, [&] { ++resumed; });
    EXPECT_EQ(resumed, 0);
    owner.QuestionOpened(FolderRoad::Pass);
    EXPECT_TRUE(owner.Asking());
    owner.QuestionAnswered(FolderRoad::Pass);
    EXPECT_FALSE(owner.Asking());
    owner.Give(FolderRoad::Pass);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(changes, 4);  // taken, asked, answered, given

    ASSERT_TRUE(owner.Take(FolderRoad::Pass));
    owner.WhenFree(FolderRoad::SecondSource, [&] { ++resumed; });
    owner.Close();
    owner.Give(FolderRoad::Pass);
    EXPECT_EQ(resumed, 1);
    for (const FolderRoad road : {FolderRoad::Pass, FolderRoad::FastDownload, FolderRoad::SecondSource,
                                  FolderRoad::OptionsDialog}) {
        EXPECT_FALSE(owner.Take(road));
        EXPECT_EQ(owner.Refusal(road), "The program is closing.");
    }
}

}  // namespace
