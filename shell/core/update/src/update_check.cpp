/*
 * Reads a published version from a network folder and then from an FTP site, and offers the
 * installer when that version is newer than the running one. CheckTimer decides when a check is
 * due and calls Execute, which reloads the settings, tries the folder and goes on to ftp_check
 * unless the folder already gave something newer. Both places read their line with first_line,
 * compare it, and end in announce or, for a verbose check, in no_need. The pending_ flag set by
 * announce holds back later checks while the prompt is still open.
 */
#include "shell/update_check.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "components/reg.h"
#include "components/version_text.h"
#include "fw/ascii_case.h"
#include "fw/convert_error.h"
#include "fw/file_names.h"
#include "fw/message_box.h"
#include "fw/text_forms.h"

namespace shell::update {

namespace {

namespace fs = std::filesystem;

fs::path fs_path(const std::string& utf8) { return fw::FilePath(utf8); }

// The system's temporary folder with its separator; "" when it gives none (the check then
// stores nothing anywhere, rather than in the current folder).
std::string temp_folder() {
    // The error_code form reports a missing folder without throwing; Execute calls this outside
    // its try block.
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec || temp.empty()) return {};
    // Joining an empty name adds the separator, so callers can append a file name directly. The
    // UTF-8 text is copied byte by byte because its character type may differ from char.
    const std::u8string text = (temp / "").u8string();
    return std::string(text.begin(), text.end());
}

// Has three outcomes, so that LoadSettings can tell "off" from "not usable": "0" is false, "2" is
// true, and an empty or non-numeric text gives none and leaves the setting alone.
std::optional<bool> flag_of(const std::string& text) {
    std::int32_t n = 0;
    if (text.empty() || !fw::TryStrToInt(text, n)) return std::nullopt;
    return n != 0;
}

}  // namespace

FtpAddress SplitFtpAddress(std::string_view address) {
    if (fw::StartsWithIgnoringAsciiCase(address, "ftp:")) address.remove_prefix(4);
    while (!address.empty() && address.front() == '/') address.remove_prefix(1);
    const std::size_t slash = address.find('/');
    if (slash == std::string_view::npos) return {std::string(address), ""};
    return {std::string(address.substr(0, slash)), std::string(address.substr(slash + 1))};
}

bool HourInWindow(int hour, int from, int to) {
    if (from < 0 || to < 0) return true;
    if (from < to) return from <= hour && hour < to;
    // For a wrapping window the closed hours are tested instead: 22 to 6 closes 6 to 21, so 23 and
    // 5 pass. With equal bounds no hour is closed.
    return !(to <= hour && hour < from);
}

// Starting last_check_ at the present time means the first automatic check comes after a full
// CheckPeriod, not at start-up.
UpdateLan::UpdateLan(std::string local_version, FtpClient& ftp, UpdatePrompt& prompt)
    : local_version_(std::move(local_version)), ftp_(ftp), prompt_(prompt), last_check_(fw::Now()) {}

void UpdateLan::set_status(const std::string& text) {
    if (Status != nullptr) Status->SetText(text);
}

void UpdateLan::append_status(const std::string& text) {
    if (Status != nullptr) Status->SetText(Status->Text() + text);
}

