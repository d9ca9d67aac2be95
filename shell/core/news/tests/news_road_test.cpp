// News from the test server on loopback into the archive, and bodies on request.
#include <gtest/gtest.h>

#include <chrono>

#include "../../../../components/tests/server_session.h"
#include "fw/registry.h"
#include "fw/testing/temp_folder.h"
#include "shell/data_modules.h"
#include "shell/news_link.h"
#include "zyrtest/news.h"

namespace {

using namespace std::chrono_literals;

// Joins the real link and desk to a model server: rows come over the connection into TrDm's tables
// and from there into the archive.
class NewsRoadTest : public sessiontest::ModelSession {
protected:
    void SetUp() override {
        ModelSession::SetUp();
        fw::set_registry(&registry);
        std::string error;
        ASSERT_TRUE(zyrtest::parse_news("7|2026-12-16 09:30|EUR|Rates rise|The body of seven\n"
                                        "8|2026-12-16 09:31:05|USD|Dollar|Eight\\nlines\n"
                                        "9|2026-12-16 09:32|GBP|Pound|\n",
                                        &items, &error))
            << error;
        // The model gets its news before the client connects, so the first login already finds all
        // three items.
        zyrtest::add_news_table(model, items);
        ASSERT_TRUE(Connect("Software\\DorvTests\\News"));
        sck->SetClasses({"News"});
        sck->AutoRequestItems = true;
        options.Set(shell::option::EnableNews, true);
        rdm = std::make_unique<shell::TrDm>(sck.get());
        link = std::make_unique<shell::news::SckNewsServer>(*sck, *rdm);
        desk = std::make_unique<shell::news::NewsDesk>(options, *link, filter);
        desk->OpenArchive((folder.path() / "").string(), nullptr);
        // The desk is built on the link and the link needs the desk, so the second half of the
        // pair is tied here, once both exist.
        link->Bind(*desk);
    }
    void TearDown() override {
        // Logging out comes first; then the objects go in reverse order, as the desk refers to the
        // link and the link to rdm and sck.
        sck->Logout(false, true, true, true);
        desk.reset();
        link.reset();
        rdm.reset();
        ModelSession::TearDown();
        // Last, because the registry is a member of this fixture and must not stay set beyond it.
        fw::set_registry(nullptr);
    }
    bool Archived(std::size_t n) {
        // Rows are handled while the queue is pumped. The count must match exactly within ten
        // seconds.
        return queue.pump_until([&] { return desk->Archive()->RecordCount() == n; }, 10s);
    }
    std::string Body(std::int64_t id) { return desk->Archive()->Find(id)->body; }

    fw::MemoryRegistry registry;
    fw::testing::TempFolder folder;
    std::vector<zyrtest::NewsItem> items;
    shell::Options options;
    std::string filter;
    std::unique_ptr<shell::TrDm> rdm;
    std::unique_ptr<shell::news::SckNewsServer> link;
    std::unique_ptr<shell::news::NewsDesk> desk;
};

TEST_F(NewsRoadTest, NewsAreArchivedAndABodyIsFetchedOnRequest) {
    sck->Login(false);
    ASSERT_TRUE(Archived(3));
    const std::optional<shell::news::NewsRow> seven = desk->Archive()->Find(7);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->head, "Rates rise");
    EXPECT_EQ(seven->main_key, "EUR");
    EXPECT_EQ(seven->date, "2026-12-16 09:30:00");
    // The length of "The body of seven" comes with the row, though the body itself is still empty.
    EXPECT_EQ(seven->body_length, 17);
    EXPECT_EQ(seven->body, "");
    EXPECT_EQ(desk->View().RecordCount(), 3);

    ASSERT_TRUE(desk->View().Locate("ID", {fw::FieldValue(std::int64_t(8))}));
    desk->RequestBody();
    // Read before the queue is pumped again, so the placeholder is still there.
    EXPECT_EQ(Body(8), "<EMPTY>");
    // The escaped line break of the news text arrives as CR LF.
    ASSERT_TRUE(queue.pump_until([&] { return Body(8) == "Eight\r\nlines"; }, 10s)) << Body(8);
    EXPECT_EQ(Body(7), "");
}

TEST_F(NewsRoadTest, BodiesComeWithTheRowsWhenThePolicySaysSo) {
    // Set before the login, since the policy counts when a row arrives; no RequestBody call is
    // needed then.
    options.Set(shell::option::ShowNewsBody, std::int64_t(2));
    sck->Login(false);
    ASSERT_TRUE(Archived(3));
    ASSERT_TRUE(queue.pump_until([&] { return Body(7) == "The body of seven" && Body(8) == "Eight\r\nlines"; }, 10s));
    // An empty answer leaves the placeholder: the body counts as not received.
    EXPECT_EQ(Body(9), "< EMPTY >");
}

}  // namespace
