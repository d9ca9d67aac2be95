// The check for a newer version of the program (TUpdateLan): a small version file in a
// folder of the local network and in a folder of an FTP site reached anonymously, each
// switched on by the user. Its first line is the published version, "major.minor.build";
// when that is newer than the running program's (number by number), a prompt offers to
// open the installer, from the network folder or from the FTP site.
//
// The update location is trusted as it stands: the protocol has no signature, so whoever
// can write the folder or the FTP site decides what the installer is. Nothing downloaded
// is ever run without the user's Yes, and the prompt names what Yes opens.
//
// The four user settings (UseLan, UseFtp, LanPath, FtpPath) are string values under
// HKEY_CURRENT_USER RegEntry. A check writes its progress into the status label.
//
// Main thread only; a check runs to its end inside Execute (the FTP session's
// operations wait inside their calls).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/datetime.h"

namespace shell::update {

// An FTP address ("ftp://host/dir/sub/", the scheme in any case and optional, the
// slashes after it too): the host and the folder after it (ending with "/", or empty).
struct FtpAddress {
    std::string host, folder;
};
FtpAddress SplitFtpAddress(std::string_view address);

// Whether hour (0 to 23) lies in the window [from, to); a window with from >= to wraps
// past midnight (equal bounds allow every hour), a negative bound allows every hour.
bool HourInWindow(int hour, int from, int to);

// One FTP session of a check. Every operation returns when it is over; false when it
// failed (each bounded by the time-out given to Connect).
class FtpSession {
public:
    virtual ~FtpSession() = default;
    virtual bool Connect(const std::string& host, const std::string& user, const std::string& password,
                         int timeout_ms) = 0;
    virtual bool ChangeDir(const std::string& folder) = 0;
    // The lines of a long directory listing of the current folder.
    virtual bool List(std::vector<std::string>& lines) = 0;
    virtual bool Download(const std::string& remote_name, const std::string& local_path) = 0;
    virtual void Disconnect() = 0;
};

class FtpClient {
public:
    virtual ~FtpClient() = default;
    virtual std::unique_ptr<FtpSession> NewSession() = 0;
};

// What a prompt window is opened with.
struct PromptRequest {
    std::string message;         // the versions, the question, and what Yes opens
    std::string install_target;  // network folder or FTP address + the installer's name
    std::string settings_key;    // where "Don't check for newer version again" writes
    std::string hint;            // of its notification-area icon
    bool hidden = false;         // only the icon shows
};

// The prompt window TFrmUpdateConfirm.
class UpdatePrompt {
public:
    virtual ~UpdatePrompt() = default;
    // The prompt of an earlier check still exists with its icon active.
    virtual bool PromptOpen() const = 0;
    virtual void OpenPrompt(const PromptRequest& request) = 0;
};

class StatusLabel {
public:
    virtual ~StatusLabel() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
};

class UpdateLan {
public:
    // local_version: the running program's "major.minor.build" (ExeVersionText).
    UpdateLan(std::string local_version, FtpClient& ftp, UpdatePrompt& prompt);

    // Published properties, with the values the main window's component carries.
    std::string LanPath = "\\\\computer\\path\\";
    std::string FtpPath = "ftp://ftp.example.com/pub/dorv/";
    std::string InstallFile = "dorv.exe";
    std::string VerinfoFile = "dorv.inf";
    std::string LanMessage = "Would you like to upgrade your installation?";
    std::string FtpMessage = "You may download it from ftp site. Download now?";
    bool UseLan = false, UseFtp = false;
    double CheckPeriod = 0;  // days; 0 or less: no automatic check
    int HrFrom = 0, HrTo = 0;
    std::string RegEntry = "\\SOFTWARE\\Kavro\\Dorv 3.0\\Update";
    StatusLabel* Status = nullptr;  // not owned; null writes nothing
    bool HideWindow = false;
    std::string AnonymousPassword = "kwp";

    // True when a newer version was announced, or when a verbose check found the
    // published version not newer and said so.
    bool Execute(bool verbose);
    void LoadSettings();
    void SaveSettings();
    // The one-minute timer: a check (not verbose) once CheckPeriod days have passed
    // since the last one, inside the hour window.
    void CheckTimer(fw::DateTime now);

    fw::DateTime LastCheck() const { return last_check_; }
    bool Pending() const { return pending_; }

private:
    void set_status(const std::string& text);
    void append_status(const std::string& text);
    // The first line of a version file (at most 254 characters), or none.
    static std::optional<std::string> first_line(const std::string& path);
    void announce(const std::string& place, const std::string& published, const std::string& question,
                  const std::string& target, bool verbose);
    void no_need(const std::string& place, const std::string& published);
    bool ftp_check(bool verbose, bool& result);

    std::string local_version_;
    FtpClient& ftp_;
    UpdatePrompt& prompt_;
    fw::DateTime last_check_;
    bool pending_ = false;
};

}  // namespace shell::update
