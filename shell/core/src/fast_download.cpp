#include <algorithm>
#include <system_error>

#include "fw/file_names.h"
#include "fw/archive.h"
#include "fw/ascii_case.h"
#include "fw/zip_reader.h"
#include "shell/data_modules.h"
#include "shell/fast_download.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// A calendar month as year * 12 + month - 1.
int month_index(fw::DateTime t) {
    const fw::DateParts d = fw::DecodeDate(t);
    return d.year * 12 + d.month - 1;
}
int year_of(int month) { return month / 12; }
int month_of(int month) { return month % 12 + 1; }

bool is_regular(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.symlink_status(ec).type() == fs::file_type::regular;
}

}  // namespace

std::vector<FastDownloadRow> FastDownloadRows(fw::DataSet& options) {
    std::vector<FastDownloadRow> rows;
    const auto index = [&](const char* name) { return options.FieldByName(name).Index(); };
    const int name = index(item_fields::Name), period_str = index(item_fields::PeriodStr),
              directory = index(item_fields::Directory), symbol = index(item_fields::Symbol),
              period = index(item_fields::Period), load_date = index(item_fields::LoadDate),
              active = index(item_fields::Active), expired = index(item_fields::IsExpired);
    const auto text = [&](int position, int field) {
        const fw::FieldValue v = options.ValueAt(position, field);
        const std::string* s = std::get_if<std::string>(&v);
        return s ? *s : std::string();
    };
    const auto number = [&](int position, int field) -> double {
        const fw::FieldValue v = options.ValueAt(position, field);
        if (const auto* i = std::get_if<std::int64_t>(&v)) return double(*i);
        if (const auto* d = std::get_if<double>(&v)) return *d;
        return 0;
    };
    const auto flag = [&](int position, int field) {
        const fw::FieldValue v = options.ValueAt(position, field);
        const bool* b = std::get_if<bool>(&v);
        return b && *b;
    };
    for (int i = 0; i < options.RecordCount(); ++i) {
        FastDownloadRow r;
        r.Name = text(i, name);
        r.PeriodStr = text(i, period_str);
        r.Directory = text(i, directory);
        r.Symbol = text(i, symbol);
        r.Period = std::int32_t(number(i, period));
        r.LoadDate = number(i, load_date);
        r.Active = flag(i, active);
        r.IsExpired = flag(i, expired);
        rows.push_back(std::move(r));
    }
    return rows;
}

FastDownload::FastDownload(PassWriter& writer, FastDownloadHost& host, ArchiveSource* source)
    : writer_(writer), host_(host), source_(source) {}

bool FastDownload::make_folder(const fs::path& home) {
    std::error_code ec;
    fs::path base = home.empty() ? fs::current_path(ec) : home;
    folder_ = fs::absolute(base / "temp", ec);
    fs::create_directories(folder_, ec);
    // Files are deleted only inside this folder: a link in its place is not followed.
    return !folder_.empty() && fs::symlink_status(folder_, ec).type() == fs::file_type::directory;
}

void FastDownload::delete_files(bool archives_only) {
    std::error_code ec;
    std::vector<fs::path> doomed;
    // Stepped with an error code: a folder that goes away or cannot be read ends the walk,
    // not the run's end steps.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        if (!is_regular(entry)) continue;
        if (archives_only && fw::AsciiLowerCase(fw::Utf8FileName(entry.path().extension())) != ".zip") continue;
        doomed.push_back(entry.path());
    }
    for (const fs::path& p : doomed) fs::remove(p, ec);
}

void FastDownload::Run(const std::vector<FastDownloadRow>& rows, const FastDownloadOptions& options,
                       FastDownloadWorker& worker) {
    fetches_ = 0;
    TcpArchiveSource tcp(options.host, options.port, options.limits);
    ArchiveSource& source = source_ ? *source_ : tcp;
    if (!make_folder(options.home)) {
        host_.ShowError("Cannot create the working folder " + fw::Utf8FileName(folder_) + ".");
        folder_.clear();
    } else {
        // What no step of the run reports ends it here, with its box, and the end steps
        // still run: the archives go and the folder is closed.
        try {
            for (const FastDownloadRow& row : rows)
                if (run_row(row, options, worker, source) == RowEnd::Stop) break;
        } catch (const std::exception& e) {
            host_.ShowError(std::string(kDownloadFailed) + " " + e.what());
        } catch (...) {
            host_.ShowError(kDownloadFailed);
        }
        delete_files(true);
    }
    host_.SetHourglass(false);
    writer_.CloseFolder();
}

