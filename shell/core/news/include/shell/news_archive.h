// The news archive "news.dbf" in the program's folder: a dBase III table with its memo
// file, one row per news item (its ID), holding the title, main key, time stamp, the size
// the server states and, once fetched, the body.
//
// Body states in BODY: "" not requested; "< EMPTY >" requested when the row arrived,
// "<EMPTY>" requested by the user or a selection (answers not in yet); "<unavailable>"
// the item had left the server's table; anything else the body. The placeholders count
// as not received, so a later request asks for the body again.
//
// Time stamps are written as "yyyy-mm-dd hh:nn:ss"; archives of earlier versions hold
// them in the locale's form of their day, which is read too. A row whose stamp cannot be
// read at all is kept by the compaction.
//
// The archive is opened shared (other dBase programs may read and write it meanwhile)
// and every write goes to the file at once. A damaged archive is moved aside under the
// name "news-damaged-N.dbf" (with its memo file) and a fresh one started.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fw/datetime.h"
#include "fw/dbase.h"
#include "fw/text_forms.h"

namespace shell::news {

inline constexpr const char* kArchiveFileName = "news.dbf";
inline constexpr std::string_view kAutoRequested = "< EMPTY >";
inline constexpr std::string_view kRequested = "<EMPTY>";
inline constexpr std::string_view kUnavailable = "<unavailable>";

// The table creator's field list: "id;N;10;0", "date;C;25;0", "mainkey;C;50;0",
// "head;C;250;0", "body;M;10;0", "bodylen;N;10;0", "keys;C;250;0".
std::vector<fw::dbase::FieldSpec> ArchiveFields();

// False for "" and the three placeholders.
bool BodyReceived(std::string_view body);

std::string ArchiveDateText(fw::DateTime stamp);
// The fixed form first, then the locale's; none when neither reads.
std::optional<fw::DateTime> ReadArchiveDate(std::string_view text, const fw::FormatSettings& locale);

struct NewsRow {
    std::int64_t id = 0;
    std::string date, main_key, head;
    std::string body;  // empty when read without bodies
    std::int64_t body_length = 0;
};

class NewsArchive {
public:
    // Opens (creating when missing) folder + "news.dbf"; folder ends with its separator.
    // A damaged archive is moved aside and a fresh one created: report then tells what
    // was wrong and where the old files went. Raises DbaseError when no archive can be
    // opened at all (a folder that cannot be written, an archive another program holds
    // exclusively).
    static std::unique_ptr<NewsArchive> Open(const std::string& folder, std::string* report);

    const std::string& Path() const { return path_; }
    bool Exclusive() const { return table_->Mode() == fw::dbase::OpenMode::Exclusive; }

    // The row of an item that is not deleted.
    std::optional<NewsRow> Find(std::int64_t id, bool with_body = true);
    // Appends the row unless its ID is archived already (then false, nothing written).
    bool Add(const NewsRow& row);
    // Stores a body (a placeholder or the text); false when the ID is not archived.
    bool SetBody(std::int64_t id, std::string_view body);
    // The rows that are not deleted, in file order.
    std::vector<NewsRow> Rows(bool with_bodies = false);
    std::uint32_t RecordCount() { return table_->RecordCount(); }

    struct CompactResult {
        int deleted = 0;
        int unreadable_kept = 0;  // rows whose stamp reads as no date
        std::string error;        // what stopped the scan or the pack ("" when none)
    };
    // Deletes the rows stamped before 00:00 of the day news_days - 1 days before today
    // (news_days 0: before tomorrow), then reopens the archive exclusively and packs it;
    // it stays exclusive. progress gets record number * 100 / record count as it goes
    // and 100 at the end. An error stops the scan (later rows are kept), the pack still
    // runs; a failed pack keeps the archive as it was.
    CompactResult Compact(fw::DateTime today, int news_days, const fw::FormatSettings& locale,
                          const std::function<void(int percent)>& progress);

private:
    NewsArchive(std::string path, std::unique_ptr<fw::dbase::Table> table);
    std::optional<std::uint32_t> find_recno(std::int64_t id);
    NewsRow row_of(const fw::dbase::Record& record) const;

    std::string path_;
    std::unique_ptr<fw::dbase::Table> table_;
    // ID -> record number of the rows seen so far; rows another program appends are
    // taken in at the next look-up.
    std::unordered_map<std::int64_t, std::uint32_t> index_;
    std::uint32_t indexed_ = 0;
    int id_ = 0, date_ = 1, main_key_ = 2, head_ = 3, body_ = 4, body_length_ = 5;
};

}  // namespace shell::news
