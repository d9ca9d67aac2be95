/*
 * Keeps news items in a .dbf table with a memo file and finds them through an index held in
 * memory. Open creates the table when absent, checks it, and on damage moves it aside and starts
 * afresh. Add, Find and SetBody go through find_recno, which first takes in records appended since
 * its last look, so rows written by another program are seen too. Compact marks old records
 * deleted, packs the table and then drops the index, since packing changes record numbers.
 */
#include "shell/news_archive.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "fw/file_names.h"
#include "fw/text_forms.h"

namespace shell::news {

namespace {

namespace fs = std::filesystem;

fs::path fs_path(const std::string& utf8) { return fw::FilePath(utf8); }

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs_path(path), ec);
}

// Moves a damaged archive (and its memo file) to the first free "news-damaged-N" name;
// the name of the table file it got.
std::string keep_aside(const std::string& folder, const std::string& path) {
    const std::string memo = fw::dbase::Table::MemoPath(path);
    for (int n = 1;; ++n) {
        const std::string name = "news-damaged-" + std::to_string(n) + ".dbf";
        const std::string target = folder + name, target_memo = fw::dbase::Table::MemoPath(target);
        // The number must be free for both files, as table and memo move aside under the same one.
        if (exists(target) || exists(target_memo)) continue;
        std::error_code ec;
        if (exists(path)) fs::rename(fs_path(path), fs_path(target), ec);
        if (ec) throw fw::dbase::DbaseError(path + ": cannot be moved aside (" + ec.message() + ")");
        if (exists(memo)) fs::rename(fs_path(memo), fs_path(target_memo), ec);
        if (ec) throw fw::dbase::DbaseError(memo + ": cannot be moved aside (" + ec.message() + ")");
        return name;
    }
}

// Text that is no number counts as 0, so a record with such an ID is indexed as item 0.
std::int64_t number_of(const std::string& text) {
    std::int64_t n = 0;
    return fw::TryStrToInt64(text, n) ? n : 0;
}

}  // namespace

std::vector<fw::dbase::FieldSpec> ArchiveFields() {
    std::vector<fw::dbase::FieldSpec> fields;
    for (const char* entry : {"id;N;10;0", "date;C;25;0", "mainkey;C;50;0", "head;C;250;0", "body;M;10;0",
                              "bodylen;N;10;0", "keys;C;250;0"})
        fields.push_back(fw::dbase::ParseFieldSpec(entry));
    return fields;
}

// The body field doubles as a state: empty or one of the three marks means that no real text has
// been stored yet, so a body may still be asked for.
bool BodyReceived(std::string_view body) {
    return !body.empty() && body != kAutoRequested && body != kRequested && body != kUnavailable;
}

std::string ArchiveDateText(fw::DateTime stamp) {
    const fw::DateParts d = fw::DecodeDate(stamp);
    const fw::TimeParts t = fw::DecodeTime(stamp);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, t.hour, t.minute, t.second);
    return text;
}

std::optional<fw::DateTime> ReadArchiveDate(std::string_view text, const fw::FormatSettings& locale) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    const std::string copy(fw::Trim(text));
    fw::DateTime date = 0, time = 0;
    // The trailing %c catches leftovers: "2024-03-05 14:07:09" converts 6 items and is taken,
    // while the same text followed by "x" converts 7 and goes on to the locale's own form.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6 &&
        fw::TryEncodeDate(y, mo, d, date) && fw::TryEncodeTime(h, mi, s, 0, time))
        return fw::CombineDateTime(date, time);
    fw::DateTime value = 0;
    if (!copy.empty() && fw::TryStrToDateTime(copy, value, locale)) return value;
    return std::nullopt;
}

NewsArchive::NewsArchive(std::string path, std::unique_ptr<fw::dbase::Table> table)
    : path_(std::move(path)), table_(std::move(table)) {
    // A missing column is raised as damage, which makes Open move the file aside and start a new
    // one.
    const auto field = [&](const char* name, int& index) {
        index = table_->FieldIndex(name);
        if (index < 0) throw fw::dbase::DbaseError(path_ + ": has no field " + name, true);
    };
    field("ID", id_);
    field("DATE", date_);
    field("MAINKEY", main_key_);
    field("HEAD", head_);
    field("BODY", body_);
    field("BODYLEN", body_length_);
}

std::unique_ptr<NewsArchive> NewsArchive::Open(const std::string& folder, std::string* report) {
    const std::string path = folder + kArchiveFileName;
    const auto open = [&]() {
        if (!exists(path)) fw::dbase::Table::Create(path, ArchiveFields());
        const std::string damage = fw::dbase::CheckTable(path);
        if (!damage.empty()) {
            // Only damage counts here; a table that cannot be reached raises as it is.
            std::unique_ptr<fw::dbase::Table> probe = fw::dbase::Table::Open(path, fw::dbase::OpenMode::Shared);
            throw fw::dbase::DbaseError(damage, true);
        }
        return std::unique_ptr<NewsArchive>(
            new NewsArchive(path, fw::dbase::Table::Open(path, fw::dbase::OpenMode::Shared)));
    };
    try {
        return open();
    } catch (const fw::dbase::DbaseError& e) {
        // A memo file without its table is treated like damage; other errors go on to the caller
        // and leave the files where they are.
        const bool stray_memo = !exists(path) && exists(fw::dbase::Table::MemoPath(path));
        if (!e.Damaged() && !stray_memo) throw;
        // Tables opened inside open() were destroyed by unwinding before this handler began, so
        // none of them still holds the file being renamed.
        const std::string kept = keep_aside(folder, path);
        if (report != nullptr)
            *report = std::string(e.what()) + ". The news archive was kept as " + kept + " and a new one started.";
        return open();
    }
}

