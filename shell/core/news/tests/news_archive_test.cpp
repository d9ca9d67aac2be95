/*
 * Checks the news archive on real files in temporary folders, and the numbering of news groups in
 * an in-memory registry. The archive tests follow its life: adding rows and bodies, dropping old
 * rows, and starting afresh when the files are damaged. Several of them open the same folder
 * twice, since what counts is the state of the files and not what one object remembers. The groups
 * test swaps the global registry for its own and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fw/registry.h"
#include "fw/testing/temp_folder.h"
#include "shell/news_archive.h"
#include "shell/news_groups.h"

namespace {

namespace fs = std::filesystem;
using shell::news::NewsArchive;
using shell::news::NewsRow;

// Joining an empty name to the path leaves a separator at its end.
std::string folder_text(const fw::testing::TempFolder& folder) { return (folder.path() / "").string(); }

// Only the id, the date and the title differ between rows; the other fields are fixed because no
// test here depends on them.
NewsRow row(std::int64_t id, std::string date, std::string head = "title") {
    NewsRow r;
    r.id = id;
    r.date = std::move(date);
    r.main_key = "EUR";
    r.head = std::move(head);
    r.body_length = 10;
    return r;
}

std::vector<std::int64_t> ids(NewsArchive& archive) {
    std::vector<std::int64_t> out;
    for (const NewsRow& r : archive.Rows()) out.push_back(r.id);
    return out;
}

TEST(NewsArchive, OneRowPerIdAndBodiesWithTheirStates) {
    fw::testing::TempFolder folder;
    auto archive = NewsArchive::Open(folder_text(folder), nullptr);
    EXPECT_TRUE(fs::exists(folder.file("news.dbf")));
    EXPECT_TRUE(archive->Add(row(5, "2026-12-16 10:00:00", "first")));
    // A second row with a known id is refused and changes nothing, so the title stays "first".
    EXPECT_FALSE(archive->Add(row(5, "2026-12-16 11:00:00", "changed on the server")));
    EXPECT_EQ(archive->RecordCount(), 1u);
    EXPECT_EQ(archive->Find(5)->head, "first");

    EXPECT_TRUE(archive->SetBody(5, shell::news::kRequested));
    // Having asked for a body is not the same as having it: the placeholder is stored like a body
    // but must not count as one.
    EXPECT_FALSE(shell::news::BodyReceived(archive->Find(5)->body));
    EXPECT_EQ(archive->Find(5)->body, "<EMPTY>");  // the file keeps the placeholder as it is
    EXPECT_TRUE(archive->SetBody(5, "the body"));
    EXPECT_EQ(archive->Find(5)->body, "the body");
    // No row has the id 6, so there is nothing to attach the body to.
    EXPECT_FALSE(archive->SetBody(6, "nobody's"));
    for (const char* placeholder : {"", "< EMPTY >", "<EMPTY>", "<unavailable>"})
        EXPECT_FALSE(shell::news::BodyReceived(placeholder)) << placeholder;
    // The placeholders are matched whole; without the closing bracket the text is an ordinary
    // body.
    EXPECT_TRUE(shell::news::BodyReceived("<EMPTY"));

    // Another program's rows count too.
    auto other = NewsArchive::Open(folder_text(folder), nullptr);
    EXPECT_TRUE(other->Add(row(7, "2026-12-16 12:00:00")));
    // The first object has to notice a row written through the second one, so the check for a
    // known id cannot rest on what was read at opening.
    EXPECT_FALSE(archive->Add(row(7, "2026-12-16 12:00:00")));
    EXPECT_EQ(ids(*archive), (std::vector<std::int64_t>{5, 7}));
}

TEST(NewsArchive, CompactionKeepsTheLastDaysAndPacks) {
    const fw::DateTime today = fw::EncodeDate(2026, 12, 16);
    // These two stamps lie on either side of the limit for two days: the 15th at 00:00 stays and
    // the 14th at 23:59 goes.
    const fw::DateTime yesterday_midnight = today - 1, day_before_2359 = today - 2 + fw::EncodeTime(23, 59, 0);
    fw::FormatSettings locale;
    locale.short_date_format = "dd.mm.yyyy";
    locale.date_separator = '.';
    struct Case {
        const char* name;
        // Today counts as the first day, so rows from midnight of today - news_days + 1 stay. With
        // 1 that is the 16th at 00:00; with 0 it is tomorrow's midnight, which drops today + 0.99
        // and keeps today + 1.
        int news_days;
        std::vector<NewsRow> rows;
        std::vector<std::int64_t> kept;
    } cases[] = {
        {"two days", 2,
         {row(1, shell::news::ArchiveDateText(yesterday_midnight)), row(2, shell::news::ArchiveDateText(day_before_2359)),
          row(3, shell::news::ArchiveDateText(today + 0.5))},
         {1, 3}},
        {"none kept", 0,
         {row(1, shell::news::ArchiveDateText(today + 0.99)), row(2, shell::news::ArchiveDateText(today + 1))},
         {2}},
        {"empty table", 2, {}, {}},
        // An earlier version's locale form reads; a stamp that reads as no date is kept.
        {"old and unreadable stamps", 1,
         {row(1, "15.12.2026 10:00:00"), row(2, "16.12.2026 10:00:00"), row(3, "no date"), row(4, "")},
         {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fw::testing::TempFolder folder;
        auto archive = NewsArchive::Open(folder_text(folder), nullptr);
        for (const NewsRow& r : c.rows) archive->Add(r);
        // A long body gives the packing some memo text to deal with, on a row that stays in the
        // first case and goes in others. The result is ignored because the empty table has no row
        // 1.
        archive->SetBody(1, std::string(2000, 'b'));
        std::vector<int> progress;
        const NewsArchive::CompactResult result =
            archive->Compact(today, c.news_days, locale, [&](int percent) { progress.push_back(percent); });
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(ids(*archive), c.kept);
        EXPECT_EQ(archive->RecordCount(), c.kept.size());  // packed: the deleted rows are gone
        EXPECT_TRUE(archive->Exclusive());
        ASSERT_FALSE(progress.empty());
        // The progress must end at 100 even for the empty table, where there are no rows to count.
        EXPECT_EQ(progress.back(), 100);
    }
}

TEST(NewsArchive, ADamagedArchiveIsKeptAsideAndAFreshOneStarted) {
    struct Case {
        const char* name;
        // Runs between two openings, while no archive object has the files open.
        std::function<void(const fw::testing::TempFolder&)> damage;
    } cases[] = {
        {"short header", [](const fw::testing::TempFolder& f) { fs::resize_file(f.file("news.dbf"), 20); }},
        {"record count past the end",
         [](const fw::testing::TempFolder& f) {
             std::fstream file(f.file("news.dbf"), std::ios::in | std::ios::out | std::ios::binary);
             // In the dBase format the record count starts at byte 4, low byte first, so this
             // claims 50 records where the file holds one.
             file.seekp(4);
             file.put(char(50));
         }},
        {"memo block past the end", [](const fw::testing::TempFolder& f) { fs::resize_file(f.file("news.dbt"), 512); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fw::testing::TempFolder folder;
        {
            // The inner block closes the archive, so that its files are complete and released
            // before they are damaged.
            auto archive = NewsArchive::Open(folder_text(folder), nullptr);
            archive->Add(row(1, "2026-12-16 10:00:00"));
            archive->SetBody(1, "body");
        }
        c.damage(folder);
        std::string damaged;
        {
            std::ifstream in(folder.file("news.dbf"), std::ios::binary);
            // The damaged bytes are copied before the next opening, to compare them with the file
            // set aside.
            damaged.assign(std::istreambuf_iterator<char>(in), {});
        }
        std::string report;
        auto archive = NewsArchive::Open(folder_text(folder), &report);
        EXPECT_NE(report.find(folder.file("news.dbf")), std::string::npos) << report;
        EXPECT_NE(report.find("kept as news-damaged-1.dbf"), std::string::npos) << report;
        EXPECT_EQ(archive->RecordCount(), 0u);
        // The memo file moves along with the table, also in the cases where only the table was
        // damaged, since the bodies belong to the rows of that table.
        EXPECT_TRUE(fs::exists(folder.file("news-damaged-1.dbt")));
        std::ifstream kept(folder.file("news-damaged-1.dbf"), std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), damaged);
        // The fresh archive must be usable at once, not merely empty.
        EXPECT_TRUE(archive->Add(row(2, "2026-12-16 11:00:00")));
    }
}

TEST(NewsGroups, AreRenumberedWithoutGapsAndReadBack) {
    fw::MemoryRegistry memory;
    fw::set_registry(&memory);
    shell::news::SaveGroups({{"A", "+*;-EUR"}, {"B", "-*;+USD"}, {"C", ""}});
    // Saving the shorter list moves C from number 2 to number 1. If the old key 2 stayed behind,
    // LoadGroups would go on past 1 and return C twice.
    shell::news::SaveGroups({{"A", "+*;-EUR"}, {"C", ""}});
    EXPECT_EQ(shell::news::LoadGroups(), (std::vector<shell::news::NewsGroup>{{"A", "+*;-EUR"}, {"C", ""}}));
    EXPECT_EQ(memory.Open(fw::RegistryRoot::CurrentUser, "\\SOFTWARE\\Kavro\\Dorv4\\Groups\\2", false), nullptr);
    auto second = memory.Open(fw::RegistryRoot::CurrentUser, "\\SOFTWARE\\Kavro\\Dorv4\\Groups\\1", false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->ReadString("Name"), "C");
    // The global registry must not go on pointing at a local object that is about to be destroyed.
    fw::set_registry(nullptr);
}

}  // namespace
