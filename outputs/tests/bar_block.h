// A block of bars as the server's bar tables hold it, in a small data set of its own (the
// outputs' tests do not link the client components' memory data set), and an in-memory
// host of the folder management.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fw/dataset.h"
#include "fw/datetime.h"
#include "outputs/metastock_folders.h"

namespace barstest {

inline fw::DateTime at(int y, int mo, int d, int h = 0, int mi = 0) {
    return fw::EncodeDate(y, mo, d) + fw::EncodeTime(h, mi, 0);
}
// The library's bar time of a date-time.
inline int32_t seconds_of(fw::DateTime t) { return int32_t(std::llround((t - 25569.0) * 86400.0)); }

// A security's bars, read as another program would (empty when there are none).
inline std::vector<MSBar> read_back(const std::string& folder, const std::string& symbol) {
    std::vector<MSBar> bars;
    MSDirectory* dir = ms_open_directory(folder, 651, "reader", "");
    if (!dir) return bars;
    if (MSSecurity* s = ms_find_security(dir, symbol)) ms_read_bars(dir, s, bars);
    ms_close_directory(dir);
    return bars;
}

class BlockSet final : public fw::DataSet {
public:
    // The bar table's fields: _Id_, StaTS, then Opn..Vol, AskOpn..AskVol, BidOpn..BidVol,
    // prices and volumes as numbers or (text_prices) as the texts the server sent.
    explicit BlockSet(bool text_prices = false) : text_prices_(text_prices) {
        const fw::FieldType price = text_prices ? fw::FieldType::ftString : fw::FieldType::ftFloat;
        AddFieldDef({"_Id_", fw::FieldType::ftInteger});
        AddFieldDef({"StaTS", fw::FieldType::ftDateTime});
        for (const char* prefix : {"", "Ask", "Bid"})
            for (const char* name : {"Opn", "High", "Low", "Cls", "Vol"})
                AddFieldDef({std::string(prefix) + name, price});
        Open();
    }
    // One bar of every series; ask and bid prices are the plain ones plus 1 and 2.
    void add(int id, fw::DateTime start, double open, double high, double low, double close, double volume) {
        Append();
        FieldByName("_Id_").SetAsInteger(id);
        FieldByName("StaTS").SetAsDateTime(start);
        const char* names[] = {"Opn", "High", "Low", "Cls"};
        const double prices[] = {open, high, low, close};
        const char* prefixes[] = {"", "Ask", "Bid"};
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 4; ++i) FieldByName(std::string(prefixes[k]) + names[i]).SetAsFloat(prices[i] + k);
            FieldByName(std::string(prefixes[k]) + "Vol").SetAsFloat(volume);
        }
        Post();
    }
    bool text_prices() const { return text_prices_; }
    void set_text(const std::string& field, const std::string& text) {
        Edit();
        FieldByName(field).SetAsString(text);
        Post();
    }

protected:
    int StoreCount() const override { return int(rows_.size()); }
    const fw::Row& StoreRow(int position) const override { return rows_[std::size_t(position)].second; }
    std::int32_t StoreId(int position) const override { return rows_[std::size_t(position)].first; }
    int StoreFind(std::int32_t id) const override {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].first == id) return int(i);
        return -1;
    }
    std::int32_t StoreLastId() const override { return last_id_; }
    void StoreWrite(int position, fw::Row&& row) override { rows_[std::size_t(position)].second = std::move(row); }
    int StoreInsert(int position, fw::Row&& row) override {
        rows_.insert(rows_.begin() + position, {++last_id_, std::move(row)});
        return position;
    }
    void StoreDelete(int position) override { rows_.erase(rows_.begin() + position); }
    void StoreClear() override { rows_.clear(); }

private:
    bool text_prices_;
    std::vector<std::pair<std::int32_t, fw::Row>> rows_;
    std::int32_t last_id_ = 0;
};

// Item lists kept in memory by folder, the log as lines, tick sizes by item name.
class MemoryHost final : public outputs::FolderHost {
public:
    std::map<std::string, std::vector<outputs::FolderItem>> lists;
    std::vector<std::string> log;
    std::map<std::string, double> ticks;
    int saves = 0, fronts = 0;
    outputs::FolderOptions options;

    outputs::FolderOptions ReadFolderOptions() override { return options; }
    std::vector<outputs::FolderItem> LoadItems(const std::string& folder) override { return lists[folder]; }
    bool SaveItems(const std::string& folder, const std::vector<outputs::FolderItem>& items) override {
        lists[folder] = items;
        ++saves;
        return true;
    }
    void WriteToLog(const std::string& line) override { log.push_back(line); }
    void BringToFront() override { ++fronts; }
    double ItemTickSize(const std::string& name) override {
        auto it = ticks.find(name);
        return it == ticks.end() ? 0 : it->second;
    }
};

inline outputs::FolderItem item(const std::string& name, const std::string& period_text, int32_t period,
                                fw::DateTime load_date = 0, bool active = true) {
    outputs::FolderItem i;
    i.Name = name;
    i.Symbol = name;
    i.PeriodStr = period_text;
    i.Period = period;
    i.LoadDate = load_date;
    i.Active = active;
    return i;
}

}  // namespace barstest