NewsRow NewsArchive::row_of(const fw::dbase::Record& record) const {
    NewsRow row;
    row.id = number_of(record.values[std::size_t(id_)]);
    row.date = record.values[std::size_t(date_)];
    row.main_key = record.values[std::size_t(main_key_)];
    row.head = record.values[std::size_t(head_)];
    row.body = record.values[std::size_t(body_)];
    row.body_length = number_of(record.values[std::size_t(body_length_)]);
    return row;
}

// index_ maps item numbers to record numbers and covers records 1 to indexed_; each call reads
// just those after that. With indexed_ at 120 and 123 records in the table, 121 to 123 are read.
std::optional<std::uint32_t> NewsArchive::find_recno(std::int64_t id) {
    const auto take_in_new_rows = [&]() {
        const std::uint32_t count = table_->RecordCount();
        for (std::uint32_t recno = indexed_ + 1; recno <= count; ++recno) {
            const fw::dbase::Record record = table_->Read(recno, false);
            if (!record.deleted) index_.emplace(number_of(record.values[std::size_t(id_)]), recno);
        }
        indexed_ = count;
    };
    take_in_new_rows();
    auto it = index_.find(id);
    if (it == index_.end()) return std::nullopt;
    if (!table_->Read(it->second, false).deleted) return it->second;
    // Deleted since (by another program): look again from the start.
    index_.clear();
    indexed_ = 0;
    take_in_new_rows();
    it = index_.find(id);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

std::optional<NewsRow> NewsArchive::Find(std::int64_t id, bool with_body) {
    const std::optional<std::uint32_t> recno = find_recno(id);
    if (!recno) return std::nullopt;
    return row_of(table_->Read(*recno, with_body));
}

bool NewsArchive::Add(const NewsRow& row) {
    // The lookup also brings the index up to date, so an item that another program has just
    // archived is refused here as well.
    if (find_recno(row.id)) return false;
    std::vector<std::string> values(table_->Fields().size());
    values[std::size_t(id_)] = std::to_string(row.id);
    values[std::size_t(date_)] = row.date;
    values[std::size_t(main_key_)] = row.main_key;
    values[std::size_t(head_)] = row.head;
    values[std::size_t(body_)] = row.body;
    values[std::size_t(body_length_)] = std::to_string(row.body_length);
    const std::uint32_t recno = table_->Append(values);
    // indexed_ stays as it is: records that another program appended just before this one are
    // still unread and come in at the next lookup.
    index_.emplace(row.id, recno);
    return true;
}

bool NewsArchive::SetBody(std::int64_t id, std::string_view body) {
    const std::optional<std::uint32_t> recno = find_recno(id);
    if (!recno) return false;
    // Just the body changes; BODYLEN keeps the size given when the row was added.
    table_->Write(*recno, body_, body);
    return true;
}

std::vector<NewsRow> NewsArchive::Rows(bool with_bodies) {
    std::vector<NewsRow> rows;
    const std::uint32_t count = table_->RecordCount();
    rows.reserve(count);
    for (std::uint32_t recno = 1; recno <= count; ++recno) {
        const fw::dbase::Record record = table_->Read(recno, with_bodies);
        if (!record.deleted) rows.push_back(row_of(record));
    }
    if (!with_bodies)
        for (NewsRow& row : rows) row.body.clear();
    return rows;
}

NewsArchive::CompactResult NewsArchive::Compact(fw::DateTime today, int news_days, const fw::FormatSettings& locale,
                                                const std::function<void(int)>& progress) {
    CompactResult result;
    const auto report = [&](int percent) {
        if (progress) progress(percent);
    };
    try {
        const std::uint32_t count = table_->RecordCount();
        for (std::uint32_t recno = 1; recno <= count; ++recno) {
            // Computed in 64 bits, since recno * 100 passes 32 bits from record 42,949,673 on;
            // count cannot be 0 inside the loop.
            report(int(std::uint64_t(recno) * 100 / count));
            const fw::dbase::Record record = table_->Read(recno, false);
            if (record.deleted) continue;
            const std::optional<fw::DateTime> stamp = ReadArchiveDate(record.values[std::size_t(date_)], locale);
            if (!stamp) {
                ++result.unreadable_kept;
                continue;
            }
            const double age = today - *stamp;
            // With news_days 7 a row stays while its age is at most 6 days: 6.0 stays, 6.25 is
            // marked deleted.
            if (news_days - 1 >= age) continue;
            table_->SetDeleted(recno, true);
            ++result.deleted;
        }
    } catch (const fw::dbase::DbaseError& e) {
        result.error = e.what();
    }
    try {
        if (!Exclusive()) {
            // The archive's own shared handle is closed first, since it would stand in the way of
            // an exclusive open.
            table_.reset();
            table_ = fw::dbase::Table::Open(path_, fw::dbase::OpenMode::Exclusive);
        }
        table_->Pack();
    } catch (const fw::dbase::DbaseError& e) {
        if (result.error.empty()) result.error = e.what();
        // When the exclusive open failed, table_ is empty here and later calls need an open table;
        // the records marked above stay marked but unpacked. If this open fails too, its error
        // goes to the caller.
        if (!table_) table_ = fw::dbase::Table::Open(path_, fw::dbase::OpenMode::Shared);
    }
    index_.clear();
    indexed_ = 0;
    report(100);
    return result;
}

}  // namespace shell::news
