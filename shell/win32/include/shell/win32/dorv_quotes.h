// The live-quote parts of Dorv.exe: the local feed server (Ms1, on 127.0.0.1), the DDE
// quote items and their DDEML server, the quote handling of the server's quote table,
// the alarms with their sound, and the quote and alarms windows: the program's
// shell::QuotesPart. It follows the settings for the d switch.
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
#include "shell/dorv_parts.h"
#include "shell/live_quotes.h"
#include "shell/win32/dorv_settings.h"
#include "shell/win32/dorv_wnd.h"
#include "shell/win32/quote_windows.h"

namespace shell::win32 {

class DdeQuoteServer;
class Win32AlarmSound;

// The feed server's port: the value "FeedPort" under kDorvKey when it holds a port
// number (tests run beside each other), otherwise 2189.
inline constexpr std::uint16_t kFeedPort = 2189;
std::uint16_t FeedPortSetting();

class DorvQuotes final : public shell::QuotesPart,
                         public shell::SettingsFollower,
                         private shell::LiveQuotes::Host,
                         private QuoteWindowHost,
                         private AlarmWindowHost {
public:
    // Follows settings; reads what the pass is doing from status and counts the realtime
    // records there.
    DorvQuotes(TDorvWnd& main_window, comp::TZYRSck& sck, shell::TDm& dm, shell::TrDm& rdm, DorvSettings& settings,
               shell::DorvStatus& status);
    ~DorvQuotes() override;
    DorvQuotes(const DorvQuotes&) = delete;
    DorvQuotes& operator=(const DorvQuotes&) = delete;

    // SettingsFollower: the d switch.
    void SwitchesApplied(const shell::CommandLineSwitches& switches) override;

    // QuotesPart
    void StartFeedServer() override;
    void StopFeedServer() override;
    void CreateDdeItems() override;
    void RequestSnapshot() override { live_.RequestSnapshot(); }
    bool OmegaClientConnected() override { return roles_.FOmegaClientConnected; }
    void ShowQuoteWindow(bool shown) override;
    void ViewFeedClients() override;
    void SendToClientsClicked(bool ticked) override;

    outputs::TMSServerSocket& FeedServer() { return feed_server_; }

private:
    class Pump;

    // LiveQuotes::Host
    bool LoggedIn() override { return sck_.State > 2; }
    fw::DateTime ServerTime() override;
    bool DaylightNow() override;
    fw::DateTime LatestLoadDate() override;
    std::string SeriesSymbol(std::string_view name, std::string_view series) override;
    bool TopFirst() override;
    void GridChanged() override;
    // QuoteWindowHost
    int ItemRows() override { return items_.Grid.row_count(); }
    std::vector<std::string> AvailableItems() override;
    void ShowAlarms() override;
    void QuoteWindowClosed() override { main_window_.QuoteWindowClosed(); }
    // AlarmWindowHost
    std::vector<std::string> ItemGridColumn() override;
    HWND OpensBeside() override;

    TDorvWnd& main_window_;
    comp::TZYRSck& sck_;
    shell::TDm& dm_;
    shell::ItemsList& items_;
    outputs::TMSServerSocket feed_server_;
    outputs::FeedClientRoles roles_;
    shell::FeedServerQuotes feed_;
    shell::DdeQuoteTable dde_table_;
    std::unique_ptr<DdeQuoteServer> dde_server_;
    std::unique_ptr<Win32AlarmSound> sound_;
    shell::Alarms alarms_;
    shell::LiveQuotes live_;
    std::unique_ptr<TFrmQuotes> quotes_form_;
    std::unique_ptr<TFrmAlarms> alarms_form_;
    std::unique_ptr<Pump> pump_;
};

}  // namespace shell::win32
