#include "shell/win32/dorv_second_source.h"

#include <windows.h>

#include "fw/win32/window.h"
#include "zyr/net.h"

namespace shell::win32 {

namespace {

constexpr UINT_PTR kTmrQUY = 1, kReadTimer = 2;
constexpr UINT kTmrQUYMs = 30000, kReadMs = 20;

}  // namespace

// A message-only window with TmrQUY and the socket's read timer.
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
        if (!exists()) return;
        KillTimer(hwnd(), kTmrQUY);
        KillTimer(hwnd(), kReadTimer);
    }
    void reading(bool on) {
        if (on) SetTimer(hwnd(), kReadTimer, kReadMs, nullptr);
        else KillTimer(hwnd(), kReadTimer);
    }

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == WM_TIMER && wparam == kTmrQUY) {
            owner_.TmrQUYTimer();
            return 0;
        }
        if (message == WM_TIMER && wparam == kReadTimer) {
            owner_.SckQUYRead();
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
    settings_.Follow(*this);
}

DorvSecondSource::~DorvSecondSource() {
    timers_.reset();
    net_close(socket_);
}

void DorvSecondSource::UseWriter(shell::PassWriter& writer) {
    source_ = std::make_unique<shell::SecondSource>(dm_, writer, feed_, static_cast<shell::SecondSourceHost&>(*this));
    source_->SetOptions(options_);
    timers_ = std::make_unique<Timers>(*this);
}

void DorvSecondSource::OptionsChanged(const shell::OptionsSnapshot& o) {
    options_.SendOrSave = o.SendOrSave;
    options_.SendOrSaveInterval = o.SendOrSaveInterval;
    options_.Ms = o.Ms;
    options_.DataMix = o.DataMix;
    if (source_) source_->SetOptions(options_);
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
    if (!source_ || socket_ != -1 || !settings_.Items().SourceInUse(shell::kSecondSource)) return;
    const std::uint16_t port = source_->PrepareConnect();
    // A refused connection is tried again at the next tick, without a word.
    socket_ = net_connect("127.0.0.1", port);
    if (socket_ == -1) return;
    net_prepare_nowait(socket_);
    source_->OnConnect();
    status_.SetSecondSourceRecords(0);
    timers_->reading(true);
}

void DorvSecondSource::close_socket(bool report) {
    timers_->reading(false);
    net_close(socket_);
    socket_ = -1;
    if (report) source_->OnDisconnect();
}

void DorvSecondSource::SckQUYRead() {
    if (socket_ == -1) return;
    std::string text;
    char buffer[1000];
    bool closed = false, failed = false;
    while (true) {
        const int n = net_recv_nowait(socket_, buffer, int(sizeof buffer));
        if (n > 0) {
            text.append(buffer, std::size_t(n));
            continue;
        }
        closed = n == 0;
        failed = n == -1;
        break;
    }
    if (!text.empty()) {
        source_->OnRead(text);
        status_.SetSecondSourceRecords(std::uint64_t(source_->FQuyRecords));
    }
    if (closed) close_socket(true);
    else if (failed) close_socket(false);  // errors are not shown; the timer reconnects
}

}  // namespace shell::win32
