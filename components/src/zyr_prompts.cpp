/*
 * Supplies the prompt behaviour used when no other prompts are set, plus the countdown and button
 * positions for a disconnect dialog.
 */
#include "components/zyr_prompts.h"

namespace comp {

// The text shows the count before it drops: starting at 2, the calls show 2, 1 and 0, and the
// third asks to reconnect.
DisconnectCountdown::Step DisconnectCountdown::Tick() {
    Step step{"Recoonecting in " + std::to_string(count_) + " sec.", false};
    if (count_ <= 0)
        step.Reconnect = true;
    else
        --count_;
    return step;
}

TDisconnectButtons DisconnectButtonLayout(bool showOfflineButton) {
    if (showOfflineButton) return {24, 104, 184};
    // Without the middle button the outer two move 32 inward, to 56 and 152; -1 marks the absent
    // one.
    return {24 + 32, -1, 184 - 32};
}

fw::MessageAnswer DefaultPrompts::Message(const std::string& text, fw::MessageIcon icon,
                                           fw::MessageButtons buttons) {
    return fw::show_message(text, icon, buttons);
}

TDisconnectAnswer DefaultPrompts::Disconnect(TZYRSck&, const TDisconnectRequest&) {
    return TDisconnectAnswer::CloseAll;
}

// With no form, CreateLoginForm in the connection simply returns.
std::shared_ptr<TZYRLoginForm> DefaultPrompts::CreateLoginForm(TZYRSck&, bool) { return nullptr; }

DefaultPrompts& default_prompts() {
    static DefaultPrompts prompts;
    return prompts;
}

}  // namespace comp
