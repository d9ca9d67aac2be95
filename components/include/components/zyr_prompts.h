// What the server connection and the application component ask of the user, behind one
// small interface: message boxes with the components' texts, the connection-lost dialog
// and the login form. The Win32 front end (components/win32/zyr_prompts_win32.h) shows
// real windows; tests install scripted ones (components/tests/scripted_prompts.h).
//
// Threads: every call comes from the main thread, which runs the connection's dispatch
// passes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fw/message_box.h"

namespace comp {

class TZYRSck;
class TQelMemoryData;

// The connection-lost dialog's answers, as its buttons' modal results.
enum class TDisconnectAnswer {
    CloseAll,     // "&Close all" (Yes)
    WorkOffline,  // "&Work offline" (No)
    Reconnect,    // "&Reconnect" (Retry), also when the countdown runs out
    None          // the dialog closed any other way
};

// What the connection-lost dialog shows.
struct TDisconnectRequest {
    std::string Message;            // LblMessage
    bool ShowOfflineButton = true;  // BtnWork visible
    int Countdown = 0;              // seconds of the reconnect countdown; 0: no countdown
};

// The dialog's countdown, one Tick() per second of its timer: the caption to show and
// whether the dialog now closes as "&Reconnect".
class DisconnectCountdown {
public:
    explicit DisconnectCountdown(int seconds) : count_(seconds) {}
    struct Step {
        std::string Caption;
        bool Reconnect;
    };
    Step Tick();
    int Remaining() const { return count_; }

private:
    int count_;
};

// Layout of the dialog's buttons (x of "&Close all", "&Work offline", "&Reconnect"): the
// offline button hidden pulls the other two 32 pixels towards the middle.
struct TDisconnectButtons {
    int CloseX;
    int WorkX;  // -1 when hidden
    int ReconnectX;
};
TDisconnectButtons DisconnectButtonLayout(bool showOfflineButton);

// The login form of one connection (TFrmLogin / TFrmLogin2). It is not modal: it starts
// the login itself (OK calls the connection's DoLogin(true)), and the connection
// re-enables or releases it. The connection holds it by shared pointer; Release() hides
// it for good and lets the front end destroy its window once the current message is
// handled, so releasing it from inside one of its own handlers is safe.
class TZYRLoginForm {
public:
    virtual ~TZYRLoginForm() = default;
    virtual bool Visible() const = 0;
    virtual void Show() = 0;
    virtual void SetFocus() = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string ServerText() const = 0;
    virtual std::string UserNameText() const = 0;
    virtual std::string PasswordText() const = 0;
    virtual void EnableLoginControls() = 0;
    virtual void DisableLoginControls() = 0;
    virtual void Release() = 0;
};

// The server messages window (TFrmSrvMsg2) as the application component drives it.
class TZYRMessagesWindow {
public:
    virtual ~TZYRMessagesWindow() = default;
    virtual void Show() = 0;
    virtual void SetDataSet(TQelMemoryData* data) = 0;
};

class ConnectionPrompts {
public:
    virtual ~ConnectionPrompts() = default;
    // A modal box (caption: the application's title).
    virtual fw::MessageAnswer Message(const std::string& text, fw::MessageIcon icon, fw::MessageButtons buttons) = 0;
    // The connection-lost dialog, modal; the connection's dispatch passes go on meanwhile.
    virtual TDisconnectAnswer Disconnect(TZYRSck& socket, const TDisconnectRequest& request) = 0;
    // A new login form for the connection (TFrmLogin2 when withAccountType), not shown
    // yet; null when this front end has none.
    virtual std::shared_ptr<TZYRLoginForm> CreateLoginForm(TZYRSck& socket, bool withAccountType) = 0;
    // The server messages window; null when this front end has none.
    virtual std::unique_ptr<TZYRMessagesWindow> CreateMessagesWindow() { return nullptr; }

    void ErrorBox(const std::string& text) { Message(text, fw::MessageIcon::Error, fw::MessageButtons::Ok); }
    bool Confirm(const std::string& text) {
        return Message(text, fw::MessageIcon::Question, fw::MessageButtons::YesNo) == fw::MessageAnswer::Yes;
    }
};

// Boxes through fw::message_presenter(); the connection-lost dialog answers "&Close all"
// at once; no login form. What a program without a front end gets.
class DefaultPrompts : public ConnectionPrompts {
public:
    fw::MessageAnswer Message(const std::string& text, fw::MessageIcon icon, fw::MessageButtons buttons) override;
    TDisconnectAnswer Disconnect(TZYRSck& socket, const TDisconnectRequest& request) override;
    std::shared_ptr<TZYRLoginForm> CreateLoginForm(TZYRSck& socket, bool withAccountType) override;
};
DefaultPrompts& default_prompts();

}  // namespace comp
