/*
 * Hands out the installed MessagePresenter, or a built-in one that answers without showing
 * anything, and sends ShowInfo and ShowError through it. With a BoxWithdrawal one side calls
 * withdraw() and the other registers a closer; the mutex makes the outcome the same whichever
 * comes first. set_message_presenter takes a raw pointer and returns the previous one, so the
 * caller keeps ownership and can put the old one back.
 */
#include "fw/message_box.h"

#include <atomic>

#include "fw/lock_rule.h"

namespace fw {
namespace {

class FirstButtonPresenter final : public MessagePresenter {
public:
    MessageAnswer show(std::string_view, std::string_view, MessageIcon, MessageButtons buttons) override {
        switch (buttons) {
            case MessageButtons::YesNo:
            case MessageButtons::YesNoCancel: return MessageAnswer::Yes;
            case MessageButtons::RetryCancel: return MessageAnswer::Retry;
            default: return MessageAnswer::Ok;
        }
    }
};

FirstButtonPresenter default_presenter;
std::atomic<MessagePresenter*> installed_presenter{nullptr};
std::string title = "Dorv";

}  // namespace

void BoxWithdrawal::withdraw() {
    std::function<void()> close;
    {
        std::lock_guard lock(mutex_);
        if (withdrawn_) return;
        withdrawn_ = true;
        close = close_;
    }
    // The closer runs as a copy after the lock is released, so it may itself call withdrawn() or
    // set_closer().
    if (close) close();
}

bool BoxWithdrawal::withdrawn() const {
    std::lock_guard lock(mutex_);
    return withdrawn_;
}

void BoxWithdrawal::set_closer(std::function<void()> close) {
    bool at_once = false;
    {
        std::lock_guard lock(mutex_);
        close_ = close;
        // Makes up for a withdrawal that came before the closer was known; an empty closer only
        // clears the old one.
        at_once = withdrawn_ && close_;
    }
    if (at_once) close();
}

MessageAnswer MessagePresenter::show_withdrawable(std::string_view caption, std::string_view text, MessageIcon icon,
                                                 MessageButtons buttons, BoxWithdrawal& withdrawal) {
    // Looked at once, before the box: show() gets no withdrawal, so a later one does not reach it.
    if (withdrawal.withdrawn()) return MessageAnswer::Cancel;
    return show(caption, text, icon, buttons);
}

MessagePresenter& message_presenter() {
    // A box runs a message loop of its own, in which the program may be entered again.
    RequireNoLockHeld("A message box");
    MessagePresenter* p = installed_presenter.load();
    return p != nullptr ? *p : default_presenter;
}

MessagePresenter* set_message_presenter(MessagePresenter* presenter) { return installed_presenter.exchange(presenter); }

void set_application_title(std::string t) { title = std::move(t); }
const std::string& application_title() { return title; }

void ShowInfo(std::string_view text) {
    message_presenter().show("Information", text, MessageIcon::Information, MessageButtons::Ok);
}

void ShowError(std::string_view text) {
    message_presenter().show("Error", text, MessageIcon::Error, MessageButtons::Ok);
}

}  // namespace fw
