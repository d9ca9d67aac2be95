/*
 * Sends questions through show_message with and without a presenter installed, using a recorder
 * that keeps the texts and gives a fixed answer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fw/message_box.h"

namespace {
class Recorder final : public fw::MessagePresenter {
public:
    std::vector<std::string> texts;
    fw::MessageAnswer answer = fw::MessageAnswer::No;
    fw::MessageAnswer show(std::string_view caption, std::string_view text, fw::MessageIcon,
                           fw::MessageButtons) override {
        texts.emplace_back(std::string(caption) + "|" + std::string(text));
        return answer;
    }
};
}  // namespace

TEST(MessageBox, InstalledPresenterAnswersAndDefaultTakesTheFirstButton) {
    EXPECT_EQ(fw::show_message("q", fw::MessageIcon::Question, fw::MessageButtons::YesNo), fw::MessageAnswer::Yes);
    Recorder recorder;
    fw::set_application_title("ZYR Dorv");
    EXPECT_EQ(fw::set_message_presenter(&recorder), nullptr);
    // The recorder's No differs from the default Yes, which proves that it was asked.
    EXPECT_EQ(fw::show_message("Sure?", fw::MessageIcon::Question, fw::MessageButtons::YesNo), fw::MessageAnswer::No);
    ASSERT_EQ(recorder.texts.size(), 1u);
    EXPECT_EQ(recorder.texts[0], "ZYR Dorv|Sure?");
    // The recorder is a local, so it must be uninstalled before it goes out of scope.
    EXPECT_EQ(fw::set_message_presenter(nullptr), &recorder);
}
