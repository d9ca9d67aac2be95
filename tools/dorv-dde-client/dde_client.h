// A small DDE client (Windows DDEML) for trying the program's DDE items: connect to a
// service and topic, request items as text, hold advise loops and collect what they
// bring. One thread: the one that made it, which must pump messages (Pump) for advise
// data to arrive.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ddeclient {

class DdeClient {
public:
    DdeClient();
    ~DdeClient();
    DdeClient(const DdeClient&) = delete;
    DdeClient& operator=(const DdeClient&) = delete;

    bool Connect(const std::string& service, const std::string& topic);
    // The item's CF_TEXT, or nullopt when the server has no such item or fails.
    std::optional<std::string> Request(const std::string& item, int timeout_ms = 5000);
    // A hot advise loop on the item; false when the server refuses it.
    bool Advise(const std::string& item, int timeout_ms = 5000);
    // Dispatches messages for at most ms, or until count advises have arrived in all.
    void Pump(int ms, std::size_t count);
    // (item, text) of every advise received, in order.
    std::vector<std::pair<std::string, std::string>> advised;
    // DDEML's error code of the last failed transaction.
    unsigned last_error = 0;

private:
    unsigned long instance_ = 0;
    void* conversation_ = nullptr;
};

}  // namespace ddeclient
