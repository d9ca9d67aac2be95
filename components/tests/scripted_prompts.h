// Test doubles of the connection's prompts: a login form whose texts are fields, and
// prompts that record every question and give the answers a test queued.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/zyr_prompts.h"

namespace comp {

// A login form that holds its texts in fields. Counts what the connection did to it.
class ScriptedLoginForm : public TZYRLoginForm {
public:
    bool Visible() const override { return shown && !released; }
    void Show() override { shown = true; }
    void SetFocus() override { ++focused; }
    void SetCaption(const std::string& text) override { caption = text; }
    std::string ServerText() const override { return server; }
    std::string UserNameText() const override { return userName; }
    std::string PasswordText() const override { return password; }
    void EnableLoginControls() override {
        controlsEnabled = true;
        ++enabled;
    }
    void DisableLoginControls() override { controlsEnabled = false; }
    void Release() override { released = true; }

    std::string server, userName, password, caption;
    bool shown = false, released = false, controlsEnabled = true, withAccountType = false;
    int focused = 0, enabled = 0;
};

// Answers queued by a test, every question recorded. A question without a queued answer
// gets the first button (Ok / Yes) or "&Close all".
class ScriptedPrompts : public ConnectionPrompts {
public:
    struct Asked {
        std::string text;
        fw::MessageIcon icon;
        fw::MessageButtons buttons;
    };
    fw::MessageAnswer Message(const std::string& text, fw::MessageIcon icon, fw::MessageButtons buttons) override;
    TDisconnectAnswer Disconnect(TZYRSck& socket, const TDisconnectRequest& request) override;
    std::shared_ptr<TZYRLoginForm> CreateLoginForm(TZYRSck& socket, bool withAccountType) override;

    std::deque<fw::MessageAnswer> messageAnswers;
    std::deque<TDisconnectAnswer> disconnectAnswers;
    // Runs while the connection-lost dialog is "shown", before its answer is taken (a
    // test may pump, inspect or change the answer queue here).
    std::function<void(TZYRSck&, const TDisconnectRequest&)> whileDisconnectShown;
    bool offerLoginForm = true;

    std::vector<Asked> messages;
    std::vector<TDisconnectRequest> disconnects;
    std::vector<std::shared_ptr<ScriptedLoginForm>> loginForms;
};

inline fw::MessageAnswer ScriptedPrompts::Message(const std::string& text, fw::MessageIcon icon,
                                            fw::MessageButtons buttons) {
    messages.push_back({text, icon, buttons});
    if (!messageAnswers.empty()) {
        fw::MessageAnswer a = messageAnswers.front();
        messageAnswers.pop_front();
        return a;
    }
    switch (buttons) {
        case fw::MessageButtons::YesNo:
        case fw::MessageButtons::YesNoCancel: return fw::MessageAnswer::Yes;
        case fw::MessageButtons::RetryCancel: return fw::MessageAnswer::Retry;
        default: return fw::MessageAnswer::Ok;
    }
}

inline TDisconnectAnswer ScriptedPrompts::Disconnect(TZYRSck& socket, const TDisconnectRequest& request) {
    disconnects.push_back(request);
    if (whileDisconnectShown) whileDisconnectShown(socket, request);
    if (!disconnectAnswers.empty()) {
        TDisconnectAnswer a = disconnectAnswers.front();
        disconnectAnswers.pop_front();
        return a;
    }
    return TDisconnectAnswer::CloseAll;
}

inline std::shared_ptr<TZYRLoginForm> ScriptedPrompts::CreateLoginForm(TZYRSck&, bool withAccountType) {
    if (!offerLoginForm) return nullptr;
    auto form = std::make_shared<ScriptedLoginForm>();
    form->withAccountType = withAccountType;
    loginForms.push_back(form);
    return form;
}

}  // namespace comp
