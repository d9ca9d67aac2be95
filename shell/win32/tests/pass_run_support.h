// What the tests of Dorv.exe's download share: one RSA key for their test servers, and a
// security's bars read back from a MetaStock folder as another program reads them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fw/win32/wide.h"
#include "outputs/metastock.h"
#include "zyr/crypto.h"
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

// The security's bars; none when the folder or the security cannot be read.
inline std::vector<MSBar> read_back(const std::wstring& folder, const std::string& symbol) {
    std::vector<MSBar> bars;
    MSDirectory* dir = ms_open_directory(fw::win32::narrow(folder), 800, "test", "reader");
    if (!dir) return bars;
    if (MSSecurity* s = ms_find_security(dir, symbol)) ms_read_bars(dir, s, bars);
    ms_close_directory(dir);
    return bars;
}

}  // namespace pass_run_support
