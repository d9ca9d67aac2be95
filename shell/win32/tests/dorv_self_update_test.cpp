// The update check of Dorv.exe at its first show: a newer version in the network folder
// or on the FTP site (pyftpdlib on a free loopback port, started by the build's fixture
// with version 99.0.0) opens the prompt, which names what Yes would open; "Don't check
// for newer version again" switches the checks off; an equal version asks nothing; Yes
// opens the installer once the program has ended.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "components/win32/exe_version.h"
#include "program_driver.h"

namespace {

using namespace program_driver;

const std::wstring kUpdateKey = L"Software\\Kavro\\Dorv 3.0\\Update";

class DorvSelfUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"dorv-update-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64()) + L"\\";
        lan = root + L"lan\\";
        for (const std::wstring& f : {root, lan}) ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr)) << narrow(f);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Kavro\\Dorv4");
        RegDeleteTreeW(HKEY_CURRENT_USER, kUpdateKey.c_str());
        set_user_value(kUpdateKey, L"UseLan", L"1");
        set_user_value(kUpdateKey, L"LanPath", lan);
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kUpdateKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Kavro\\Dorv4");
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(root), ignored);
    }
    void publish(const char* version) { std::ofstream(std::filesystem::path(lan + L"dorv.inf")) << version << "\r\n"; }
    static void close(ProgramRun& dorv, HWND main_window) { ASSERT_TRUE(close_answering_yes(dorv, main_window)); }

    std::wstring root, lan;
};

// Starts Dorv.exe from folder and waits for its main window and its update prompt (null
// when none comes).
std::string prompt_message(HWND prompt) {
    std::string message;
    for (HWND child : children(prompt))
        if (class_of(child) == "Static") message += text_of(child);
    return message;
}

// The update prompt once it is shown and its message can be read (a busy program may not
// answer the reading at once); null when none came.
HWND started_with_prompt(ProgramRun& dorv, HWND& main_window) {
    EXPECT_TRUE(dorv.started());
    main_window = dorv.shown_main_window();
    EXPECT_NE(main_window, nullptr);
    HWND prompt = nullptr;
    wait_for([&] {
        return (prompt = dorv.window(L"TFrmUpdateConfirm")) != nullptr && IsWindowVisible(prompt) &&
               !prompt_message(prompt).empty();
    });
    return prompt;
}

TEST_F(DorvSelfUpdate, ANewerVersionInTheNetworkFolderIsOfferedAndCanBeSwitchedOff) {
    publish(" 99.0.0 ");
    ProgramRun dorv(L"", root);
    HWND main_window = nullptr;
    HWND prompt = started_with_prompt(dorv, main_window);
    ASSERT_NE(prompt, nullptr) << log_text(main_window);
    EXPECT_EQ(text_of(prompt), "Confirm");
    const std::string message = prompt_message(prompt);
    EXPECT_NE(message.find("LAN remote version 99.0.0"), std::string::npos) << message;
    EXPECT_NE(message.find("Would you like to upgrade your installation?"), std::string::npos) << message;
    EXPECT_NE(message.find("Yes opens " + narrow(lan) + "dorv.exe."), std::string::npos) << message;
    // Nothing was opened or run meanwhile: the installer is only named.
    for (HWND child : children(prompt))
        if (class_of(child) == "Button" && text_of(child) == "Don't check for newer version again")
            SendMessageW(child, BM_CLICK, 0, 0);
    press(prompt, "No");
    ASSERT_TRUE(wait_for([&] { return dorv.window(L"TFrmUpdateConfirm") == nullptr; }));
    EXPECT_EQ(read_user_value(kUpdateKey, L"UseLan"), L"0");
    EXPECT_EQ(read_user_value(kUpdateKey, L"UseFtp"), L"0");
    close(dorv, main_window);
}

TEST_F(DorvSelfUpdate, ANewerVersionOnTheFtpSiteIsOffered) {
    set_user_value(kUpdateKey, L"UseLan", L"0");
    set_user_value(kUpdateKey, L"UseFtp", L"1");
    // The fixture's site, on the port it wrote down.
    std::string port;
    std::ifstream(std::filesystem::path(built_path("UPDATE_FTP_PORT_FILE"))) >> port;
    ASSERT_FALSE(port.empty()) << "no port in " << narrow(built_path("UPDATE_FTP_PORT_FILE"));
    const std::string site = "ftp://127.0.0.1:" + port + "/pub";
    set_user_value(kUpdateKey, L"FtpPath", widen(site));
    ProgramRun dorv(L"", root);
    HWND main_window = nullptr;
    HWND prompt = started_with_prompt(dorv, main_window);
    ASSERT_NE(prompt, nullptr) << log_text(main_window);
    const std::string message = prompt_message(prompt);
    EXPECT_NE(message.find("FTP remote version 99.0.0"), std::string::npos) << message;
    EXPECT_NE(message.find("You may download it from ftp site. Download now?"), std::string::npos) << message;
    EXPECT_NE(message.find("Yes opens " + site + "/dorv.exe."), std::string::npos) << message;
    press(prompt, "No");
    ASSERT_TRUE(wait_for([&] { return dorv.window(L"TFrmUpdateConfirm") == nullptr; }));
    EXPECT_EQ(read_user_value(kUpdateKey, L"UseFtp"), L"1");
    close(dorv, main_window);
}