// None means the file could not be opened; an empty file gives an empty line. Binary mode keeps
// the carriage return visible, so "4.1.10\r\n" ends at it and gives "4.1.10".
std::optional<std::string> UpdateLan::first_line(const std::string& path) {
    std::ifstream in(fs_path(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    char c = 0;
    while (line.size() < 254 && in.get(c) && c != '\n' && c != '\r') line.push_back(c);
    return line;
}

void UpdateLan::LoadSettings() {
    const auto read = [&](const char* name) { return comp::ReadRegString(fw::RegistryRoot::CurrentUser, RegEntry, name); };
    if (const auto on = flag_of(read("UseLan"))) UseLan = *on;
    if (const auto on = flag_of(read("UseFtp"))) UseFtp = *on;
    // An empty text counts as not stored, so an empty path in the registry does not replace the
    // current one.
    if (std::string path = read("LanPath"); !path.empty()) LanPath = std::move(path);
    if (std::string path = read("FtpPath"); !path.empty()) FtpPath = std::move(path);
}

void UpdateLan::SaveSettings() {
    const auto write = [&](const char* name, const std::string& value) {
        comp::WriteRegString(fw::RegistryRoot::CurrentUser, RegEntry, name, value);
    };
    write("UseLan", UseLan ? "1" : "0");
    write("UseFtp", UseFtp ? "1" : "0");
    write("LanPath", LanPath);
    write("FtpPath", FtpPath);
}

void UpdateLan::announce(const std::string& place, const std::string& published, const std::string& question,
                         const std::string& target, bool verbose) {
    // Stays set until a later Execute finds the prompt closed.
    pending_ = true;
    PromptRequest request;
    request.message = "Local version " + local_version_ + " " + place + " remote version " + published + "\n" + question +
                      "\nYes opens " + target + ".";
    request.install_target = target;
    request.settings_key = RegEntry;
    request.hint = fw::application_title() + " - newer version available.";
    // HideWindow applies to automatic checks; a check the user asked for shows its window.
    request.hidden = HideWindow && !verbose;
    prompt_.OpenPrompt(request);
}

void UpdateLan::no_need(const std::string& place, const std::string& published) {
    fw::show_message("Local version " + local_version_ + "\n" + place + " remote version " + published +
                     "\nNo need to upgrade.");
}

bool UpdateLan::Execute(bool verbose) {
    if (pending_) {
        if (prompt_.PromptOpen()) return false;
        pending_ = false;
    }
    bool result = false;
    const std::string temp = temp_folder();
    LoadSettings();
    // Set before either place is tried, so a check that fails also waits a full period before the
    // timer repeats it.
    last_check_ = fw::Now();
    std::error_code ec;
    // Removes the copy of an earlier check, so that its version is not taken for the one published
    // now. An error is ignored, since there is often no such file.
    if (!temp.empty()) fs::remove(fs_path(temp + VerinfoFile), ec);

    if (UseLan) {
        set_status("Checking for LAN update:");
        // Changes the property itself, so the prompt's target and a later SaveSettings carry the
        // separator too.
        if (LanPath.empty() || (LanPath.back() != '\\' && LanPath.back() != '/')) LanPath += '\\';
        // Covers the comparison as well: a line that is no version, such as "four", throws there
        // and ends as a status text.
        try {
            const std::optional<std::string> line = first_line(LanPath + VerinfoFile);
            if (!line) {
                append_status(" Can't read version information from folder '" + LanPath + "'\n");
            } else {
                const std::string published(fw::Trim(*line));
                if (comp::CompareVersionTexts(published, local_version_) > 0) {
                    append_status(" New version found.\n");
                    announce("LAN", published, LanMessage, LanPath + InstallFile, verbose);
                    return true;
                }
                if (verbose) {
                    append_status(" Old version found.\n");
                    no_need("LAN", published);
                    result = true;
                }
            }
        } catch (const std::exception&) {
            append_status(" Error reading version information.\n");
        }
    }

    if (UseFtp) ftp_check(verbose, result);
    return result;
}

// Sets result to true or leaves it as it is, so a "no need" already shown for the network folder
// still counts when the FTP part fails.
bool UpdateLan::ftp_check(bool verbose, bool& result) {
    append_status("Checking for FTP update:");
    if (FtpPath.empty() || FtpPath.back() != '/') FtpPath += '/';
    const FtpAddress address = SplitFtpAddress(FtpPath);
    const std::string temp = temp_folder();
    if (temp.empty()) {
        append_status(" No temporary folder for the version information.");
        return false;
    }
    const std::string local_copy = temp + VerinfoFile;
    std::unique_ptr<FtpSession> session = ftp_.NewSession();
    if (!session || !session->Connect(address.host, "anonymous", AnonymousPassword, 30000)) {
        append_status(" Can't connect FTP server '" + address.host + "'.");
        return false;
    }
    bool found = false;
    if (!address.folder.empty() && !session->ChangeDir(address.folder)) {
        append_status(" Directory '" + address.folder + "' not found.");
    } else {
        std::vector<std::string> lines;
        const bool listed = session->List(lines);
        // The space before the name makes it begin a column of the listing: "old.dorv.inf" does
        // not match "dorv.inf".
        for (const std::string& line : lines)
            if (line.find(" " + VerinfoFile) != std::string::npos) found = true;
        if (listed && found) session->Download(VerinfoFile, local_copy);
        else append_status(" Version information not found.");
        found = listed && found;
    }
    // Ends the session before the result is shown, so the connection is not held while a message
    // box waits for the user.
    session->Disconnect();
    session.reset();
    if (!found) return false;
    try {
        const std::optional<std::string> line = first_line(local_copy);
        // No file here means the download stored none; this relies on Execute having removed the
        // earlier copy.
        if (!line) {
            append_status(" Can't download version information.");
            return false;
        }
        const std::string published(fw::Trim(*line));
        if (comp::CompareVersionTexts(published, local_version_) > 0) {
            append_status(" New version found.");
            announce("FTP", published, FtpMessage, FtpPath + InstallFile, verbose);
            result = true;
        } else if (verbose) {
            append_status(" Old version found.");
            no_need("FTP", published);
            result = true;
        }
    } catch (const std::exception&) {
        // A downloaded file that does not read ends the FTP part silently.
    }
    return true;
}

void UpdateLan::CheckTimer(fw::DateTime now) {
    if (!(CheckPeriod > 0)) return;
    // Times are counted in days. A check that falls due outside the window stays due until a tick
    // inside it. While a prompt is open Execute returns before renewing last_check_, so later
    // ticks try again.
    if (now - last_check_ > CheckPeriod && HourInWindow(fw::DecodeTime(now).hour, HrFrom, HrTo)) Execute(false);
}

}  // namespace shell::update
