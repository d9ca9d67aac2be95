#include "components/zyr_prompts.h"

namespace comp {

TDisconnectCountdown::Step TDisconnectCountdown::Tick() {
    Step step{"Recoonecting in " + std::to_string(count_) + " sec.", false};
    if (count_ <= 0)
        step.Reconnect = true;
    else
        --count_;
    return step;
}

TDisconnectButtons DisconnectButtonLayout(bool showOfflineButton) {
    if (showOfflineButton) return {24, 104, 184};
    return {24 + 32, -1, 184 - 32};
}

fw::MessageAnswer TDefaultPrompts::Message(const std::string& text, fw::MessageIcon icon,
                                           fw::MessageButtons buttons) {
    return fw::show_message(text, icon, buttons);
}

TDisconnectAnswer TDefaultPrompts::Disconnect(TZYRSck&, const TDisconnectRequest&) {
    return TDisconnectAnswer::CloseAll;
}

std::shared_ptr<TZYRLoginForm> TDefaultPrompts::CreateLoginForm(TZYRSck&, bool) { return nullptr; }

TDefaultPrompts& default_prompts() {
    static TDefaultPrompts prompts;
    return prompts;
}

fw::MessageAnswer TScriptedPrompts::Message(const std::string& text, fw::MessageIcon icon,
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

TDisconnectAnswer TScriptedPrompts::Disconnect(TZYRSck& socket, const TDisconnectRequest& request) {
    disconnects.push_back(request);
    if (whileDisconnectShown) whileDisconnectShown(socket, request);
    if (!disconnectAnswers.empty()) {
        TDisconnectAnswer a = disconnectAnswers.front();
        disconnectAnswers.pop_front();
        return a;
    }
    return TDisconnectAnswer::CloseAll;
}

std::shared_ptr<TZYRLoginForm> TScriptedPrompts::CreateLoginForm(TZYRSck&, bool withAccountType) {
    if (!offerLoginForm) return nullptr;
    auto form = std::make_shared<TScriptedLoginForm>();
    form->withAccountType = withAccountType;
    loginForms.push_back(form);
    return form;
}

}  // namespace comp
