/*
 * Runs whole update checks against a real folder and an FTP site held in memory, and compares what
 * comes out: the result, message boxes, status text and prompt requests. Check ties these together
 * around one UpdateLan; a test switches places on, publishes versions with lan_version or
 * ftp_version, and calls Execute or CheckTimer. Execute reloads its settings from the registry,
 * which starts empty here, so the fields a test sets stay in force. Downloads pass through the
 * system's temporary folder as real files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <cstdlib>

#include "fw/registry.h"
#include "fw/testing/box_recorder.h"
#include "fw/testing/temp_folder.h"
#include "shell/update_check.h"

namespace {

using shell::update::UpdateLan;

// An FTP site: folders with their files; records what the check did.
class FakeFtp final : public shell::update::FtpClient {
public:
    // Keeps a reference to the site, so the log outlives the session and can be read after the
    // check has released it.
    class Session final : public shell::update::FtpSession {
    public:
        explicit Session(FakeFtp& site) : site_(site) {}
        bool Connect(const std::string& host, const std::string& user, const std::string& password, int) override {
            // Logged before the host is compared, so a refused connection leaves an entry too.
            site_.log.push_back("connect " + host + " " + user + " " + password);
            return host == site_.host;
        }
        bool ChangeDir(const std::string& folder) override {
            site_.log.push_back("cd " + folder);
            // The name must match exactly, including the slash at its end.
            if (!site_.folders.count(folder)) return false;
            folder_ = folder;
            return true;
        }
        // Gives lines in the long Unix style with the name last, after a space, which is what the
        // check searches for. Listing is not logged, so the expected logs have no entry for it.
        bool List(std::vector<std::string>& lines) override {
            for (const auto& [name, text] : site_.folders[folder_])
                lines.push_back("-rw-r--r--   1 ftp ftp " + std::to_string(text.size()) + " Dec 16 10:00 " + name);
            return true;
        }
        bool Download(const std::string& name, const std::string& local) override {
            site_.log.push_back("get " + name);
            // The stream is a temporary and closes at the end of this statement, so the text is on
            // disk before the check opens the file.
            std::ofstream(local, std::ios::binary) << site_.folders[folder_][name];
            return true;
        }
        void Disconnect() override { site_.log.push_back("bye"); }

    private:
        FakeFtp& site_;
        std::string folder_;
    };
    std::unique_ptr<shell::update::FtpSession> NewSession() override { return std::make_unique<Session>(*this); }

    std::string host = "updates.example";
    std::map<std::string, std::map<std::string, std::string>> folders;
    std::vector<std::string> log;
};

// Acts like a prompt the user has left standing: once opened it stays open until the test clears
// the flag.
class FakePrompt final : public shell::update::UpdatePrompt {
public:
    bool PromptOpen() const override { return open; }
    void OpenPrompt(const shell::update::PromptRequest& request) override {
        requests.push_back(request);
        open = true;
    }
    bool open = false;
    std::vector<shell::update::PromptRequest> requests;
};

class Label final : public shell::update::StatusLabel {
public:
    std::string Text() const override { return text; }
    void SetText(const std::string& t) override { text = t; }
    std::string text;
};

struct Check {
    Check() {
        // Must come before any Execute or SaveSettings, which reach the registry through the
        // installed one and not through a parameter.
        fw::set_registry(&registry);
        std::random_device rd;
        update.VerinfoFile = "dorv-" + std::to_string(rd()) + ".inf";  // the temporary folder is shared
        update.LanPath = (folder.path() / "lan" / "").string();
        std::filesystem::create_directories(folder.path() / "lan");
        // Has no slash at its end, so the tests also show that the check adds it.
        update.FtpPath = "ftp://updates.example/pub/dorv";
        update.Status = &label;
    }
    ~Check() {
        std::error_code ec;
        // Uses the error code because tests of the network folder alone download nothing, and then
        // there is no file to remove.
        std::filesystem::remove(std::filesystem::temp_directory_path() / update.VerinfoFile, ec);
        // Uninstalled here because the registry is a member and is destroyed right after this
        // body.
        fw::set_registry(nullptr);
    }
    void lan_version(const std::string& text) {
        // Binary mode stores the bytes as given, so line endings in the cases reach the check
        // unchanged on any platform.
        std::ofstream(folder.path() / "lan" / update.VerinfoFile, std::ios::binary) << text;
    }
    // The folder is spelled as SplitFtpAddress returns it once the check has completed FtpPath.
    void ftp_version(const std::string& text) { ftp.folders["pub/dorv/"][update.VerinfoFile] = text; }

    fw::MemoryRegistry registry;
    fw::testing::TempFolder folder;
    FakeFtp ftp;
    FakePrompt prompt;
    Label label;
    // Declared last because it keeps references to ftp and prompt: they are built before it and
    // destroyed after it.
    UpdateLan update{"4.1.9", ftp, prompt};
};

TEST(UpdateCheck, VersionsInTheNetworkFolder) {
    struct Case {
        const char* published;
        bool verbose;
        bool result, prompt;
        std::vector<std::string> boxes;
        const char* status;
    } cases[] = {
        {"4.1.10\r\n", false, true, true, {}, "Checking for LAN update: New version found.\n"},
        {" 4.2.0  \r\nmore\r\n", false, true, true, {}, "Checking for LAN update: New version found.\n"},
        {"4.1.9", true, true, false, {"Local version 4.1.9\nLAN remote version 4.1.9\nNo need to upgrade."},
         "Checking for LAN update: Old version found.\n"},
        {"4.1.9", false, false, false, {}, "Checking for LAN update:"},
        {"4.1.8.77", true, true, false, {"Local version 4.1.9\nLAN remote version 4.1.8.77\nNo need to upgrade."},
         "Checking for LAN update: Old version found.\n"},
        {"four", true, false, false, {}, "Checking for LAN update: Error reading version information.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.published);
        // A new Check for each case, as an announced version would leave the prompt open and block
        // the next one.
        Check check;
        check.update.UseLan = true;
        check.lan_version(c.published);
        fw::testing::BoxRecorder boxes;
        EXPECT_EQ(check.update.Execute(c.verbose), c.result);
        EXPECT_EQ(boxes.texts, c.boxes);
        EXPECT_EQ(check.label.text, c.status);
        // Stops the test on a mismatch, because the lines below index the first request.
        ASSERT_EQ(check.prompt.requests.size(), c.prompt ? 1u : 0u);
        if (c.prompt) {
            const std::string target = check.update.LanPath + "dorv.exe";
            EXPECT_EQ(check.prompt.requests[0].install_target, target);
            // A search limited to position 0 tests that the message begins with this text.
            EXPECT_EQ(check.prompt.requests[0].message.rfind("Local version 4.1.9 LAN remote version ", 0), 0u);
            EXPECT_NE(check.prompt.requests[0].message.find("Would you like to upgrade your installation?\nYes opens " +
                                                            target + "."),
                      std::string::npos);
            EXPECT_EQ(check.prompt.requests[0].settings_key, "\\SOFTWARE\\Kavro\\Dorv 3.0\\Update");
        }
    }
}

TEST(UpdateCheck, TheFtpSiteIsAskedAnonymously) {
    Check check;
    check.update.UseFtp = true;
    check.ftp_version("4.1.10\n");
    // A decoy with a higher version, whose name ends like the version file's. The log below must
    // show the plain name being fetched.
    check.ftp.folders["pub/dorv/"]["old." + check.update.VerinfoFile] = "9.9.9";
    EXPECT_TRUE(check.update.Execute(false));
    EXPECT_EQ(check.ftp.log, (std::vector<std::string>{"connect updates.example anonymous kwp", "cd pub/dorv/",
                                                       "get " + check.update.VerinfoFile, "bye"}));
    ASSERT_EQ(check.prompt.requests.size(), 1u);
    EXPECT_EQ(check.prompt.requests[0].install_target, "ftp://updates.example/pub/dorv/dorv.exe");
    // The check completed the property itself, which is why the install target above has its
    // slash.
    EXPECT_EQ(check.update.FtpPath, "ftp://updates.example/pub/dorv/");
    EXPECT_EQ(check.label.text, "Checking for FTP update: New version found.");
    // While that prompt is open, a check does nothing.
    check.ftp.log.clear();
    // Even a verbose check gives way to the open prompt, and it returns false before contacting
    // the site.
    EXPECT_FALSE(check.update.Execute(true));
    EXPECT_TRUE(check.ftp.log.empty());
    // With the prompt closed, the next Execute clears its pending state and runs in full.
    check.prompt.open = false;
    fw::testing::BoxRecorder boxes;
    check.ftp_version("4.1.9");
    EXPECT_TRUE(check.update.Execute(true));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Local version 4.1.9\nFTP remote version 4.1.9\nNo need to upgrade."});
}

TEST(UpdateCheck, FtpFailuresAreReported) {
    struct Case {
        const char* name;
        // Each set-up breaks a different step: another host refuses the connection, a site without
        // folders fails the change of folder, and a name beginning with "x" is not found in the
        // listing because no space stands right before the searched part.
        std::function<void(Check&)> set_up;
        const char* status;
    } cases[] = {
        {"no host", [](Check& c) { c.ftp.host = "elsewhere"; }, "Checking for FTP update: Can't connect FTP server 'updates.example'."},
        {"no folder", [](Check&) {}, "Checking for FTP update: Directory 'pub/dorv/' not found."},
        {"no version file", [](Check& c) { c.ftp.folders["pub/dorv/"]["x" + c.update.VerinfoFile] = "9.9.9"; },
         "Checking for FTP update: Version information not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Check check;
        check.update.UseFtp = true;
        c.set_up(check);
        fw::testing::BoxRecorder boxes;
        EXPECT_FALSE(check.update.Execute(true));
        EXPECT_EQ(check.label.text, c.status);
        EXPECT_TRUE(check.prompt.requests.empty());
    }
}

#ifndef _WIN32
// Without a temporary folder the FTP part stops with its status line: it never takes the
// current folder in its place (where it would delete and download the version file).
TEST(UpdateCheck, NoTemporaryFolderIsAnErrorNotTheCurrentFolder) {
    Check check;
    check.update.UseFtp = true;
    check.ftp_version("4.1.10\n");
    const std::filesystem::path here = check.folder.path() / "current";
    std::filesystem::create_directories(here);
    // Bears the version file's name, so a check that fell back to the current folder would delete
    // or overwrite it.
    std::ofstream(here / check.update.VerinfoFile) << "someone's file";
    const std::filesystem::path before = std::filesystem::current_path();
    const char* tmpdir = std::getenv("TMPDIR");
    // Copied because setenv below may invalidate the pointer returned by getenv.
    const std::string kept_tmpdir = tmpdir ? tmpdir : "";
    std::filesystem::current_path(here);
    // The folder does not exist, which makes temp_directory_path report an error.
    setenv("TMPDIR", (check.folder.path() / "missing").c_str(), 1);
    const bool result = check.update.Execute(false);
    // Restored before the expectations and before check is destroyed: its destructor asks for the
    // temporary folder with the throwing form. An unset variable is unset again, not left empty.
    if (tmpdir) setenv("TMPDIR", kept_tmpdir.c_str(), 1);
    else unsetenv("TMPDIR");
    std::filesystem::current_path(before);
    EXPECT_FALSE(result);
    EXPECT_EQ(check.label.text, "Checking for FTP update: No temporary folder for the version information.");
    // The check gives up before it opens a session, so not even a connection is logged.
    EXPECT_TRUE(check.ftp.log.empty());
    EXPECT_TRUE(check.prompt.requests.empty());
    std::ifstream kept(here / check.update.VerinfoFile);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "someone's file");
}
#endif

TEST(UpdateCheck, BothPlacesInTurn) {
    Check check;
    check.update.UseLan = check.update.UseFtp = true;
    check.lan_version("4.2.0");
    check.ftp_version("5.0.0");
    EXPECT_TRUE(check.update.Execute(false));
    EXPECT_TRUE(check.ftp.log.empty());  // a newer version in the folder: the site is not asked

    // Installs its own registry in place of the first one's; the first Check is not used after
    // this point.
    Check both_old;
    both_old.update.UseLan = both_old.update.UseFtp = true;
    both_old.lan_version("4.1.9");
    fw::testing::BoxRecorder boxes;
    // True although the FTP part fails, because the folder's "no need" has already set the result.
    EXPECT_TRUE(both_old.update.Execute(true));
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(both_old.label.text,
              "Checking for LAN update: Old version found.\nChecking for FTP update: Directory 'pub/dorv/' not found.");
    both_old.ftp_version("4.1.9");
    // Nothing was announced, so the second run is not held back. It adds two boxes to the one
    // already recorded, which makes three.
    EXPECT_TRUE(both_old.update.Execute(true));
    EXPECT_EQ(boxes.texts.size(), 3u);  // one "No need to upgrade." per place
}

TEST(UpdateCheck, AddressesAndHourWindows) {
    struct Address {
        const char* text;
        const char* host;
        const char* folder;
    } addresses[] = {
        {"FTP://host/dir/sub/", "host", "dir/sub/"},
        {"host/dir/sub/", "host", "dir/sub/"},
        {"ftp:host/", "host", ""},
        {"ftp:///host/a/", "host", "a/"},
    };
    for (const Address& a : addresses) {
        const shell::update::FtpAddress split = shell::update::SplitFtpAddress(a.text);
        EXPECT_EQ(split.host, a.host) << a.text;
        EXPECT_EQ(split.folder, a.folder) << a.text;
    }
    // The window 22 to 6 takes in 22, 23 and 5 but not 6, as the end is excluded. The bounds 4 and
    // 4 allow hour 3, and a negative bound allows 12 although 6 is the end.
    struct Hour {
        int hour, from, to;
        bool inside;
    } hours[] = {{23, 22, 6, true}, {5, 22, 6, true}, {12, 22, 6, false}, {6, 22, 6, false}, {22, 22, 6, true},
                 {9, 8, 17, true}, {17, 8, 17, false}, {3, 4, 4, true}, {12, -1, 6, true}};
    for (const Hour& h : hours)
        EXPECT_EQ(shell::update::HourInWindow(h.hour, h.from, h.to), h.inside) << h.hour << " " << h.from << "-" << h.to;

    // The timer checks once a day has passed, inside the window.
    Check check;
    check.update.UseLan = true;
    check.lan_version("4.1.10");
    check.update.CheckPeriod = 1;
    check.update.HrFrom = 22;
    check.update.HrTo = 6;
    const fw::DateTime last = check.update.LastCheck();
    // Counting from the start of the day makes the hour independent of when the test runs. More
    // than 1.5 days have passed in any case, so it is the window that stops this check.
    check.update.CheckTimer(fw::DateOf(last) + 2 + 0.5);  // 12:00
    EXPECT_TRUE(check.prompt.requests.empty());
    // Half a day is below the period of 1, so this one is stopped whatever hour it falls on.
    check.update.CheckTimer(last + 0.5);  // within a day
    EXPECT_TRUE(check.prompt.requests.empty());
    // At 23:00 both conditions hold, and the newer version in the folder opens the one prompt.
    check.update.CheckTimer(fw::DateOf(last) + 2 + 23.0 / 24);
    EXPECT_EQ(check.prompt.requests.size(), 1u);
}

TEST(UpdateCheck, SettingsInTheRegistry) {
    Check check;
    check.update.UseLan = true;
    check.update.LanPath = "\\\\server\\share\\";
    check.update.SaveSettings();
    auto key = check.registry.Open(fw::RegistryRoot::CurrentUser, "\\SOFTWARE\\Kavro\\Dorv 3.0\\Update", false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ReadString("UseLan"), "1");
    EXPECT_EQ(key->ReadString("UseFtp"), "0");
    key->WriteString("UseFtp", "yes");  // not an integer: left as it is
    // Any number other than 0 switches the place on.
    key->WriteString("UseLan", "2");
    key->DeleteValue("FtpPath");
    UpdateLan fresh("4.1.9", check.ftp, check.prompt);
    // Differs from the default of false, so a true value after loading shows that the unusable
    // "yes" left the field untouched.
    fresh.UseFtp = true;
    fresh.LoadSettings();
    EXPECT_TRUE(fresh.UseLan);
    EXPECT_TRUE(fresh.UseFtp);
    EXPECT_EQ(fresh.LanPath, "\\\\server\\share\\");
    // The value was deleted above, so the path the object was built with remains.
    EXPECT_EQ(fresh.FtpPath, "ftp://ftp.example.com/pub/dorv/");
}

}  // namespace
