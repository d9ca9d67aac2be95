// Tests: takes the message boxes while it lives (installed as the presenter, the previous
// one restored after), records what they said and answers each one the same way, and
// counts the message beeps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fw/message_box.h"

namespace fw::testing {

class BoxRecorder final : public MessagePresenter {
public:
    BoxRecorder() : previous_(set_message_presenter(this)) {}
    ~BoxRecorder() override { set_message_presenter(previous_); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    MessageAnswer show(std::string_view, std::string_view text, MessageIcon icon, MessageButtons) override {
        texts.emplace_back(text);
        icons.push_back(icon);
        return answer;
    }

    void beep() override { ++beeps; }

    std::vector<std::string> texts;   // in the order shown
    std::vector<MessageIcon> icons;   // of the same boxes
    MessageAnswer answer = MessageAnswer::Ok;
    int beeps = 0;

private:
    MessagePresenter* previous_;
};

}  // namespace fw::testing