TEST_F(DorvSelfUpdate, CheckNowOnTheAutoUpgradePageSaysWhenThereIsNoNeedToUpgrade) {
    // The program's own version, published: not newer.
    const std::string own = comp::win32::FileVersionText(program_path());
    ASSERT_FALSE(own.empty());
    publish(own.c_str());
    // The options dialog closes only with a MetaStock folder set.
    const std::wstring ms = root + L"ms\\";
    ASSERT_TRUE(CreateDirectoryW(ms.c_str(), nullptr));
    set_user_value(L"SOFTWARE\\Kavro\\Dorv4", L"MSPath", ms);
    ProgramRun dorv(L"", root);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    PostMessageW(main_window, WM_COMMAND, 110 /* &Options */, 0);
    HWND options = nullptr;
    ASSERT_TRUE(wait_for([&] { return (options = dorv.window(L"TFrmItemsList")) != nullptr && IsWindowVisible(options); }));
    HWND check = nullptr, status = nullptr;
    for (HWND child : children(options)) {
        if (class_of(child) == "Button" && text_of(child) == "&Check now") check = child;
        if (class_of(child) == "Static" && text_of(child).empty() && GetParent(child) == GetParent(check)) status = child;
    }
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(IsWindowEnabled(check));
    PostMessageW(GetParent(check), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(check), BN_CLICKED), LPARAM(check));
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dorv.box()) != nullptr; }));
    const std::string text = box_text(box);
    EXPECT_NE(text.find("Local version " + own), std::string::npos) << text;
    EXPECT_NE(text.find("LAN remote version " + own), std::string::npos) << text;
    EXPECT_NE(text.find("No need to upgrade."), std::string::npos) << text;
    press(box, "OK");
    if (status != nullptr)
        EXPECT_TRUE(wait_for([&] { return text_of(status).find("Checking for LAN update: Old version found.") == 0; }))
            << text_of(status);
    EXPECT_EQ(dorv.window(L"TFrmUpdateConfirm"), nullptr);
    ASSERT_TRUE(wait_for([&] { return dorv.box() == nullptr; }));
    // Posted: the dialog may ask something before it closes.
    for (HWND child : children(options))
        if (class_of(child) == "Button" && text_of(child) == "&Cancel") PostMessageW(child, BM_CLICK, 0, 0);
    std::string asked;
    ASSERT_TRUE(wait_for([&] {
        if (HWND question = dorv.box()) {
            asked = box_text(question);
            press(question, "No");
        }
        return !IsWindowVisible(options);
    })) << asked;
    close(dorv, main_window);
}

TEST_F(DorvSelfUpdate, AnEqualVersionAsksNothing) {
    publish("0.0.0");
    ProgramRun dorv(L"", root);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    Sleep(2000);
    EXPECT_EQ(dorv.window(L"TFrmUpdateConfirm"), nullptr);
    EXPECT_EQ(read_user_value(kUpdateKey, L"UseLan"), L"1");
    close(dorv, main_window);
}

// Yes on the prompt closes the program through its close question, and the installer (a
// stand-in in the network folder that reports what it finds as it starts) is opened only
// once the program has let go of everything: its main window gone, its news archive
// beside the program no longer open.
TEST_F(DorvSelfUpdate, YesOpensTheInstallerOnceTheProgramHasLetGoOfItsFiles) {
    publish("99.0.0");
    const std::wstring program = root + L"program\\";
    ASSERT_TRUE(CreateDirectoryW(program.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(program_path().c_str(), (program + L"Dorv.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(built_path("FAKE_INSTALLER_EXE").c_str(), (lan + L"dorv.exe").c_str(), FALSE));
    const std::string archive = narrow(program) + "news.dbf";
    std::ofstream(std::filesystem::path(lan + L"checks.txt")) << "window TDorvWnd\nfree " << archive << "\n";

    ProgramRun dorv(L"", root, program + L"Dorv.exe");
    HWND main_window = nullptr;
    HWND prompt = started_with_prompt(dorv, main_window);
    ASSERT_NE(prompt, nullptr) << log_text(main_window);
    // The archive is open from the first activation on.
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(archive); }, 60000)) << log_text(main_window);
    // Posted: the close question comes inside the click.
    for (HWND child : children(prompt))
        if (class_of(child) == "Button" && text_of(child) == "&Yes") PostMessageW(child, BM_CLICK, 0, 0);
    ASSERT_TRUE(answer_yes_until_ended(dorv));
    const std::filesystem::path report(lan + L"report.txt");
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(report); }, 60000)) << "the installer was not opened";
    std::ifstream in(report);
    const std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(found, "window TDorvWnd gone\nfree " + archive + " yes\n");
}

}  // namespace
