// The second data source of Dorv.exe ("quyLink"): the socket SckQUY to 127.0.0.1 at the
// port of the source's server, the timer TmrQUY that tries to connect every 30 s while
// one of its sources is active, and the core's handling of what arrives
// (shell::SecondSource). It is the program's shell::SecondSourcePart (Start refreshes
// the item list) and follows the settings for its options.
//
// Main thread only: the socket is non-blocking, its connection, reads and close come as
// messages to a message-only window; the item list's fetch blocks the message loop while
// it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/zyr_sck.h"
#include "shell/data_modules.h"
#include "shell/dorv_parts.h"
#include "shell/dorv_status.h"
#include "shell/quotes.h"
#include "shell/second_source.h"
#include "shell/win32/dorv_settings.h"
#include "shell/win32/dorv_wnd.h"

namespace shell::win32 {

class DorvSecondSource final : public shell::SecondSourcePart,
                               private shell::SecondSourceHost {
public:
    // feed: the feed server's entry for ticks.
    DorvSecondSource(TDorvWnd& main_window, comp::TZYRSck& sck, shell::TDm& dm, shell::TrDm& rdm,
                     DorvSettings& settings, shell::DorvStatus& status, shell::QuoteFeed& feed);
    ~DorvSecondSource() override;
    DorvSecondSource(const DorvSecondSource&) = delete;
    DorvSecondSource& operator=(const DorvSecondSource&) = delete;

    // The bar writer its bars go through (the download work's): before the timer's first tick.
    void UseWriter(shell::PassWriter& writer);

    // SecondSourcePart
    void RefreshItems() override;

private:
    class Timers;
    void TmrQUYTimer();
    // An event of the socket (FD_CONNECT, FD_READ, FD_CLOSE) with its error code.
    void socket_event(std::uintptr_t socket, int event, int error);
    void SckQUYRead();
    void close_socket(bool report);

    // SecondSourceHost
    shell::SecondSourceOptions ReadSecondSourceOptions() override;
    void WriteToLog(const std::string& line) override { main_window_.WriteToLog(line); }
    std::string SourceOfDirectory(const std::string& directory) override {
        return settings_.SourceOfDirectory(directory);
    }
    bool LoggedIn() override { return sck_.State >= 3; }
    fw::DateTime ServerTime() override { return sck_.Side.GetTime(); }
    bool ServerListsItem(const std::string& name) override;
    shell::FolderRoads* Roads() override { return &status_.Folders(); }

    TDorvWnd& main_window_;
    comp::TZYRSck& sck_;
    shell::TDm& dm_;
    shell::TrDm& rdm_;
    DorvSettings& settings_;
    shell::DorvStatus& status_;
    shell::QuoteFeed& feed_;
    std::unique_ptr<shell::SecondSource> source_;
    static constexpr std::uintptr_t kNoSocket = ~std::uintptr_t(0);  // INVALID_SOCKET
    std::uintptr_t socket_ = kNoSocket;  // SckQUY, kNoSocket while inactive
    bool connected_ = false;             // its connection is made
    bool sockets_started_ = false;
    std::unique_ptr<Timers> timers_;
};

}  // namespace shell::win32
