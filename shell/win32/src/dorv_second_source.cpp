#include <winsock2.h>

#include "shell/win32/dorv_second_source.h"

#include <windows.h>

#include "fw/win32/window.h"

namespace shell::win32 {

namespace {

constexpr UINT_PTR kTmrQUY = 1;
constexpr UINT kTmrQUYMs = 30000;
// The socket's events (WSAAsyncSelect): wparam the socket, lparam the event and its error.
constexpr UINT kSocketMessage = WM_APP + 0x31;

SOCKET as_socket(std::uintptr_t s) { return static_cast<SOCKET>(s); }

}  // namespace

// A message-only window with TmrQUY that takes the socket's events.
class DorvSecondSource::Timers : public fw::win32::Window {
public:
    explicit Timers(DorvSecondSource& owner) : owner_(owner) {
        WindowSpec spec;
        spec.class_name = L"DorvQuyTimers";
        spec.style = 0;
        spec.parent = HWND_MESSAGE;
        create_window(spec);
        SetTimer(hwnd(), kTmrQUY, kTmrQUYMs, nullptr);
    }
    ~Timers() override {
        if (exists()) KillTimer(hwnd(), kTmrQUY);
    }

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == WM_TIMER && wparam == kTmrQUY) {
            owner_.TmrQUYTimer();
            return 0;
        }
        if (message == kSocketMessage) {
            owner_.socket_event(std::uintptr_t(wparam), WSAGETSELECTEVENT(lparam), WSAGETSELECTERROR(lparam));
            return 0;
        }
        return Window::handle_message(message, wparam, lparam);
    }

private:
    DorvSecondSource& owner_;
};

DorvSecondSource::DorvSecondSource(TDorvWnd& main_window, comp::TZYRSck& sck, shell::TDm& dm, shell::TrDm& rdm,
                                   DorvSettings& settings, shell::DorvStatus& status, shell::QuoteFeed& feed)
    : main_window_(main_window), sck_(sck), dm_(dm), rdm_(rdm), settings_(settings), status_(status), feed_(feed) {
    WSADATA data;
    sockets_started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

DorvSecondSource::~DorvSecondSource() {
    if (socket_ != kNoSocket) closesocket(as_socket(socket_));
    timers_.reset();
    if (sockets_started_) WSACleanup();
}

void DorvSecondSource::UseWriter(shell::PassWriter& writer) {
    source_ = std::make_unique<shell::SecondSource>(dm_, writer, feed_, static_cast<shell::SecondSourceHost&>(*this));
    timers_ = std::make_unique<Timers>(*this);
}

shell::SecondSourceOptions DorvSecondSource::ReadSecondSourceOptions() {
    const shell::Options& o = settings_.Values();
    shell::SecondSourceOptions options;
    options.SendOrSave = o.Flag(option::SendOrSave);
    options.SendOrSaveInterval = o.Decimal(option::SendOrSaveInterval);
    options.Ms = o.Flag(option::Ms);
    options.DataMix = o.Flag(option::DataMix);
    return options;
}

void DorvSecondSource::RefreshItems() {
    if (!source_) return;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    source_->UpdateQuyItemsList();
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

bool DorvSecondSource::ServerListsItem(const std::string& name) {
    fw::DataSet& items = rdm_.TblItems;
    if (!items.Active()) return false;
    const fw::Field* field = items.FindField("Name");
    if (!field) return false;
    for (int i = 0; i < items.RecordCount(); ++i) {
        const fw::FieldValue v = items.ValueAt(i, field->Index());
        const std::string* s = std::get_if<std::string>(&v);
        if (s && *s == name) return true;
    }
    return false;
}

void DorvSecondSource::TmrQUYTimer() {
    if (!source_ || !sockets_started_ || socket_ != kNoSocket || !settings_.Items().SourceInUse(shell::kSecondSource))
        return;
    const std::uint16_t port = source_->PrepareConnect();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return;
    // Non-blocking from here on: the connection is made while the message loop runs, and
    // its end, what arrives and the close come as messages.
    if (WSAAsyncSelect(s, timers_->hwnd(), kSocketMessage, FD_CONNECT | FD_READ | FD_CLOSE) != 0) {
        closesocket(s);
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        // Refused at once: tried again at the next tick, without a word.
        closesocket(s);
        return;
    }
    socket_ = std::uintptr_t(s);
    connected_ = false;
}

void DorvSecondSource::socket_event(std::uintptr_t socket, int event, int error) {
    // A message of a socket closed before it came.
    if (socket != socket_ || socket_ == kNoSocket) return;
    switch (event) {
        case FD_CONNECT:
            if (error != 0) {
                // No second source listening: tried again at the next tick, without a word.
                close_socket(false);
                return;
            }
            connected_ = true;
            source_->OnConnect();
            status_.SetSecondSourceRecords(0);
            break;
        case FD_READ: SckQUYRead(); break;
        case FD_CLOSE:
            // What came before the close is read first.
            SckQUYRead();
            if (socket_ != kNoSocket) close_socket(connected_);
            break;
        default: break;
    }
}

void DorvSecondSource::close_socket(bool report) {
    closesocket(as_socket(socket_));
    socket_ = kNoSocket;
    connected_ = false;
    if (report) source_->OnDisconnect();
}

void DorvSecondSource::SckQUYRead() {
    if (socket_ == kNoSocket || !connected_) return;
    std::string text;
    char buffer[1000];
    bool failed = false;
    while (true) {
        const int n = recv(as_socket(socket_), buffer, int(sizeof buffer), 0);
        if (n > 0) {
            text.append(buffer, std::size_t(n));
            continue;
        }
        // 0: the peer closed (FD_CLOSE follows); an error other than "nothing more now" ends
        // the connection.
        failed = n < 0 && WSAGetLastError() != WSAEWOULDBLOCK;
        break;
    }
    if (!text.empty()) {
        source_->OnRead(text);
        status_.SetSecondSourceRecords(std::uint64_t(source_->FQuyRecords));
    }
    if (failed) close_socket(false);  // errors are not shown; the timer reconnects
}

}  // namespace shell::win32
