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

// The bars each data file of a folder holds (F*.DAT, F*.MWD), told by the files' sizes
// alone, for waiting on a folder Dorv.exe is writing. Nothing else of the folder is opened:
// read_back takes a security's read lock, and a write that meets it stops at "Item X is
// locked."; joining the folder opens its masters, which Dorv.exe may be opening itself.
// record_bytes: one record of the folder's securities (4 bytes a field).
inline std::vector<int> data_file_bars(const std::wstring& folder, int record_bytes) {
    std::vector<int> counts;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"F*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return counts;
    do {
        const std::wstring name = found.cFileName;
        const std::size_t dot = name.rfind(L'.');
        const std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot);
        if (_wcsicmp(extension.c_str(), L".DAT") != 0 && _wcsicmp(extension.c_str(), L".MWD") != 0) continue;
        const std::uint64_t size = (std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        counts.push_back(size < std::uint64_t(record_bytes) ? 0 : int(size / std::uint64_t(record_bytes)) - 1);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return counts;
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
