/*
 * Offers a quote table's texts to DDE clients. The constructor starts DDEML, registers the service
 * and makes the object the table's publisher. ItemChanged posts an advise, for which DDEML calls
 * Callback with XTYP_ADVREQ, and Serve then reads the text from the table at that moment. All of
 * it belongs to the constructing thread.
 */
#include "shell/win32/dde_server.h"

#include <vector>

#include "fw/ascii_case.h"
#include "fw/win32/wide.h"

namespace shell::win32 {

namespace {

// DDEML's callback carries no context; an instance belongs to the thread that started
// it and is called back on that thread, so the thread's server is the one meant.
thread_local DdeQuoteServer* this_thread_server = nullptr;

}  // namespace

DdeQuoteServer::DdeQuoteServer(DdeQuoteTable& table, const std::string& service) : table_(table) {
    this_thread_server = this;
    if (DdeInitializeW(&instance_, &DdeQuoteServer::Callback,
                       APPCLASS_STANDARD | CBF_FAIL_EXECUTES | CBF_FAIL_POKES | CBF_SKIP_ALLNOTIFICATIONS,
                       0) != DMLERR_NO_ERROR) {
        // Zero makes the destructor skip the DDEML cleanup.
        instance_ = 0;
        return;
    }
    service_ = DdeCreateStringHandleW(instance_, fw::win32::widen(service).c_str(), CP_WINUNICODE);
    topic_ = DdeCreateStringHandleW(instance_, fw::win32::widen(kDdeTopic).c_str(), CP_WINUNICODE);
    ok_ = service_ && topic_ && DdeNameService(instance_, service_, nullptr, DNS_REGISTER) != nullptr;
    table_.SetPublisher(this);
}

// A name that DDE cannot carry (an atom holds at most 255 characters) gets no item.
bool DdeQuoteServer::CanPublish(const std::string& item) {
    if (item.size() > 255) return false;
    HSZ h = DdeCreateStringHandleW(instance_, fw::win32::widen(item).c_str(), CP_WINUNICODE);
    if (!h) return false;
    DdeFreeStringHandle(instance_, h);
    return true;
}

void DdeQuoteServer::ItemChanged(const std::string& item) {
    HSZ h = DdeCreateStringHandleW(instance_, fw::win32::widen(item).c_str(), CP_WINUNICODE);
    if (!h) return;
    DdePostAdvise(instance_, topic_, h);
    DdeFreeStringHandle(instance_, h);
}

DdeQuoteServer::~DdeQuoteServer() {
    // The publisher goes first, so the table cannot call into a half-destroyed server; the name is
    // unregistered while its string handle still exists.
    table_.SetPublisher(nullptr);
    if (instance_) {
        if (service_) DdeNameService(instance_, service_, nullptr, DNS_UNREGISTER);
        if (service_) DdeFreeStringHandle(instance_, service_);
        if (topic_) DdeFreeStringHandle(instance_, topic_);
        DdeUninitialize(instance_);
    }
    // A server created later on this thread may have taken the slot and keeps it.
    if (this_thread_server == this) this_thread_server = nullptr;
}

std::string DdeQuoteServer::ItemName(HSZ item) const {
    // The length excludes the terminator: for "gold" n is 4, the buffer holds 5 and is cut back to
    // 4.
    const DWORD n = DdeQueryStringW(instance_, item, nullptr, 0, CP_WINUNICODE);
    std::wstring text(n + 1, L'\0');
    DdeQueryStringW(instance_, item, text.data(), n + 1, CP_WINUNICODE);
    text.resize(n);
    return fw::win32::narrow(text);
}

HDDEDATA CALLBACK DdeQuoteServer::Callback(UINT type, UINT format, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA, ULONG_PTR,
                                           ULONG_PTR) {
    DdeQuoteServer* server = this_thread_server;
    if (!server) return nullptr;
    // No exception may unwind through DDEML's frames; null refuses the transaction.
    try {
        return server->Serve(type, format, hsz1, hsz2);
    } catch (...) {
        return nullptr;
    }
}

HDDEDATA DdeQuoteServer::Serve(UINT type, UINT format, HSZ topic, HSZ item) {
    switch (type) {
    case XTYP_CONNECT:
        // For a connect the second handle is the service name, not an item. The answer is a BOOL
        // carried in the handle type.
        return reinterpret_cast<HDDEDATA>(static_cast<UINT_PTR>(DdeCmpStringHandles(topic, topic_) == 0));
    case XTYP_ADVSTART:
        return reinterpret_cast<HDDEDATA>(
            static_cast<UINT_PTR>(format == CF_TEXT && table_.Text(fw::AsciiLowerCase(ItemName(item))).has_value()));
    case XTYP_REQUEST:
    case XTYP_ADVREQ: {
        if (format != CF_TEXT || DdeCmpStringHandles(topic, topic_) != 0) return nullptr;
        const std::optional<std::string> text = table_.Text(fw::AsciiLowerCase(ItemName(item)));
        if (!text) return nullptr;
        std::vector<BYTE> bytes(text->begin(), text->end());
        // CF_TEXT is zero-terminated, so "1.5" goes out as 4 bytes.
        bytes.push_back(0);
        // DDEML owns the returned handle, so it is not freed here.
        return DdeCreateDataHandle(instance_, bytes.data(), DWORD(bytes.size()), 0, item, CF_TEXT, 0);
    }
    default:
        return nullptr;
    }
}

}  // namespace shell::win32
