// The bar writer: one block of bars of the prepared item to its MetaStock security, the
// exports and the extra output file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>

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

// A field's number; a field that is missing or does not convert gives 0.
double number_of(const fw::Field* field) {
    if (!field) return 0;
    try {
        return field->AsFloat();
    } catch (const std::exception&) {
        return 0;
    }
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

// What a data record's single-precision number holds: the normal floats up to the top
// exponent the record's format keeps (the two above it are cut to its largest value).
bool in_record_range(double value) {
    return value >= double(std::numeric_limits<float>::min()) && value < 0x1p126;
}

// Prices stay below the largest magnitude of the wire's packed decimals (2^24 - 1): a
// value there is one the server's decimal saturated at, or a marker, never a price, and the
// record's single-precision number keeps whole numbers exactly only below 2^24.
constexpr double kPriceCeiling = 16777215;

// Why a bar of a block cannot be stored ("" when it can): a price that is no finite,
// positive number the record holds, a low above or a high below the other prices, a
// volume out of range.
std::string bar_fault(const MSBar& bar, const fw::FormatSettings& settings) {
    for (double price : {bar.open, bar.high, bar.low, bar.close})
        if (!in_record_range(price) || !(price < kPriceCeiling))
            return "price " + fw::FloatToStr(price, settings) + " out of range";
    if (bar.low > std::min(bar.open, bar.close) || bar.high < std::max(bar.open, bar.close))
        return "low " + fw::FloatToStr(bar.low, settings) + " and high " + fw::FloatToStr(bar.high, settings) +
               " do not hold its open and close";
    if (!(bar.volume < 0x1p126)) return "volume " + fw::FloatToStr(bar.volume, settings) + " out of range";
    return "";
}

// Bars end within the 32-bit seconds since 1970 a data record's time comes from.
bool in_time_range(DateTime t) {
    const double seconds = (t - Epoch1970) * 86400.0;
    return std::isfinite(seconds) && seconds >= 0 && seconds < double(INT32_MAX);
}

}  // namespace

void MetaStockFolders::run_export(BarExport* target, bool& missing_logged, const char* name, const ExportBlock& block) {
    if (!target) {
        if (!missing_logged) host_.WriteToLog(std::string(name) + " export is not available: nothing exported.");
        missing_logged = true;
        return;
    }
    try {
        target->ExportBars(block);
    } catch (const std::exception& e) {
        host_.WriteToLog(std::string(name) + " export of " + block.item_symbol + " failed: " + e.what());
    } catch (...) {
        host_.WriteToLog(std::string(name) + " export of " + block.item_symbol + " failed.");
    }
}

