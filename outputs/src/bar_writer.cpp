// The bar writer: one block of bars of the prepared item to its MetaStock security, the
// exports and the extra output file.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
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
    if (!dir_) return result;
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

    for (bars.First(); !bars.Eof(); bars.Next()) {
        const DateTime start = number_of(start_field);
        result.block_end = AddIntradayPeriod(row.Period, start);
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
        const DateTime t = MidnightAdjusted(AddIntradayPeriod(row.Period, start), row.Period, options_.MidnightAdj);
        bar.time = BarMinuteTime(t);
        if (out) {
            std::string line = text_of(id_field, out_settings_) + ";" + item_symbol + ";" + std::to_string(row.Period) +
                               ";" + fw::FormatDateTime("dd.mm.yyyy hh:nn:ss", start, out_settings_);
            for (const fw::Field* field : value_fields) line += ";" + text_of(field, out_settings_);
            line += "\n";
            std::fputs(line.c_str(), out.get());
        }
        block.bars.push_back(bar);
        block.times.push_back(t);
        last_taken_start = start;
    }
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
