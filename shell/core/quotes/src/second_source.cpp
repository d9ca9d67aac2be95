/*
 * Takes text lines of price bars from a receiving device and either writes them to MetaStock
 * folders or sends them on as ticks. OnRead cuts the bytes into lines, parses them into
 * TblAllTempData and calls BuildQuyBars, which works symbol by symbol through TblTempDataSave and
 * keeps the newest bars for sending in TblTempDataSend. PrepareConnect has to run before data
 * arrives, because it loads the date and time layouts the parser uses. A batch may stop for busy
 * folders or an open question; the tables, stopped_tick_ and rows_done_ then hold its place until
 * BuildQuyBars runs again. The items list, fetched over HTTP and kept in the registry, supplies
 * each symbol's tick size.
 */
#include "shell/second_source.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "components/reg.h"
#include "components/wire_time.h"
#include "fw/main_thread.h"
#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "outputs/metastock_folders.h"
#include "outputs/dates.h"
#include "shell/settings.h"
#include "zyr/net.h"

namespace shell {

namespace {

constexpr fw::RegistryRoot kMachine = fw::RegistryRoot::LocalMachine;
constexpr fw::RegistryRoot kUser = fw::RegistryRoot::CurrentUser;
// The receive loop tests this before each read, so an answer can end up to one buffer longer than
// the limit.
constexpr std::size_t kMaxItemsAnswer = 1u << 20;

std::string second_source_key() { return std::string(kDorvKey) + "\\" + kSecondSource; }

// Numbers from the device have a decimal point whatever the user's own separator is; a comma could
// not serve, since it parts the fields.
fw::FormatSettings point_settings() {
    fw::FormatSettings s = fw::stored_format_settings();
    s.decimal_separator = '.';
    return s;
}

// The digits a layout gives each part, read as a whole number; false for none or a
// character that is no digit.
bool layout_number(const std::string& digits, int& out) {
    // Nine digits at most keep the sum below within a 32-bit int: 999999999 fits, while ten digits
    // could overflow.
    if (digits.empty() || digits.size() > 9) return false;
    out = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// Each layout letter picks the character at the same position of the field, and other layout
// characters are passed over. "2024-03-15" under "YYYY-MM-DD" gives "2024", "03" and "15". A part
// the layout does not name stays empty and makes the read fail.
bool read_layout_date(std::string_view field, std::string_view layout, fw::DateTime& out) {
    std::string year, month, day;
    for (std::size_t p = 0; p < std::min(field.size(), layout.size()); ++p) {
        switch (layout[p]) {
            case 'Y': case 'y': year += field[p]; break;
            case 'M': case 'm': month += field[p]; break;
            case 'D': case 'd': day += field[p]; break;
            default: break;
        }
    }
    int y = 0, m = 0, d = 0;
    return layout_number(year, y) && layout_number(month, m) && layout_number(day, d) && fw::TryEncodeDate(y, m, d, out);
}

// M means minutes here, just as N does. Seconds are not read: "09:35:20" under "HH:MM:SS" gives
// 9:35:00.
bool read_layout_time(std::string_view field, std::string_view layout, fw::DateTime& out) {
    std::string hour, minute;
    for (std::size_t p = 0; p < std::min(field.size(), layout.size()); ++p) {
        switch (layout[p]) {
            case 'H': case 'h': hour += field[p]; break;
            case 'M': case 'm': case 'N': case 'n': minute += field[p]; break;
            default: break;
        }
    }
    int h = 0, n = 0;
    return layout_number(hour, h) && layout_number(minute, n) && fw::TryEncodeTime(h, n, 0, 0, out);
}

// "EURUSD_x" gives "EURUSD"; without an underscore find returns npos and the whole symbol comes
// back.
std::string before_underscore(const std::string& symbol) { return symbol.substr(0, symbol.find('_')); }

// Turns a price into whole units of its last decimal: 1.2345 with 4 decimals is 12345. Rounding
// matters because the binary product can land just beside the whole number.
std::int32_t scaled(double price, int decimals) { return comp::RoundHalfAway(price * std::pow(10.0, decimals)); }

// Closes the connection on every way out of the function that holds it. It must not be copied, as
// both copies would close the same descriptor.
struct Socket {
    int fd = -1;
    ~Socket() { net_close(fd); }
};

}  // namespace

// Starts from the defaults of QuyServerSettings and replaces only what the registry gives in
// usable form.
QuyServerSettings ReadQuyServerSettings() {
    QuyServerSettings s;
    std::int32_t port = 0;
    const std::string port_text = comp::ReadRegString(kMachine, kQuyServerKey, "Port");
    // The range is checked before the cast to 16 bits, where 65536 would wrap to 0. Text that is
    // present but unusable, such as "70000", leaves the default port; the integer form is tried
    // only when the text is empty.
    if (fw::TryStrToInt(port_text, port) && port > 0 && port < 65536) {
        s.port = std::uint16_t(port);
    } else if (port_text.empty()) {
        port = comp::ReadRegInteger(kMachine, kQuyServerKey, "Port");
        if (port > 0 && port < 65536) s.port = std::uint16_t(port);
    }
    const std::string date = comp::ReadRegString(kMachine, kQuyServerKey, "stock_date");
    const std::string time = comp::ReadRegString(kMachine, kQuyServerKey, "stock_time");
    if (!date.empty()) s.date_layout = date;
    if (!time.empty()) s.time_layout = time;
    return s;
}

// Bytes arrive in pieces of any size, so an unfinished line waits in partial_ for the next call.
// "EUR" followed by "USD,5\nGB" returns "EURUSD,5" and keeps "GB".
std::vector<std::string> QuyLineReader::Feed(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view part = bytes.substr(0, end);
        if (!skipping_) {
            // The length is tested before appending, so partial_ never grows past kMaxLine. The
            // skipping state lasts until the next newline, so a long line counts once in dropped_
            // however many pieces it comes in.
            if (partial_.size() + part.size() > kMaxLine) {
                ++dropped_;
                partial_.clear();
                skipping_ = true;
            } else {
                partial_.append(part);
            }
        }
        if (end == std::string_view::npos) break;
        if (!skipping_) {
            const std::string_view line = fw::Trim(partial_);
            if (!line.empty()) lines.emplace_back(line);
        }
        partial_.clear();
        skipping_ = false;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

// Without this, half a line from the last connection would be joined to the first line of the
// next. The dropped_ count stays, as OnRead works only with its differences.
void QuyLineReader::Reset() {
    partial_.clear();
    skipping_ = false;
}

// Expects symbol, minutes, date, time, open, high, low, close and volume, in that order; further
// fields are ignored. The result is built in a local bar, so the caller's bar changes only when
// the whole line is good.
bool ParseQuyLine(std::string_view line, std::string_view date_layout, std::string_view time_layout, QuyBar& bar) {
    std::vector<std::string> fields = comp::SplitTokens(fw::Trim(line), ',');
    if (fields.size() < 9) return false;
    for (std::string& f : fields) f = std::string(fw::Trim(f));
    static const fw::FormatSettings point = point_settings();
    double minutes = 0;
    if (fields[0].empty() || !fw::TryStrToFloat(fields[1], minutes, point)) return false;
    // Keeps the seconds within 32 bits: 1e7 minutes are 6e8 seconds. Written as a negated
    // comparison, it also turns away a NaN, for which every comparison is false.
    if (!(std::fabs(minutes) < 1e7)) return false;
    QuyBar b;
    // The period is kept in seconds, so 5 minutes become 300. Its text form joins the symbol,
    // which keeps bars of one item with different periods apart in the tables.
    b.Period = comp::RoundHalfAway(minutes * 60);
    b.Symbol = fields[0] + "_" + outputs::PeriodToText(b.Period);
    fw::DateTime date = 0, time = 0;
    if (!read_layout_date(fields[2], date_layout, date) || !read_layout_time(fields[3], time_layout, time)) return false;
    b.StaTS = fw::CombineDateTime(date, time);
    double* numbers[5] = {&b.Opn, &b.High, &b.Low, &b.Cls, &b.Vol};
    for (int i = 0; i < 5; ++i)
        if (!fw::TryStrToFloat(fields[std::size_t(4 + i)], *numbers[i], point)) return false;
    bar = std::move(b);
    return true;
}

// Breaks a bar into ticks whose volumes add up to the bar's volume. From 4 upwards open, high and
// low take 1 each and the close takes the rest: 10 gives 1, 1, 1 and 7. With less volume some
// prices may have to be left out, as at 2, where only open and close remain.
std::vector<QuyTick> QuyBarTicks(std::int32_t volume, std::int32_t o, std::int32_t h, std::int32_t l, std::int32_t c,
                                 bool& warning) {
    warning = false;
    if (volume <= 1) return {{c, volume}};
    if (volume == 2) return {{o, 1}, {c, 1}};
    // Three ticks can show four prices only if two coincide. With open and low 10, high 15 and
    // close 12, the ticks 10, 15, 12 cover all. When no tested pair is equal, the close follows
    // with volume 0, so the sum stays 3, and the warning is set.
    if (volume == 3) {
        if (o == l) return {{l, 1}, {h, 1}, {c, 1}};
        if (o == h) return {{h, 1}, {l, 1}, {c, 1}};
        if (c == l) return {{o, 1}, {h, 1}, {l, 1}};
        if (c == h) return {{o, 1}, {l, 1}, {h, 1}};
        warning = true;
        return {{o, 1}, {h, 1}, {l, 1}, {c, 0}};
    }
    return {{o, 1}, {h, 1}, {l, 1}, {c, volume - 3}};
}

// Reads an HTTP answer whose body has one "name;decimals" line per item. The reason is set only
// when false is returned, and in that case no row has been added.
bool ReadQuyItemsAnswer(std::string_view answer, fw::DataSet& items, std::string& reason) {
    const std::size_t first_end = answer.find('\n');
    const std::string_view status = fw::Trim(answer.substr(0, first_end));
    // "HTTP/1.x 200 ..."
    const std::size_t blank = status.find(' ');
    if (status.substr(0, 5) != "HTTP/" || blank == std::string_view::npos ||
        fw::Trim(status.substr(blank + 1)).substr(0, 3) != "200") {
        reason = status.empty() ? "no answer" : "the server answered \"" + std::string(status.substr(0, 80)) + "\"";
        return false;
    }
    std::vector<std::string> lines;
    bool in_body = false;
    std::size_t at = 0;
    while (at < answer.size()) {
        // A last line without a newline ends at the end of the answer; the next start then lies
        // past the end and stops the loop.
        const std::size_t end = std::min(answer.find('\n', at), answer.size());
        const std::string_view line = fw::Trim(answer.substr(at, end - at));
        at = end + 1;
        // The status line and headers are skipped up to the first blank line. Blank lines after
        // that are merely left out.
        if (!in_body) {
            in_body = line.empty();
            continue;
        }
        if (!line.empty()) lines.emplace_back(line);
    }
    if (lines.empty()) {
        reason = "the list is empty";
        return false;
    }
    const std::shared_ptr<const fw::FormatSettings> user = fw::shared_user_format_settings();
    int k = 0;
    for (const std::string& line : lines) {
        const std::string name(fw::Trim(comp::GetToken(1, line, ';')));
        std::int32_t decimals = 0;
        // Decimals that cannot be read count as 0, which makes the tick 1. Otherwise 4 gives
        // 0.0001 and -2 gives 100; the clamp keeps the power within a range where the tick stays
        // finite and above zero.
        if (!fw::TryStrToInt(fw::Trim(comp::GetToken(2, line, ';')), decimals)) decimals = 0;
        decimals = std::clamp(decimals, -15, 15);
        ++k;
        try {
            items.Append();
            items.FieldByName("_Id_").SetAsInteger(k);
            items.FieldByName("ID").SetValue(std::to_string(k));
            items.FieldByName("Name").SetValue(name);
            items.FieldByName("FullName").SetValue(name);
            // The tick is stored as text in the user's number format, and FindQuyItem reads it
            // back with the same settings. The two must stay in step.
            items.FieldByName("TickSize").SetValue(fw::FloatToStr(1 / std::pow(10.0, decimals), *user));
            items.Post();
        } catch (const std::exception&) {
            // Gives up the half-filled row and goes on with the next. Its number k is used up, so
            // the ids can have gaps.
            items.Cancel();
        }
    }
    return true;
}

SecondSource::SecondSource(TDm& dm, PassWriter& writer, QuoteFeed& feed, SecondSourceHost& host)
    : dm_(dm), writer_(writer), feed_(feed), host_(host) {
    ToServerTime = [](fw::DateTime local) { return outputs::UtcToCet(outputs::LocalToUtc(local)); };
    DaylightNow = [] { return outputs::IsDaylightTimeNow(); };
}

// Settings are read again for each connection, so a changed port or layout takes effect at the
// next one.
std::uint16_t SecondSource::PrepareConnect() {
    const QuyServerSettings s = ReadQuyServerSettings();
    date_layout_ = s.date_layout;
    time_layout_ = s.time_layout;
    port_ = s.port;
    return port_;
}

void SecondSource::OnConnect() {
    host_.WriteToLog("Connected to receiving device.");
    FQuyRecords = 0;
    // Sends the next batch through the saving path even when bars are to be sent on, so that older
    // bars reach the folders first. The flag falls in save_batch once a newest bar has been held
    // back for sending.
    FQuySaveFirstBatch = true;
    lines_.Reset();
    // Folders left out after an error get another chance with each connection. A batch stopped at
    // a question is not touched here and goes on afterwards.
    folders_refused_.clear();
}

void SecondSource::OnDisconnect() { host_.WriteToLog("Disconnected from receiving device."); }

void SecondSource::append_bar(int id, const QuyBar& bar) {
    fw::DataSet& t = dm_.TblAllTempData;
    t.Append();
    try {
        t.FieldByName("_Id_").SetAsInteger(id);
        t.FieldByName("Symbol").SetValue(bar.Symbol);
        // From here on StaTS is in server time; the parsed bar still has local time. A conversion
        // that throws drops just this row, through the Cancel below.
        t.FieldByName("StaTS").SetAsDateTime(ToServerTime(bar.StaTS));
        t.FieldByName("Opn").SetAsFloat(bar.Opn);
        t.FieldByName("High").SetAsFloat(bar.High);
        t.FieldByName("Low").SetAsFloat(bar.Low);
        t.FieldByName("Cls").SetAsFloat(bar.Cls);
        t.FieldByName("Vol").SetAsFloat(bar.Vol);
        t.Post();
    } catch (const std::exception&) {
        t.Cancel();
    }
}

void SecondSource::OnRead(std::string_view bytes) {
    // The reader counts dropped lines over its whole life, so the difference gives those of this
    // read.
    const int dropped_before = lines_.Dropped();
    const std::vector<std::string> lines = lines_.Feed(bytes);
    const int dropped = lines_.Dropped() - dropped_before;
    for (int i = 0; i < dropped; ++i)
        host_.WriteToLog("Line from receiving device longer than " + std::to_string(QuyLineReader::kMaxLine) +
                         " characters dropped.");
    int n = 0;
    for (const std::string& line : lines) {
        // Counted before parsing, so the id is the line's position in this read and refused lines
        // leave gaps.
        ++n;
        QuyBar bar;
        if (ParseQuyLine(line, date_layout_, time_layout_, bar)) append_bar(n, bar);
    }
    // Counts lines received, not bars stored: refused and overlong lines are included.
    FQuyRecords += std::int64_t(lines.size()) + dropped;
    if (lines.empty()) return;
    BuildQuyBars();
}

// Queued rather than called on the spot, so the question runs after the batch code has returned
// and not in the middle of its table loops.
void SecondSourceHost::AskLater(std::function<void()> question) { fw::main_thread_queue().post(std::move(question)); }

// Reached from new data, from freed folders and from an answered question, so it has to work from
// whatever state the tables are in.
void SecondSource::BuildQuyBars() {
    // A batch waits for the answer about a locked security: what is read meanwhile waits
    // behind it in TblAllTempData, and is taken when the batch goes on.
    if (asking_) return;
    comp::TQelMemoryData& all = dm_.TblAllTempData;
    const SecondSourceOptions options = host_.ReadSecondSourceOptions();
    // Bars go straight to the feed only after a first batch was saved. A stopped batch has to
    // finish on the saving path, since its rows still lie in the save table.
    if (options.SendOrSave && !FQuySaveFirstBatch && !stopped_tick_) {
        SendQuyBars(all);
    } else if (!save_holding_folders(options)) {
        return;
    }
    // Reached only when the batch is complete. On the early return above, the rows must stay where
    // they are for the next run.
    all.EmptyTable();
    dm_.TblTempDataSave.EmptyTable();
    dm_.TblTempDataSend.EmptyTable();
    if (FolderRoads* roads = host_.Roads()) roads->Give(FolderRoad::SecondSource);
}

// Takes the folders before anything is written; without roads there is nothing to take. False
// means the batch is not finished and the tables have to be kept.
bool SecondSource::save_holding_folders(const SecondSourceOptions& options) {
    FolderRoads* roads = host_.Roads();
    if (roads && !roads->Take(FolderRoad::SecondSource)) {
        // Another road holds the folders: the batch and the reads after it wait in
        // TblAllTempData, and are taken up from the top of the loop once they are given.
        if (!roads->Closed())
            roads->WhenFree(FolderRoad::SecondSource, [this, alive = std::weak_ptr<int>(alive_)] {
                // The batch restarts from the queue, not inside the call of whoever gave the
                // folders back. This object may be gone by then, which the weak pointer shows.
                host_.AskLater([this, alive] {
                    if (!alive.expired()) BuildQuyBars();
                });
            });
        return false;
    }
    // Stopped at a question: the folders stay held until the batch is done.
    return save_batch(options);
}

bool SecondSource::save_batch(const SecondSourceOptions& options) {
    comp::TQelMemoryData& all = dm_.TblAllTempData;
    comp::TQelMemoryData& save = dm_.TblTempDataSave;
    comp::TQelMemoryData& send = dm_.TblTempDataSend;
    // Finishes the stopped symbol before the loop, whose EmptyTable would wipe its bars. The send
    // table is emptied only for a new batch, because a resumed one already has held-back bars in
    // it.
    if (stopped_tick_) {
        // The symbol the batch stopped at, its bars still in save.
        if (!SaveQuyBars(*stopped_tick_)) return false;
        stopped_tick_.reset();
    } else {
        send.EmptyTable();
    }
    // Each round moves all rows of the first row's symbol out of the table, so the loop comes to
    // an end and each symbol is written in one go.
    while (!all.IsEmpty()) {
        save.EmptyTable();
        all.First();
        const std::string symbol = all.FieldByName("Symbol").AsString();
        all.First();
        while (!all.Eof()) {
            if (all.FieldByName("Symbol").AsString() == symbol) {
                save.Append();
                // Fields are copied by position, so both tables need the same fields in the same
                // order.
                for (int f = 0; f < all.FieldCount(); ++f) save.Fields(f).SetValue(all.Fields(f).Value());
                save.Post();
                // No Next after a Delete: the cursor then stands on the following row, and moving
                // on would skip it.
                all.Delete();
            } else {
                all.Next();
            }
        }
        TrimQuyBars();
        if (save.IsEmpty()) continue;
        const double tick = FindQuyItem(before_underscore(symbol));
        if (options.SendOrSave) {
            // Cuts the server time down to the whole minute, so 10:07:40 counts as 10:07.
            const fw::DateTime now = std::floor(host_.ServerTime() * fw::kMinutesPerDay) / fw::kMinutesPerDay;
            save.Last();
            // The newest bar may still be growing, so it is sent instead of saved when it lies
            // within the interval. At 10:07 with an interval of 5, a bar of 10:03 goes to the send
            // table and one of 10:02 is saved.
            if (save.FieldByName("StaTS").AsDateTime() > now - options.SendOrSaveInterval / fw::kMinutesPerDay) {
                send.Append();
                for (int f = 0; f < save.FieldCount(); ++f) send.Fields(f).SetValue(save.Fields(f).Value());
                send.Post();
                save.Delete();
            }
        }
        if (!save.IsEmpty() && !SaveQuyBars(tick)) {
            // The tick is kept for the resumed run, and its presence marks the batch as stopped.
            stopped_tick_ = tick;
            return false;
        }
    }
    if (!send.IsEmpty()) {
        FQuySaveFirstBatch = false;
        SendQuyBars(send);
    }
    return true;
}

// Sets asking_ at once, so that reads arriving before the question is shown only add rows. The
// texts and the row key are copied for the later call; roads is a plain pointer and has to outlive
// the wait.
void SecondSource::ask(const outputs::Preparation& prepared, const std::string& row) {
    asking_ = true;
    FolderRoads* roads = host_.Roads();
    if (roads) roads->QuestionOpened(FolderRoad::SecondSource);
    host_.AskLater([this, alive = std::weak_ptr<int>(alive_), symbol = prepared.locked, boxes = prepared.boxes, row,
                    roads] {
        if (alive.expired()) return;
        for (const outputs::FolderBox& box : boxes) box.error ? fw::ShowError(box.text) : fw::ShowInfo(box.text);
        const bool retry = !symbol.empty() && outputs::MetaStockFolders::AskRetryLocked(symbol);
        // Checked a second time because this object can be destroyed while a message box is open.
        if (alive.expired()) return;
        // Has to be cleared before BuildQuyBars, which returns at once while it is set.
        asking_ = false;
        if (roads) roads->QuestionAnswered(FolderRoad::SecondSource);
        // The program closed while it was up: nothing more is written, nor any folder opened
        // again after the close closed it.
        if (roads && roads->Closed()) return;
        // Cancel passes the row over, as a security that could not be prepared.
        if (!retry) rows_done_.insert(row);
        BuildQuyBars();
    });
}

// Leaves one bar for each time. Sorting puts equal times side by side, which the comparison of
// neighbours needs, and save_batch relies on the same order when it takes the last row as the
// newest.
void SecondSource::TrimQuyBars() {
    comp::TQelMemoryData& save = dm_.TblTempDataSave;
    if (save.IsEmpty()) return;
    save.SortOnFields("StaTS", false, false);
    const int time = save.FieldByName("StaTS").Index();
    // From the end back: a row with the bar time of the row after it goes, so the row kept
    // for each time is the later one in sorted order.
    for (int pos = save.RecordCount() - 2; pos >= 0; --pos) {
        if (save.ValueAt(pos, time) == save.ValueAt(pos + 1, time)) {
            // ValueAt counts rows from 0 and record numbers start at 1, so this is the row at pos.
            // Going backwards, a deletion moves only rows already checked.
            save.SetRecNo(pos + 1);
            save.Delete();
        }
    }
}

// Gives the tick size for an item name without its period. A missing item, an unreadable or
// non-positive tick and an exception all end in the default, so callers need no check.
double SecondSource::FindQuyItem(const std::string& name) {
    constexpr double kDefault = 0.0001;
    try {
        comp::TQelMemoryData& items = dm_.TblItemsTmp;
        // The registry is read only while the table is empty; later calls use the rows in memory.
        if (items.IsEmpty()) comp::LoadTableFromRegistry(kUser, second_source_key() + "\\Items", items);
        const int name_field = items.FieldByName("Name").Index();
        const int tick_field = items.FieldByName("TickSize").Index();
        for (int i = 0; i < items.RecordCount(); ++i) {
            const fw::FieldValue v = items.ValueAt(i, name_field);
            const std::string* s = std::get_if<std::string>(&v);
            if (!s || *s != name) continue;
            const fw::FieldValue t = items.ValueAt(i, tick_field);
            const std::string* text = std::get_if<std::string>(&t);
            double tick = 0;
            if (text && fw::TryStrToFloat(*text, tick, *fw::shared_user_format_settings()) && tick > 0) return tick;
            return kDefault;
        }
    } catch (const std::exception&) {
    }
    return kDefault;
}

// Writes the bars in the save table to every active, unexpired options row with their symbol and
// this source. False means it stopped at a question, and rows_done_ then tells the next run which
// rows to pass over.
bool SecondSource::SaveQuyBars(double tick) {
    comp::TQelMemoryData& save = dm_.TblTempDataSave;
    fw::DataSet& options = dm_.TblOptions;
    save.First();
    const std::string symbol = save.FieldByName("Symbol").AsString();
    // The options table's cursor may be a pass's: it is put back afterwards.
    const fw::Bookmark kept = options.GetBookmark();
    bool whole = true;
    for (options.First(); !options.Eof(); options.Next()) {
        outputs::ItemRow row;
        row.Symbol = options.FieldByName(item_fields::Symbol).AsString();
        if (row.Symbol != symbol) continue;
        row.Directory = options.FieldByName(item_fields::Directory).AsString();
        if (host_.SourceOfDirectory(row.Directory) != kSecondSource) continue;
        if (!options.FieldByName(item_fields::Active).AsBoolean() || options.FieldByName(item_fields::IsExpired).AsBoolean())
            continue;
        row.Name = options.FieldByName(item_fields::Name).AsString();
        row.Period = std::int32_t(options.FieldByName(item_fields::Period).AsInteger());
        row.LoadDate = options.FieldByName(item_fields::LoadDate).AsDateTime();
        // What identifies the row: the table may be rebuilt while a question is open.
        const std::string key = row.Directory + ";" + row.Name + ";" + std::to_string(row.Period) + ";" + row.Symbol;
        if (rows_done_.count(key) || folders_refused_.count(row.Directory)) continue;
        const outputs::Preparation prepared = writer_.TryPrepareItemFile(row, false);
        if (!prepared.boxes.empty()) {
            folders_refused_.insert(row.Directory);
            host_.WriteToLog("Folder " + row.Directory + " left out until the receiving device connects again.");
        }
        if (!prepared.locked.empty() || !prepared.boxes.empty()) {
            // After an error the row is finished whatever the answer. A row that is only locked
            // stays open, so that Retry comes back to it and Cancel alone marks it done.
            if (!prepared.boxes.empty()) rows_done_.insert(key);
            ask(prepared, key);
            whole = false;
            break;
        }
        // Marked before writing, so a stop at a later row does not write this one twice when the
        // batch resumes.
        rows_done_.insert(key);
        if (!prepared.ready) continue;
        // The series "QUY" neither moves the load date nor empties the table, so every
        // matching row gets the same bars.
        if (!writer_.WriteBars(row, save, "QUY", tick).handled)
            host_.WriteToLog("Bars of " + symbol + " not written to " + row.Directory + ".");
    }
    if (options.BookmarkValid(kept)) options.GotoBookmark(kept);
    // Cleared only when the symbol is complete; otherwise the same keys would shut out its rows in
    // the next batch.
    if (whole) rows_done_.clear();
    return whole;
}

void SecondSource::SendQuyBars(fw::DataSet& bars) {
    // Hours between the bars' server time and the time sent out, taken off below as a fraction of
    // a day.
    const double hours = DaylightNow() ? 2 : 1;
    for (bars.First(); !bars.Eof(); bars.Next()) {
        try {
            const std::string symbol = bars.FieldByName("Symbol").AsString();
            const double tick = FindQuyItem(before_underscore(symbol));
            const fw::DateTime time = bars.FieldByName("StaTS").AsDateTime() - hours / fw::kHoursPerDay;
            SendQuyBarTicks(symbol, comp::RoundHalfAway(bars.FieldByName("Vol").AsFloat()), tick, time,
                            bars.FieldByName("Opn").AsFloat(), bars.FieldByName("High").AsFloat(),
                            bars.FieldByName("Low").AsFloat(), bars.FieldByName("Cls").AsFloat());
        } catch (const std::exception&) {
            // The next row follows.
        }
    }
}

void SecondSource::SendQuyBarTicks(const std::string& symbol, std::int32_t volume, double tick, fw::DateTime time,
                                   double open, double high, double low, double close) {
    const SecondSourceOptions options = host_.ReadSecondSourceOptions();
    // An item the server itself lists is left to the server while logged in, unless mixing is
    // switched on.
    if (host_.LoggedIn() && !options.DataMix && host_.ServerListsItem(before_underscore(symbol))) return;
    const int decimals = DecimalsOfTick(tick);
    if (!options.Ms) return;
    bool warning = false;
    const std::vector<QuyTick> ticks = QuyBarTicks(volume, scaled(open, decimals), scaled(high, decimals),
                                                   scaled(low, decimals), scaled(close, decimals), warning);
    // All ticks of a bar carry the bar's time; only their order shows the course of the price.
    for (const QuyTick& t : ticks) feed_.SendDataToMS(symbol, time, t.price, t.volume, decimals, true, t.price, t.price, t.price);
    if (warning) host_.WriteToLog("Warning: Invalid volume in " + symbol);
}

// Parses into a separate table first, so a failed answer leaves both the list in use and the
// stored one as they were.
bool SecondSource::StoreQuyItemsAnswer(std::string_view answer) {
    comp::TQelMemoryData fresh;
    fresh.SetFieldDefs(dm_.TblItemsTmp.FieldDefs());
    fresh.Open();
    std::string reason;
    if (!ReadQuyItemsAnswer(answer, fresh, reason)) {
        host_.WriteToLog("Brenquet items list not updated: " + reason + ".");
        return false;
    }
    comp::TQelMemoryData& items = dm_.TblItemsTmp;
    items.EmptyTable();
    items.LoadFromDataSet(fresh, 0, false);
    const std::string key = second_source_key();
    // The old key goes first, so that no rows of a longer earlier list remain beside the new ones.
    comp::DeleteRegKey(kUser, key + "\\Items");
    comp::SaveTableToRegistry(kUser, key + "\\Items", items);
    comp::TQelMemoryData& intervals = dm_.TblIntervalsTmp;
    intervals.EmptyTable();
    intervals.Append();
    intervals.FieldByName("_Id_").SetAsInteger(1);
    intervals.FieldByName("Val").SetValue(std::string("1"));
    intervals.Post();
    comp::SaveTableToRegistry(kUser, key + "\\Intervals", intervals);
    host_.WriteToLog("Brenquet items list updated.");
    return true;
}

void SecondSource::UpdateQuyItemsList() {
    std::string host = comp::ReadRegString(kUser, second_source_key(), "ItemsHost");
    if (host.empty()) host = kQuyItemsHost;
    Socket socket;
    socket.fd = tcp_connect(host.c_str(), 80);
    if (socket.fd == -1) {
        host_.WriteToLog("Can't connect to Brenquet website.");
        return;
    }
    const std::string request = std::string("GET ") + kQuyItemsPath + " HTTP/1.0\r\n\r\n";
    // The answer is read where it is received, with no file of it: a file in the current
    // folder would land wherever the program was started from (a read-only or a shared
    // folder among them), and nothing but this reading ever looks at it.
    std::string answer;
    // After an incomplete send nothing is read, and the empty answer is logged as "no answer" by
    // the storing step.
    if (tcp_send(socket.fd, 60000, request.data(), int(request.size())) == int(request.size())) {
        std::vector<char> buffer(10240);
        while (answer.size() < kMaxItemsAnswer) {
            const int n = tcp_recv(socket.fd, 60000, buffer.data(), int(buffer.size()));
            // Zero is the end of the connection, which closes an HTTP/1.0 answer; below zero is an
            // error. What came before is still handed on.
            if (n <= 0) break;
            answer.append(buffer.data(), std::size_t(n));
        }
    }
    StoreQuyItemsAnswer(answer);
}

}  // namespace shell
