/*
 * Offers a newer version of the program: it lists and fetches files over FTP through WinInet, asks
 * in a small topmost prompt with a tray icon, and closes the program on Yes. DorvSelfUpdate holds
 * the update logic, gives it the FTP side and itself, and opens the prompt for a request. A Yes
 * comes back through Accepted, which notes the install target before the close begins. An FTP
 * session must be connected before its folder, list and download calls.
 */
#include "shell/win32/dorv_self_update.h"

#include <wininet.h>

#include "components/reg.h"
#include "components/win32/exe_version.h"
#include "fw/win32/wide.h"
#include "shell/win32/dorv_wnd.h"

namespace shell::win32 {

namespace {

using fw::win32::narrow;
using fw::win32::widen;

constexpr UINT kUpdateTrayMessage = WM_APP + 0x61;

// Owns one WinInet handle. Copying is barred because two owners would close the same handle twice;
// null stands for no handle and is not closed.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~InternetHandle() { reset(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    void reset(HINTERNET handle = nullptr) {
        if (handle_ != nullptr) InternetCloseHandle(handle_);
        handle_ = handle;
    }
    HINTERNET get() const { return handle_; }

private:
    HINTERNET handle_;
};

class WinInetSession final : public shell::update::FtpSession {
public:
    bool Connect(const std::string& host, const std::string& user, const std::string& password, int timeout_ms) override {
        internet_.reset(InternetOpenW(L"Dorv", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
        if (internet_.get() == nullptr) return false;
        DWORD timeout = DWORD(timeout_ms);
        // Set on the session handle before connecting, because handles opened from it inherit its
        // timeouts.
        for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT})
            InternetSetOptionW(internet_.get(), option, &timeout, sizeof timeout);
        // "host" or "host:port".
        std::string name = host;
        INTERNET_PORT port = INTERNET_DEFAULT_FTP_PORT;
        // "files:2121" gives the name files and port 2121. With no digits after the colon strtoul
        // gives 0, which WinInet takes as the service's default port.
        if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
            name = host.substr(0, colon);
            port = INTERNET_PORT(std::strtoul(host.c_str() + colon + 1, nullptr, 10));
        }
        connection_.reset(InternetConnectW(internet_.get(), widen(name).c_str(), port, widen(user).c_str(),
                                           widen(password).c_str(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0));
        return connection_.get() != nullptr;
    }
    bool ChangeDir(const std::string& folder) override {
        return FtpSetCurrentDirectoryW(connection_.get(), widen(folder).c_str()) != FALSE;
    }
    bool List(std::vector<std::string>& lines) override {
        WIN32_FIND_DATAW found{};
        InternetHandle find(FtpFindFirstFileW(connection_.get(), nullptr, &found, INTERNET_FLAG_RELOAD, 0));
        // An empty folder is a success with no lines; another error means the listing failed.
        if (find.get() == nullptr) return GetLastError() == ERROR_NO_MORE_FILES;
        // One line a file in the manner of a long listing: the name after a blank.
        do {
            // A folder beta gives "d 0 beta", a file of 1024 bytes "- 1024 setup.exe".
            lines.push_back(std::string((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "d" : "-") + " " +
                            std::to_string(found.nFileSizeLow) + " " + narrow(found.cFileName));
        } while (InternetFindNextFileW(find.get(), &found));
        return true;
    }
    bool Download(const std::string& remote_name, const std::string& local_path) override {
        // FALSE lets the download replace a local file of the same name, and the reload flag goes
        // past the WinInet cache.
        return FtpGetFileW(connection_.get(), widen(remote_name).c_str(), widen(local_path).c_str(), FALSE,
                           FILE_ATTRIBUTE_NORMAL, FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0) != FALSE;
    }
    void Disconnect() override {
        // The connection was opened from the session, so it is closed before it.
        connection_.reset();
        internet_.reset();
    }

private:
    // Members are destroyed in reverse order, so here too the connection is closed before the
    // session.
    InternetHandle internet_, connection_;
};

}  // namespace

std::unique_ptr<shell::update::FtpSession> WinInetFtp::NewSession() { return std::make_unique<WinInetSession>(); }

