// Modal message boxes, reached through one small interface so that the portable code
// can ask the user something: the Win32 front end shows real boxes, tests script the
// answers.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace fw {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

// Lets the code that asked a question take its box down once nobody waits for the answer
// (the work it was for ended while the box was up): the box then closes as if Cancel had
// been pressed. Withdrawn before the box is shown, the box is never shown. Any thread.
class BoxWithdrawal {
public:
    void withdraw();
    bool withdrawn() const;
    // For presenters: how the box on screen is closed, set while it is up (withdrawn
    // already: closes at once) and cleared (nullptr) once it has closed.
    void set_closer(std::function<void()> close);

private:
    mutable std::mutex mutex_;
    bool withdrawn_ = false;
    std::function<void()> close_;
};

// Texts are UTF-8. show() returns when the user closes the box.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual MessageAnswer show(std::string_view caption, std::string_view text, MessageIcon icon,
                               MessageButtons buttons) = 0;
    // The same box, taken down with Cancel when withdrawal is withdrawn. A presenter that
    // cannot close a box it shows only leaves out one withdrawn before it is shown.
    virtual MessageAnswer show_withdrawable(std::string_view caption, std::string_view text, MessageIcon icon,
                                            MessageButtons buttons, BoxWithdrawal& withdrawal);
    // The system's default message beep (silent unless the front end sounds it).
    virtual void beep() {}
};

// The process's presenter. The program installs one at start-up before any window is
// created; until then (and in tests that install none) boxes are answered by a
// presenter that records nothing and answers the first button (Ok or Yes).
MessagePresenter& message_presenter();
// Installs presenter (not owned; null restores the default) and returns the previous one.
MessagePresenter* set_message_presenter(MessagePresenter* presenter);

// The caption boxes get when none is given: the application's title.
void set_application_title(std::string title);
const std::string& application_title();

inline MessageAnswer show_message(std::string_view text, MessageIcon icon = MessageIcon::Information,
                                  MessageButtons buttons = MessageButtons::Ok) {
    return message_presenter().show(application_title(), text, icon, buttons);
}

inline void message_beep() { message_presenter().beep(); }

// The suite's information and error boxes: captions "Information" and "Error".
void ShowInfo(std::string_view text);
void ShowError(std::string_view text);

}  // namespace fw
