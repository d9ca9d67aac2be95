// The bar writer: one block of bars of the prepared item to its MetaStock security, the
// exports and the extra output file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "fw/code_page.h"
#include "fw/file_names.h"
#include "fw/message_box.h"
#include "outputs/dates.h"
#include "outputs/metastock_folders.h"

namespace outputs {

namespace {

struct SeriesFields {
    const char *open, *high, *low, *close, *volume;
};

SeriesFields fields_of(std::string_view series) {
    if (series == "ASK") return {"AskOpn", "AskHigh", "AskLow", "AskCls", "AskVol"};
    if (series == "BID") return {"BidOpn", "BidHigh", "BidLow", "BidCls", "BidVol"};
    return {"Opn", "High", "Low", "Cls", "Vol"};
}

std::string text_of(const fw::Field* field, const fw::FormatSettings& settings) {
    if (!field) return "";
    try {
        return field->Text(settings);
    } catch (const std::exception&) {
        return "";
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool is_weekend(DateTime t) {
    const int day = fw::DayOfWeek(t);
    return day == 1 || day == 7;
}

// Which of a bar's numbers a record cannot keep (-1 when it keeps them all): the open,
// high, low, close (0 to 3) or the volume (4). Prices of either sign and lows or highs that
// do not hold the open and close are stored as they come: spreads and some futures trade
// at zero or below, and one bar with an odd high is the vendor's to mend, not a reason to
// stop the item.
int bar_fault(const MSBar& bar) {
    const double numbers[] = {bar.open, bar.high, bar.low, bar.close, bar.volume};
    for (int i = 0; i < 5; ++i)
        if (!RecordKeepsNumber(numbers[i])) return i;
    return -1;
}

// Bars end within the 32-bit seconds since 1970 a data record's time comes from.
bool in_time_range(DateTime t) {
    const double seconds = (t - Epoch1970) * 86400.0;
    return std::isfinite(seconds) && seconds >= 0 && seconds < double(INT32_MAX);
}

}  // namespace

bool RecordKeepsNumber(double value) {
    // What a data record's single-precision number holds faithfully: 0, and the normal
    // floats of either sign up to the top exponent the record's format keeps (the two above
    // it are cut to its largest value, the ones below the normal range lose their digits).
    const double magnitude = std::fabs(value);
    return value == 0 || (magnitude >= double(std::numeric_limits<float>::min()) && magnitude < 0x1p126);
}

namespace {

// A server's number text may take a point where the user's separator is another (a comma
// on a Russian Windows). Out of line: the texts read by the million take the user's way.
[[gnu::noinline]] double number_with_point(std::string_view text, const fw::FormatSettings& settings) {
    fw::FormatSettings point = settings;
    point.decimal_separator = '.';
    double value = 0;
    if (fw::TryStrToFloat(text, value, point)) return value;
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

double BarNumberOfText(std::string_view text, const fw::FormatSettings& settings) {
    if (text.empty()) return 0;
    double value = 0;
    if (fw::TryStrToFloat(text, value, settings)) return value;
    return number_with_point(text, settings);
}

void MetaStockFolders::run_export(BarExport* target, bool& missing_logged, const char* name, const ExportBlock& block) {
    if (!target) {
        if (!missing_logged) log(std::string(name) + " export is not available: nothing exported.");
        missing_logged = true;
        return;
    }
    try {
        target->ExportBars(block);
    } catch (const std::exception& e) {
        log(std::string(name) + " export of " + block.item_symbol + " failed: " + e.what());
    } catch (...) {
        log(std::string(name) + " export of " + block.item_symbol + " failed.");
    }
}

// The bars of one block, first to last, as the writer reads them.
class MetaStockFolders::BarSource {
public:
    struct Values {
        DateTime start = 0;
        double open = 0, high = 0, low = 0, close = 0, volume = 0;
    };
    virtual ~BarSource() = default;
    virtual int Count() = 0;
    // The next bar's numbers; false past the last one.
    virtual bool Next(Values& values) = 0;
    // The output file's texts of the bar Next gave last: its id, and ";" before each of the
    // open, high, low, close and volume.
    virtual std::string IdText(const fw::FormatSettings& settings) = 0;
    virtual void AppendValueTexts(std::string& line, const fw::FormatSettings& settings) = 0;
    // The text of one of those values of the bar Next gave last (0 the open ... 4 the volume).
    virtual std::string ValueText(int index, const fw::FormatSettings& settings) = 0;
};

namespace {

// A data set's records through its fields; a field that is missing or empty reads as 0
// and as "", a value that does not convert (a text that is no number: the server's "NAN",
// "INF", a number cut short) as not a number, so that its block is refused rather than
// stored with a price of 0. The data set stays on the record read last.
class FieldBars final : public MetaStockFolders::BarSource {
public:
    FieldBars(fw::DataSet& bars, std::string_view series) : bars_(bars) {
        const SeriesFields names = fields_of(series);
        id_ = bars.FieldCount() > 0 ? &bars.Fields(0) : nullptr;
        // Looked up once for the block: the fields stay while the records change.
        start_ = bars.FindField("StaTS");
        values_ = {bars.FindField(names.open), bars.FindField(names.high), bars.FindField(names.low),
                   bars.FindField(names.close), bars.FindField(names.volume)};
    }
    int Count() override { return bars_.RecordCount(); }
    bool Next(Values& v) override {
        if (started_) bars_.Next();
        else bars_.First();
        started_ = true;
        if (bars_.Eof()) return false;
        // The record's values are read in one piece, as its fields would read them.
        const fw::Row* row = bars_.CurrentRow();
        const fw::FormatSettings& settings = *fw::shared_user_format_settings();
        auto number = [&](const fw::Field* field) {
            if (!row || !field || std::size_t(field->Index()) >= row->size()) return 0.0;
            const fw::FieldValue& value = (*row)[std::size_t(field->Index())];
            if (const auto* text = std::get_if<std::string>(&value)) return BarNumberOfText(*text, settings);
            try {
                return fw::FieldValueAsFloat(value, settings);
            } catch (const std::exception&) {
                return std::numeric_limits<double>::quiet_NaN();
            }
        };
        v.start = number(start_);
        v.open = number(values_[0]);
        v.high = number(values_[1]);
        v.low = number(values_[2]);
        v.close = number(values_[3]);
        v.volume = number(values_[4]);
        return true;
    }
    std::string IdText(const fw::FormatSettings& settings) override { return text_of(id_, settings); }
    void AppendValueTexts(std::string& line, const fw::FormatSettings& settings) override {
        for (const fw::Field* field : values_) line += ";" + text_of(field, settings);
    }
    std::string ValueText(int index, const fw::FormatSettings& settings) override {
        return text_of(values_[std::size_t(index)], settings);
    }

private:
    fw::DataSet& bars_;
    const fw::Field* id_ = nullptr;
    const fw::Field* start_ = nullptr;
    std::array<const fw::Field*, 5> values_{};
    bool started_ = false;
};

// Plain records, read as a data set of number fields holding them reads: the volume a
// whole number, the texts those of a float and a whole number field.
class RecordBars final : public MetaStockFolders::BarSource {
public:
    explicit RecordBars(std::span<const BarRecord> bars) : bars_(bars) {}
    int Count() override { return int(bars_.size()); }
    bool Next(Values& v) override {
        if (next_ >= bars_.size()) return false;
        const BarRecord& bar = bars_[next_++];
        v = {bar.time, bar.open, bar.high, bar.low, bar.close, double(bar.volume)};
        return true;
    }
    std::string IdText(const fw::FormatSettings&) override { return "1"; }
    void AppendValueTexts(std::string& line, const fw::FormatSettings& settings) override {
        const BarRecord& bar = bars_[next_ - 1];
        for (double price : {bar.open, bar.high, bar.low, bar.close}) line += ";" + fw::FloatToStr(price, settings);
        line += ";" + fw::IntToStr(bar.volume);
    }
    std::string ValueText(int index, const fw::FormatSettings& settings) override {
        const BarRecord& bar = bars_[next_ - 1];
        const double prices[] = {bar.open, bar.high, bar.low, bar.close};
        return index < 4 ? fw::FloatToStr(prices[index], settings) : fw::IntToStr(bar.volume);
    }

private:
    std::span<const BarRecord> bars_;
    std::size_t next_ = 0;
};

}  // namespace

WriteResult MetaStockFolders::WriteBars(const ItemRow& row, fw::DataSet& bars, std::string_view series,
                                        double tick_size) {
    FieldBars source(bars, series);
    return write_bars(row, source, series, tick_size);
}

WriteResult MetaStockFolders::WriteBars(const ItemRow& row, std::span<const BarRecord> bars, double tick_size) {
    RecordBars source(bars);
    return write_bars(row, source, "", tick_size);
}

WriteResult MetaStockFolders::write_bars(const ItemRow& row, BarSource& bars, std::string_view series,
                                         double tick_size) {
    double tick = tick_size;
    if (!(tick > 0)) tick = host_.ItemTickSize(row.Name);
    if (!(tick > 0)) tick = 0.0001;  // no tick, or one of 0 or below from the server
    for (;;) {
        std::string asked_for;
        WriteResult result = locked([&] { return write_bars_locked(row, bars, series, tick, asked_for); });
        // The question comes before the first bar is read: Retry starts the block afresh,
        // unless the work it was for ended while it was up (the folder was closed and
        // forgotten, as at the end of a pass): nothing is written after that end.
        if (asked_for.empty()) return result;
        const std::uint64_t cleared = clears();
        if (!host_.AskRetryLocked(asked_for) || clears() != cleared) return result;
    }
}

WriteResult MetaStockFolders::write_bars_locked(const ItemRow& row, BarSource& bars, std::string_view series,
                                                double tick, std::string& asked_for) {
    WriteResult result;
    if (!hold_row(row)) return result;
    const std::string symbol = SeriesSymbol(row.Symbol, series);
    MSSecurity* security = ms_find_security(dir_, symbol);
    if (!security) {
        show_error("Item '" + symbol + "' not found.");
        return result;
    }
    switch (lock_allows(dir_, security, symbol)) {
        case LockVerdict::Allowed: break;
        case LockVerdict::Ask: asked_for = symbol; return result;
        case LockVerdict::Refused: return result;
    }
    // The series of one block come ASK, BID and then the plain one, each written on its own:
    // the output file gets the lines of all of them once the plain one is written whole, so
    // that a block written again after a failure is never in the file twice.
    const bool bid_or_ask = series == "ASK" || series == "BID";
    const std::string row_key = row.Directory + ";" + row.Symbol + ";" + std::to_string(row.Period);
    if (series == "ASK" || pending_out_row_ != row_key) pending_out_lines_.clear();
    pending_out_row_ = row_key;
    // The plain series takes the lines of its ASK and BID series whatever becomes of it.
    std::string series_lines = bid_or_ask ? std::string() : std::exchange(pending_out_lines_, {});
    const bool out = !out_file_.empty();

    const std::string item_symbol = SeriesSymbol(row.Name, series);
    // The block of the call before is emptied, its room kept: a writer of large blocks
    // (the fast download's rows) then takes no fresh memory for each.
    ExportBlock& block = block_;
    block.bars.clear();
    block.times.clear();
    block.security_symbol = symbol;
    block.item_symbol = item_symbol;
    block.period = row.Period;
    DateTime last_taken_start = 0;
    const int count = bars.Count();
    // Only the exports read the bars' date-times.
    const bool exported = options_.TradingSolutions || options_.Ensign;
    block.bars.reserve(std::size_t(count));
    if (exported) block.times.reserve(std::size_t(count));

    // A block is stored whole or not at all. Bars that end at or before the row's load date
    // or the security's last bar are ones the item has (a server resends its last bar) and
    // are passed over; the others come in rising time, each one a bar the records hold. The
    // output file's lines wait for the block to be written.
    std::string out_lines;
    std::string fault;
    int record = 0;
    DateTime previous_end = row.LoadDate;
    // The security's last stored bar bounds it too: a block that comes again, or a row
    // whose load date lags the folder, never puts a bar in twice or out of order.
    const int32_t stored_last = security->bar_count != 0 ? ms_tm_to_time(security->last_time) : 0;
    const auto stored = [&](DateTime end) {
        return stored_last > 0 && in_time_range(end) &&
               BarMinuteTime(MidnightAdjusted(end, row.Period, options_.MidnightAdj)) <= stored_last;
    };
    BarSource::Values values;
    while (bars.Next(values)) {
        ++record;
        const DateTime start = values.start;
        const DateTime end = AddIntradayPeriod(row.Period, start);
        // Only bars ahead of the first new one (no block end yet) are passed over so: behind
        // it, a bar that does not come after the one before makes the block's order wrong.
        const bool ahead_of_new = result.block_end == 0;
        if (ahead_of_new && std::isfinite(end) && (!(end > row.LoadDate) || stored(end))) continue;
        if (!in_time_range(end)) {
            fault = "its time is out of range";
        } else if (!(end > previous_end)) {
            fault = "it does not come after the bar before it, which ends " + fw::DateTimeToStr(previous_end, out_settings_);
        }
        if (!fault.empty()) {
            fault = "bar " + std::to_string(record) + " (" + fw::FloatToStr(start, out_settings_) + "): " + fault;
            break;
        }
        previous_end = end;
        result.block_end = end;
        const double volume = values.volume;
        const auto value_fault = [&](int index) {
            return "bar " + std::to_string(record) + " at " + fw::DateTimeToStr(start, out_settings_) + ": " +
                   (index < 4 ? "price " : "volume ") + bars.ValueText(index, out_settings_) +
                   " is no number a MetaStock record holds";
        };
        // A volume that is no finite number is the block's fault, not a bar without trades.
        if (!std::isfinite(volume)) {
            fault = value_fault(4);
            break;
        }
        if (!(volume > 0)) continue;
        if (row.Period >= 86400 && is_weekend(start)) continue;
        MSBar bar;
        bar.open = RoundToTick(values.open, tick);
        bar.high = RoundToTick(values.high, tick);
        bar.low = RoundToTick(values.low, tick);
        bar.close = RoundToTick(values.close, tick);
        bar.volume = volume;
        bar.open_interest = 0;
        const DateTime t = MidnightAdjusted(end, row.Period, options_.MidnightAdj);
        bar.time = BarMinuteTime(t);
        if (const int kept_not = bar_fault(bar); kept_not >= 0) {
            fault = value_fault(kept_not);
            break;
        }
        if (!block.bars.empty() && bar.time <= block.bars.back().time) {
            fault = "bar " + std::to_string(record) + " at " + fw::DateTimeToStr(start, out_settings_) +
                    ": its minute is that of the bar before";
            break;
        }
        if (out) {
            out_lines += bars.IdText(out_settings_) + ";" + item_symbol + ";" + std::to_string(row.Period) + ";" +
                         fw::FormatDateTime("dd.mm.yyyy hh:nn:ss", start, out_settings_);
            bars.AppendValueTexts(out_lines, out_settings_);
            out_lines += "\n";
        }
        block.bars.push_back(bar);
        if (exported) block.times.push_back(t);
        last_taken_start = start;
    }
    if (!fault.empty()) {
        pending_out_lines_.clear();
        log("Item " + symbol + ": block of " + std::to_string(count) + " bars refused, nothing of it written: " + fault +
            ". The item stays at " + fw::DateTimeToStr(row.LoadDate, out_settings_) +
            " and the next pass asks for the block again.");
        result.block_end = 0;
        result.refused = true;
        return result;
    }
    result.taken = int(block.bars.size());

    bool complete = true;
    if (result.taken > 0) {
        const int n = ms_write_bars(dir_, security, block.bars.data(), result.taken);
        result.written = std::max(n, 0);
        complete = n == result.taken;
        if (!complete) {
            // The load date stays: the next pass cuts the part written and asks again.
            log("Item " + symbol + ": " + std::to_string(result.written) + " of " + std::to_string(result.taken) +
                " bars written. " + ms_last_error());
        } else {
            if (options_.TradingSolutions)
                run_export(trading_solutions_, trading_solutions_missing_logged_, "TradingSolutions", block);
            if (options_.Ensign) run_export(ensign_, ensign_missing_logged_, "Ensign", block);
        }
    }
    if (options_.NotifyMetaStock) {
        // Sent once the lock is released: MetaStock may take its time, or hang.
        Notice notice{Notice::Kind::RefreshMetaStock};
        if (ms_prepare_refresh_notice(dir_, security, notice.refresh)) notices_.push_back(std::move(notice));
    }
    if (!complete) {
        pending_out_lines_.clear();
    } else if (bid_or_ask) {
        pending_out_lines_ += out_lines;
    } else if (out) {
        series_lines += out_lines;
        // Read by other programs: in the system's code page.
        if (File file{fw::OpenFile(out_file_, "a")}) std::fputs(fw::SystemCodePage().FromUtf8(series_lines).c_str(), file.get());
    }

    if (series.empty() && result.taken > 0 && complete) {
        if (options_.WindowState == 2) notices_.push_back({Notice::Kind::BringToFront});
        const DateTime load_date = AddIntradayPeriod(row.Period, last_taken_start);
        result.load_date = load_date;
        if (current_item_ >= 0 && std::size_t(current_item_) < items_.size()) {
            items_[std::size_t(current_item_)].LoadDate = load_date;
        }
        last_load_date_ = std::max(last_load_date_, load_date);
        if (!host_.SaveItems(row.Directory, items_)) log("Can't save the item list of " + row.Directory);
        Notice moved{Notice::Kind::LoadDateMoved};
        moved.row = row;
        moved.date = load_date;
        notices_.push_back(std::move(moved));
    }
    result.handled = complete;
    return result;
}

}  // namespace outputs
