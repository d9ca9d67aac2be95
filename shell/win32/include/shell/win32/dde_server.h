// The DDE server of the quote items (Windows DDEML): service name given (the program's
// executable name without extension), topic "quotes", the items of a DdeQuoteTable in
// CF_TEXT; requests, and advise loops that hear of every change of an item.
// Lives on one thread with a message loop (the main thread); DDEML calls back on it.
#pragma once

#include <windows.h>
#include <ddeml.h>

#include <string>

#include "shell/dde_items.h"

namespace shell::win32 {

class DdeQuoteServer final : private DdeItemsPublisher {
public:
    DdeQuoteServer(DdeQuoteTable& table, const std::string& service);
    ~DdeQuoteServer();
    DdeQuoteServer(const DdeQuoteServer&) = delete;
    DdeQuoteServer& operator=(const DdeQuoteServer&) = delete;
    // False when DDEML could not be started or the service not registered.
    bool ok() const { return ok_; }

private:
    static HDDEDATA CALLBACK Callback(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                      ULONG_PTR data1, ULONG_PTR data2);
    HDDEDATA Serve(UINT type, UINT format, HSZ topic, HSZ item);
    std::string ItemName(HSZ item) const;
    bool CanPublish(const std::string& item) override;
    void ItemChanged(const std::string& item) override;

    DdeQuoteTable& table_;
    DWORD instance_ = 0;
    HSZ service_ = nullptr;
    HSZ topic_ = nullptr;
    bool ok_ = false;
};

}  // namespace shell::win32