TFrmUpdateConfirm::TFrmUpdateConfirm(const shell::update::PromptRequest& request, InstallAccepted& yes)
    : request_(request), yes_(yes) {
    FormSpec spec;
    spec.class_name = L"TFrmUpdateConfirm";
    spec.caption = "Confirm";
    spec.width = 380;
    spec.height = 170;
    spec.client_size = true;
    spec.border = Border::Dialog;
    spec.position = Position::ScreenCenter;
    spec.maximize_box = false;
    create_form(spec);
    set_ex_style(ex_style() | WS_EX_TOPMOST);
    // The style bit alone does not move an existing window into the topmost group; this call does.
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    LblMessage.create_data(hwnd(), request_.message, 12, 10, 356, 90);
    EdtNotAsk.create(hwnd(), "Don't check for newer version again", 12, 104, 300, 20);
    BitBtn1.create(hwnd(), "&Yes", 110, 134, 75, 25);
    BitBtn2.create(hwnd(), "&No", 195, 134, 75, 25);
    BitBtn1.set_default(true);
    BitBtn1.on_click = [this] {
        // Closing may free this prompt.
        const std::string target = request_.install_target;
        // on_close asks for the form to be freed and on_freed deletes it, so after close() neither
        // this nor the captures may be used. The target is copied and the receiver's reference
        // taken beforehand.
        InstallAccepted& yes = yes_;
        close();
        yes.Accepted(target);
    };
    BitBtn2.on_click = [this] { close(); };
    TrayMenu.add("More info", [this] { show_form(); });
    TrayMenu.add("Close", [this] { close(); });
    TraUpdate.show(hwnd(), kUpdateTrayMessage, request_.hint);
}

TFrmUpdateConfirm::~TFrmUpdateConfirm() {
    TraUpdate.hide();
    destroy();
}

// The tick box counts however the prompt is closed, by Yes as well, and turns off both the network
// and the FTP check.
fw::win32::Form::CloseAction TFrmUpdateConfirm::on_close(CloseAction) {
    if (EdtNotAsk.checked()) {
        comp::WriteRegString(fw::RegistryRoot::CurrentUser, request_.settings_key, "UseLan", "0");
        comp::WriteRegString(fw::RegistryRoot::CurrentUser, request_.settings_key, "UseFtp", "0");
    }
    TraUpdate.hide();
    return CloseAction::Free;
}

LRESULT TFrmUpdateConfirm::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // The icon's mouse message arrives in lparam.
    if (message == kUpdateTrayMessage) {
        if (lparam == WM_LBUTTONDBLCLK) show_form();
        if (lparam == WM_RBUTTONUP) {
            POINT p;
            GetCursorPos(&p);
            TrayMenu.popup(hwnd(), p.x, p.y);
        }
        return 0;
    }
    if (message == WM_SIZE && wparam == SIZE_MINIMIZED) {
        show(false);  // the icon stays
        return 0;
    }
    return Form::handle_message(message, wparam, lparam);
}

DorvSelfUpdate::DorvSelfUpdate(TDorvWnd& main_window)
    : main_window_(main_window), update_(comp::win32::ExeVersionText(), ftp_, *this) {}

DorvSelfUpdate::~DorvSelfUpdate() = default;

bool DorvSelfUpdate::PromptOpen() const { return prompt_ != nullptr && prompt_->exists(); }

void DorvSelfUpdate::OpenPrompt(const shell::update::PromptRequest& request) {
    InstallAccepted& yes = *this;
    prompt_ = std::make_unique<TFrmUpdateConfirm>(request, yes);
    // PromptOpen turns false here, when the closed form is let go.
    prompt_->on_freed = [this](fw::win32::Form&) { prompt_.reset(); };
    // A hidden request starts as the tray icon alone; a double click or "More info" shows the
    // form.
    if (!request.hidden) prompt_->show_form();
}

void DorvSelfUpdate::Accepted(const std::string& target) {
    // The whole close sequence first; the installer opens once the program has ended.
    target_ = target;
    main_window_.ItmCloseClick();
    // Dropping the target keeps a later, ordinary exit from opening the installer.
    if (main_window_.exists() && IsWindowVisible(main_window_.hwnd())) target_.reset();  // the close was refused
}

}  // namespace shell::win32
