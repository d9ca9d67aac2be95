// What the tests of Dorv.exe's download share: one RSA key for their test servers, a
// market's test server started, a security's bars read back from a MetaStock folder as
// another program reads them (or only counted, while Dorv.exe writes them), and a security
// held locked by another program.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fw/win32/wide.h"
#include "outputs/metastock.h"
#include "zyr/crypto.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace pass_run_support {

// Made once per test program: generating a key takes a while.
inline std::shared_ptr<const RSAPrivateKey> shared_key() {
    static std::shared_ptr<const RSAPrivateKey> key = [] {
        std::string error;
        random_seed();
        return zyrtest::generate_key(1024, &error);
    }();
    return key;
}

// The market's tables and quote tables put in the model, whose bars end at `until`, and
// the server started for the user dtrader (password s3cret); the model's answers are not
// installed yet, so that a test's own rules of a kind come first.
// keys_delay_ms: the server answers the tables' keys that much later, after their records.
inline ::testing::AssertionResult start_market_server(zyrtest::TestServer& server, zyrtest::TableModel& model,
                                                      const std::shared_ptr<zyrtest::Market>& market,
                                                      std::int64_t until, int keys_delay_ms = 0,
                                                      zyrtest::BarValues values = zyrtest::BarValues::Texts) {
    zyrtest::add_market_tables(model, market, until, values);
    zyrtest::add_quote_tables(model, market);
    zyrtest::Options o;
    o.key = shared_key();
    o.users["dtrader"] = "s3cret";
    o.keys_delay_ms = keys_delay_ms;
    std::string error;
    if (server.start(o, &error) != 0) return ::testing::AssertionFailure() << "the test server: " << error;
    return ::testing::AssertionSuccess();
}

// The security's bars; none when the folder or the security cannot be read.
inline std::vector<MSBar> read_back(const std::wstring& folder, const std::string& symbol) {
    std::vector<MSBar> bars;
    MSDirectory* dir = ms_open_directory(fw::win32::narrow(folder), 800, "test", "reader");
    if (!dir) return bars;
    if (MSSecurity* s = ms_find_security(dir, symbol)) ms_read_bars(dir, s, bars);
    ms_close_directory(dir);
    return bars;
}

// How many bars a security's data file holds, told by the file's size alone, for waiting
// on a folder Dorv.exe is writing: read_back takes the security's read lock, and a write
// that meets it stops at "Item X is locked.". -1 while the folder or the security is not
// there yet.
inline int bars_on_disk(const std::wstring& folder, const std::string& symbol) {
    MSDirectory* dir = ms_open_directory(fw::win32::narrow(folder), 800, "test", "watcher");
    if (!dir) return -1;
    const MSSecurity* s = ms_find_security(dir, symbol);
    const int file_number = s ? s->file_number : 0;
    const int record = s ? s->field_count * 4 : 0;
    ms_close_directory(dir);
    if (record <= 0) return -1;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::wstring file = folder + fw::win32::widen(ms_data_file_name(file_number));
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return -1;
    const std::uint64_t size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size < std::uint64_t(record) ? 0 : int(size / std::uint64_t(record)) - 1;
}

// An intraday security of a folder as the pass describes it.
inline MSSecurity intraday_security(const std::string& symbol, const std::string& description, int minutes) {
    MSSecurity security{};
    security.in_use = 1;
    security.period = 'I';
    security.field_mask = MS_MASK_INTRADAY;
    security.field_count = 7;
    security.interval = minutes;
    std::strncpy(security.symbol, symbol.c_str(), sizeof security.symbol - 1);
    std::strncpy(security.description, description.c_str(), sizeof security.description - 1);
    return security;
}

// Another program's hold on one security of a folder: the folder opened as another user
// with the security's write lock taken, until release() or the holder's end.
class HeldByAnother {
public:
    HeldByAnother(const std::wstring& folder, const std::string& symbol)
        : dir_(ms_open_directory(fw::win32::narrow(folder), 651, "MetaStock", "someone")) {
        held_ = dir_ && ms_lock_security(dir_, ms_find_security(dir_, symbol), MS_LOCK_WRITE, true);
    }
    ~HeldByAnother() { release(); }
    HeldByAnother(const HeldByAnother&) = delete;
    HeldByAnother& operator=(const HeldByAnother&) = delete;
    bool held() const { return held_; }
    void release() {
        if (dir_) ms_close_directory(dir_);
        dir_ = nullptr;
    }

private:
    MSDirectory* dir_;
    bool held_ = false;
};

}  // namespace pass_run_support
