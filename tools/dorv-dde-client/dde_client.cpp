/*
 * Talks to a DDE server through DDEML: it connects to a service and topic, requests an item's
 * text, or starts an advise loop whose updates the callback appends to advised. Without a
 * conversation from Connect, Request and Advise fail at once. Updates arrive only while this
 * thread dispatches its messages, so a caller runs Pump after Advise. The callback finds its
 * client through thread-local state set by the constructor, so a client belongs to the thread that
 * made it, one at a time.
 */
#include "dde_client.h"

#include <windows.h>
#include <ddeml.h>

#include <chrono>

namespace ddeclient {

namespace {

// DDEML's callback carries no context; the client of this thread is the one meant.
thread_local DdeClient* this_thread_client = nullptr;
thread_local DWORD this_thread_instance = 0;

std::string query(DWORD instance, HSZ h) {
    // Asked without a buffer, DDEML returns the length without the terminator: "EURUSD" gives 6,
    // the buffer takes 7 and is then cut back to 6.
    const DWORD n = DdeQueryStringA(instance, h, nullptr, 0, CP_WINANSI);
    std::string s(n + 1, '\0');
    DdeQueryStringA(instance, h, s.data(), n + 1, CP_WINANSI);
    s.resize(n);
    return s;
}

// A CF_TEXT block may be longer than its string, so the text ends at the first zero; a block
// without one is taken whole.
std::string text_of(HDDEDATA data) {
    DWORD size = 0;
    const BYTE* p = DdeAccessData(data, &size);
    if (!p) return {};
    std::string s(reinterpret_cast<const char*>(p), size);
    DdeUnaccessData(data);
    const auto zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    return s;
}

// The acknowledgement of the previous transaction may still wait in the queue; a
// transaction started before it is dispatched is not processed (seen under Wine).
void dispatch_waiting() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

HDDEDATA CALLBACK callback(UINT type, UINT, HCONV, HSZ, HSZ item, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
    if (type == XTYP_ADVDATA && this_thread_client) {
        this_thread_client->advised.emplace_back(query(this_thread_instance, item), text_of(data));
        // Tells the server that the update was received.
        return reinterpret_cast<HDDEDATA>(static_cast<UINT_PTR>(DDE_FACK));
    }
    return nullptr;
}

}  // namespace

DdeClient::DdeClient() {
    DWORD instance = 0;
    // instance_ is set only on success, and Connect refuses to go on without it.
    if (DdeInitializeA(&instance, callback, APPCMD_CLIENTONLY, 0) == DMLERR_NO_ERROR) instance_ = instance;
    this_thread_client = this;
    this_thread_instance = instance;
}

DdeClient::~DdeClient() {
    // The conversation belongs to the instance, so it ends first.
    if (conversation_) DdeDisconnect(static_cast<HCONV>(conversation_));
    if (instance_) DdeUninitialize(instance_);
    this_thread_client = nullptr;
}

bool DdeClient::Connect(const std::string& service, const std::string& topic) {
    if (!instance_) return false;
    HSZ s = DdeCreateStringHandleA(instance_, service.c_str(), CP_WINANSI);
    HSZ t = DdeCreateStringHandleA(instance_, topic.c_str(), CP_WINANSI);
    conversation_ = DdeConnect(instance_, s, t, nullptr);
    DdeFreeStringHandle(instance_, s);
    DdeFreeStringHandle(instance_, t);
    return conversation_ != nullptr;
}

std::optional<std::string> DdeClient::Request(const std::string& item, int timeout_ms) {
    if (!conversation_) return std::nullopt;
    HSZ h = DdeCreateStringHandleA(instance_, item.c_str(), CP_WINANSI);
    HDDEDATA data = nullptr;
    // A request that meets the previous acknowledgement still on its way is tried again
    // once that has been dispatched.
    for (int attempt = 0; attempt < 3 && !data; ++attempt) {
        if (attempt) Sleep(50);
        dispatch_waiting();
        data = DdeClientTransaction(nullptr, 0, static_cast<HCONV>(conversation_), h, CF_TEXT, XTYP_REQUEST,
                                    DWORD(timeout_ms), nullptr);
        // Only a transaction that was not processed is tried again. A timeout ends the loop, so
        // the caller waits for timeout_ms about once, not three times.
        if (!data && DdeGetLastError(instance_) != DMLERR_NOTPROCESSED) break;
    }
    DdeFreeStringHandle(instance_, h);
    if (!data) {
        last_error = DdeGetLastError(instance_);
        return std::nullopt;
    }
    return text_of(data);
}

bool DdeClient::Advise(const std::string& item, int timeout_ms) {
    if (!conversation_) return false;
    dispatch_waiting();
    HSZ h = DdeCreateStringHandleA(instance_, item.c_str(), CP_WINANSI);
    // A plain XTYP_ADVSTART asks for the data with each notice, which is what the callback reads;
    // the result here only tells success from failure.
    HDDEDATA r = DdeClientTransaction(nullptr, 0, static_cast<HCONV>(conversation_), h, CF_TEXT, XTYP_ADVSTART,
                                      DWORD(timeout_ms), nullptr);
    DdeFreeStringHandle(instance_, h);
    if (!r) last_error = DdeGetLastError(instance_);
    return r != nullptr;
}

void DdeClient::Pump(int ms, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The count includes updates already held: with 2 in advised, a count of 3 waits for one more.
    // It is tested between drains of the queue, so more may have come in by the return.
    while (advised.size() < count && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps until a message arrives or 10 ms pass, so the loop neither spins nor misses the
        // deadline by long.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

}  // namespace ddeclient
