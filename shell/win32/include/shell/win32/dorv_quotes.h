// The live-quote parts of Dorv.exe: the local feed server (Ms1, on 127.0.0.1), the DDE
// quote items and their DDEML server, the quote handling of the server's quote table,
// the alarms with their sound, and the quote and alarms windows. It fills the main
// window's ProgramParts for them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/zyr_sck.h"
#include "outputs/feed_server.h"
#include "shell/alarms.h"
#include "shell/command_line.h"
#include "shell/data_modules.h"
#include "shell/dde_items.h"
#include "shell/items_list.h"
#include "shell/lifecycle.h"
#include "shell/live_quotes.h"
#include "shell/win32/dorv_wnd.h"
#include "shell/win32/quote_windows.h"

namespace shell {
class DdeQuoteServer;
class Win32AlarmSound;
}  // namespace shell

namespace shell::win32 {

// The feed server's port: the value "FeedPort" under kDorvKey when it holds a port
// number (tests run beside each other), otherwise 2189.
inline constexpr std::uint16_t kFeedPort = 2189;
std::uint16_t FeedPortSetting();

class DorvQuotes {
public:
    DorvQuotes(TDorvWnd& main_window, comp::TZYRSck& sck, shell::TDm& dm, shell::TrDm& rdm, shell::ItemsList& items);
    ~DorvQuotes();
    DorvQuotes(const DorvQuotes&) = delete;
    DorvQuotes& operator=(const DorvQuotes&) = delete;

    // The d switch.
    void ApplySwitches(const shell::CommandLineSwitches& switches);
    // StartFeedServer, StopFeedServer, CreateDdeItems and ShowQuoteWindow.
    void Install(shell::ProgramParts& parts);

    void StartFeedServer();
    void StopFeedServer();
    void CreateDdeItems();
    void RequestSnapshot() { live_.RequestSnapshot(); }

    outputs::TMSServerSocket& FeedServer() { return feed_server_; }
    bool OmegaClientConnected() const { return roles_.FOmegaClientConnected; }

private:
    class Pump;
    std::vector<std::string> ActiveItems();
    std::vector<std::string> AvailableItems();
    std::vector<std::string> ItemGridColumn();

    TDorvWnd& main_window_;
    comp::TZYRSck& sck_;
    shell::TDm& dm_;
    shell::ItemsList& items_;
    outputs::TMSServerSocket feed_server_;
    outputs::FeedClientRoles roles_;
    shell::FeedServerQuotes feed_;
    shell::DdeQuoteTable dde_table_;
    std::unique_ptr<shell::DdeQuoteServer> dde_server_;
    std::unique_ptr<shell::Win32AlarmSound> sound_;
    shell::Alarms alarms_;
    shell::LiveQuotes live_;
    std::unique_ptr<TFrmQuotes> quotes_form_;
    std::unique_ptr<TFrmAlarms> alarms_form_;
    std::unique_ptr<Pump> pump_;
};

}  // namespace shell::win32