WriteResult MetaStockFolders::WriteBars(const ItemRow& row, fw::DataSet& bars, std::string_view series,
                                        double tick_size) {
    std::lock_guard lock(mutex_);
    WriteResult result;
    if (!hold_row(row)) return result;
    const std::string symbol = SeriesSymbol(row.Symbol, series);
    MSSecurity* security = ms_find_security(dir_, symbol);
    if (!security) {
        ShowError("Item '" + symbol + "' not found.");
        return result;
    }
    if (!lock_allows(dir_, security, symbol)) return result;

    double tick = tick_size;
    if (!(tick > 0)) tick = host_.ItemTickSize(row.Name);
    if (!(tick > 0)) tick = 0.0001;  // no tick, or one of 0 or below from the server

    File out;
    if (!out_file_.empty()) out.reset(std::fopen(out_file_.c_str(), "a"));

    const SeriesFields names = fields_of(series);
    const std::string item_symbol = SeriesSymbol(row.Name, series);
    ExportBlock block;
    block.security_symbol = symbol;
    block.item_symbol = item_symbol;
    block.period = row.Period;
    DateTime last_taken_start = 0;
    const fw::Field* id_field = bars.FieldCount() > 0 ? &bars.Fields(0) : nullptr;
    // Looked up once for the block: the fields stay while the records change.
    const fw::Field* start_field = bars.FindField("StaTS");
    const std::array<const fw::Field*, 5> value_fields = {bars.FindField(names.open), bars.FindField(names.high),
                                                          bars.FindField(names.low), bars.FindField(names.close),
                                                          bars.FindField(names.volume)};
    const fw::Field* volume_field = value_fields[4];
    block.bars.reserve(std::size_t(bars.RecordCount()));
    block.times.reserve(std::size_t(bars.RecordCount()));

    // A block is stored whole or not at all: its bars come after the row's last bar, in
    // rising time, each one a bar the records can hold. The output file's lines wait for
    // the block to pass.
    std::string out_lines;
    std::string fault;
    int record = 0;
    DateTime previous_end = row.LoadDate;
    for (bars.First(); !bars.Eof() && fault.empty(); bars.Next()) {
        ++record;
        const DateTime start = number_of(start_field);
        const DateTime end = AddIntradayPeriod(row.Period, start);
        if (!in_time_range(end)) {
            fault = "its time is out of range";
        } else if (!(end > previous_end)) {
            fault = "it does not come after " + fw::DateTimeToStr(previous_end, out_settings_);
        }
        if (!fault.empty()) {
            fault = "bar " + std::to_string(record) + " (" + fw::FloatToStr(start, out_settings_) + "): " + fault;
            break;
        }
        previous_end = end;
        result.block_end = end;
        const double volume = number_of(volume_field);
        if (!(volume > 0)) continue;
        if (row.Period >= 86400 && is_weekend(start)) continue;
        MSBar bar;
        bar.open = RoundToTick(number_of(value_fields[0]), tick);
        bar.high = RoundToTick(number_of(value_fields[1]), tick);
        bar.low = RoundToTick(number_of(value_fields[2]), tick);
        bar.close = RoundToTick(number_of(value_fields[3]), tick);
        bar.volume = volume;
        bar.open_interest = 0;
        const DateTime t = MidnightAdjusted(end, row.Period, options_.MidnightAdj);
        bar.time = BarMinuteTime(t);
        fault = bar_fault(bar, out_settings_);
        if (fault.empty() && !block.bars.empty() && bar.time <= block.bars.back().time)
            fault = "its minute is that of the bar before";
        if (!fault.empty()) {
            fault = "bar " + std::to_string(record) + " at " + fw::DateTimeToStr(start, out_settings_) + ": " + fault;
            break;
        }
        if (out) {
            out_lines += text_of(id_field, out_settings_) + ";" + item_symbol + ";" + std::to_string(row.Period) + ";" +
                         fw::FormatDateTime("dd.mm.yyyy hh:nn:ss", start, out_settings_);
            for (const fw::Field* field : value_fields) out_lines += ";" + text_of(field, out_settings_);
            out_lines += "\n";
        }
        block.bars.push_back(bar);
        block.times.push_back(t);
        last_taken_start = start;
    }
    if (!fault.empty()) {
        host_.WriteToLog("Item " + symbol + ": block of " + std::to_string(bars.RecordCount()) +
                         " bars refused, nothing of it written: " + fault + ".");
        result.block_end = 0;
        result.refused = true;
        return result;
    }
    if (out) std::fputs(out_lines.c_str(), out.get());
    result.taken = int(block.bars.size());

    bool complete = true;
    if (result.taken > 0) {
        const int n = ms_write_bars(dir_, security, block.bars.data(), result.taken);
        result.written = std::max(n, 0);
        complete = n == result.taken;
        if (!complete) {
            // The load date stays: the next pass cuts the part written and asks again.
            host_.WriteToLog("Item " + symbol + ": " + std::to_string(result.written) + " of " +
                             std::to_string(result.taken) + " bars written. " + ms_last_error());
        } else {
            if (options_.TradingSolutions)
                run_export(trading_solutions_, trading_solutions_missing_logged_, "TradingSolutions", block);
            if (options_.Ensign) run_export(ensign_, ensign_missing_logged_, "Ensign", block);
        }
    }
    if (options_.NotifyMetaStock) ms_notify_metastock(dir_, security);
    out.reset();

    if (series.empty() && result.taken > 0 && complete) {
        if (options_.WindowState == 2) host_.BringToFront();
        const DateTime load_date = AddIntradayPeriod(row.Period, last_taken_start);
        result.load_date = load_date;
        if (current_item_ >= 0 && std::size_t(current_item_) < items_.size()) {
            items_[std::size_t(current_item_)].LoadDate = load_date;
        }
        last_load_date_ = std::max(last_load_date_, load_date);
        if (!host_.SaveItems(row.Directory, items_))
            host_.WriteToLog("Can't save the item list of " + row.Directory);
        host_.LoadDateMoved(row, load_date);
    }
    result.handled = complete;
    return result;
}

}  // namespace outputs