FastDownload::RowEnd FastDownload::run_row(const FastDownloadRow& row, const FastDownloadOptions& options,
                                           FastDownloadWorker& worker, ArchiveSource& source) {
    const fw::DateTime today = fw::DateOf(options.today > 0 ? options.today : fw::Date());
    const outputs::ItemRow item{row.Name, row.Symbol, row.Directory, row.Period, row.LoadDate};
    if (!row.Active || row.IsExpired || !writer_.PrepareItemFile(item, true) || !(row.LoadDate < today))
        return RowEnd::Next;
    const std::optional<int> limit = MonthLimit(row.Period);
    if (!limit) {
        host_.WriteToLog("Item " + row.Name + " " + row.PeriodStr +
                         " skipped by the fast download: it takes bar periods of 1 to 28800 minutes.");
        return RowEnd::Next;
    }
    host_.SetCurrentItem(row.Key(), options.scroll);
    host_.SetHourglass(true);

    const int current = month_index(today);
    const int start = std::max(month_index(row.LoadDate), current - *limit);
    delete_files(false);

    // Newest month first; an empty answer ends the walk back.
    for (int month = current - 1; month >= start; --month) {
        if (worker.Terminated()) return RowEnd::Stop;
        const fs::path file = folder_ / ArchiveFileName(year_of(month), month_of(month));
        std::error_code ec;
        fs::remove(file, ec);
        const std::string request = ArchiveRequestLine(
            ArchiveUrl(options.host, row.Name, row.Period / 60, year_of(month), month_of(month)));
        try {
            if (!worker.Synchronize([&] { source.Fetch(request, file); })) return RowEnd::Stop;
        } catch (const std::exception&) {
            host_.ShowInfo(fetches_ == 0 ? kServerNotFound : kConnectionLost);
            return RowEnd::Stop;
        }
        ++fetches_;
        if (!fs::exists(file, ec)) break;
        const std::uintmax_t size = fs::file_size(file, ec);
        if (!ec && size == 0) {
            fs::remove(file, ec);
            break;
        }
    }

    // Oldest month first, into one table for one write. Each month's member "data" is
    // unpacked into memory; only the one the walk ends at is also left in the working
    // folder, as extracting every month there would leave it (each month's would only
    // replace the one before).
    bars_.EmptyTable();
    const int current_year = fw::DecodeDate(today).year;
    bool text_pending = false;  // text_ holds a month's member that is not in the folder yet
    const auto leave_member = [&] {
        if (!text_pending) return true;
        text_pending = false;
        fw::archive::MemberFile member(folder_, "data", options.limits.max_member);
        return member.Write(text_.data(), text_.size()) && member.Commit();
    };
    for (int month = start; month < current; ++month) {
        if (worker.Terminated()) {
            leave_member();
            return RowEnd::Stop;
        }
        const fs::path file = folder_ / ArchiveFileName(year_of(month), month_of(month));
        std::error_code ec;
        if (!fs::exists(file, ec)) continue;
        text_pending = false;
        fw::zip::ZipReader zip;
        fw::zip::Limits limits{options.limits.max_archive, options.limits.max_member};
        bool unpacked = zip.Open(file, limits);
        const fw::zip::Member* data = unpacked ? zip.Find("data") : nullptr;
        text_.clear();
        // A month a little longer than the one before finds room in what the row's first
        // month took.
        if (data && data->size < options.limits.max_member && data->size + 1 > text_.capacity())
            text_.reserve(std::size_t(std::min<std::uint64_t>(data->size + data->size / 4, options.limits.max_member) + 1));
        if (data) {
            unpacked = zip.ExtractToMemory(*data, text_);
            text_pending = unpacked;
        }
        // The row's last month is in the folder before it is read, as a file there.
        if (unpacked && month == current - 1) unpacked = leave_member();
        if (!unpacked) {
            host_.ShowError(kZipCorrupted);
            return RowEnd::Stop;
        }
        host_.SetHourglass(true);
        const auto stop = [&] { return worker.Terminated(); };
        // No member "data": no history text, as when the file cannot be opened.
        const std::string_view text(reinterpret_cast<const char*>(text_.data()), text_.size());
        // The row's cap counts the bars of every month gathered so far.
        const int room = options.limits.max_row_bars - bars_.RecordCount();
        const std::size_t before = bars_.Bars().size();
        if (!data || !ParseHistoryText(bars_, text, row.LoadDate, stop, current_year, room)) {
            leave_member();
            host_.ShowError(kErrorInData);
            return RowEnd::Stop;
        }
        // Room for the months to come, each taken as long as this one, is made once: what
        // is not filled is never touched.
        const std::size_t added = bars_.Bars().size() - before;
        const std::size_t left = std::size_t(std::max(room, 0)) - std::min(added, std::size_t(std::max(room, 0)));
        bars_.Reserve(std::min(added * std::size_t(current - month - 1), left));
    }
    if (!leave_member()) {
        host_.ShowError(kZipCorrupted);
        return RowEnd::Stop;
    }
    // A stop while the last month was read: nothing of the row is written.
    if (worker.Terminated()) return RowEnd::Stop;
    if (bars_.RecordCount() > 0) {
        const outputs::WriteResult written = writer_.WriteBarRecords(item, bars_.Bars(), row.TickSize);
        if (written.load_date) host_.LoadDateMoved(row, *written.load_date);
    }
    host_.SetHourglass(false);
    return RowEnd::Next;
}

}  // namespace shell
