// Dorv.exe as a user meets it: started as a program of its own, looked at and driven
// through the window API (windows, message boxes, window messages).
#include <windows.h>

#include <gtest/gtest.h>

#include "program_driver.h"

namespace {

using namespace program_driver;

TEST(DorvProgram, TheHiddenFormShowsTheMainWindowAndASecondInstanceIsRefused) {
    ProgramRun first;
    ASSERT_TRUE(first.started());
    HWND hidden = nullptr;
    ASSERT_TRUE(wait_for([&] { return (hidden = first.window(L"TFrmYatMain")) != nullptr; }));
    EXPECT_FALSE(IsWindowVisible(hidden)) << "the application's main form stays hidden";
    // The caption is read by a message to the program, which a busy first show can delay
    // past one read's time-out: read again until it answers.
    EXPECT_TRUE(wait_for([&] { return text_of(hidden) == "YatMain"; })) << text_of(hidden);
    HWND main_window = first.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    EXPECT_EQ(text_of(main_window), "Dorv");
    // Parts not in this build say so in the log.
    EXPECT_TRUE(wait_for([&] { return log_text(main_window).find("not available in this build.") != std::string::npos; }))
        << log_text(main_window);

    ProgramRun second;
    ASSERT_TRUE(second.started());
    HWND refusal = nullptr;
    ASSERT_TRUE(wait_for([&] { return (refusal = second.box()) != nullptr; }));
    EXPECT_EQ(box_text(refusal), "You can run only one instance of this program.");
    EXPECT_EQ(second.window(L"TDorvWnd"), nullptr) << "no form is made";
    press(refusal, "OK");
    EXPECT_TRUE(second.ended(10000));
    EXPECT_TRUE(IsWindow(main_window));
}

TEST(DorvProgram, TheCloseQuestionDecidesAndTheStubsRequestSkipsIt) {
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        PostMessageW(main_window, WM_CLOSE, 0, 0);
        HWND box = nullptr;
        ASSERT_TRUE(wait_for([&] { return (box = run.box()) != nullptr; }));
        EXPECT_EQ(box_text(box), "Are you sure you want to close ZYR Dorv?");
        press(box, "No");
        EXPECT_FALSE(run.ended(1500)) << "No keeps the program running";
        EXPECT_TRUE(IsWindowVisible(main_window));

        PostMessageW(main_window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(wait_for([&] { return (box = run.box()) != nullptr; }));
        press(box, "Yes");
        EXPECT_TRUE(run.ended(20000));
    }
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        SendMessageW(main_window, RegisterWindowMessageW(L"DorvDisableAutoClose"), 0, 0);
        PostMessageW(main_window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(run.ended(20000)) << "closes without a question";
        EXPECT_EQ(run.box(), nullptr);
    }
}

}  // namespace
