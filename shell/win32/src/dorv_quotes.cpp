/*
 * Joins the live quotes to their outlets: the feed server for local clients, the DDE items, the
 * alarms, and the quote and alarm windows. live_ is the hub; it gets the feed, the DDE table, the
 * alarms and this object as its host. The feed server is polled by a timer on a message-only
 * window, so its work runs on the main thread from StartFeedServer until StopFeedServer or the
 * destructor.
 */
#include "shell/win32/dorv_quotes.h"

#include <cstdlib>

#include "shell/win32/alarm_sound.h"
#include "components/reg.h"
#include "shell/win32/dde_server.h"
#include "fw/message_box.h"
#include "fw/win32/wide.h"
#include "fw/win32/window.h"
#include "outputs/dates.h"
#include "outputs/metastock_folders.h"
#include "shell/options_rows.h"
#include "shell/settings.h"

namespace shell::win32 {

namespace {

constexpr UINT_PTR kPollTimer = 1;
// The feed server is served this often from the main thread's message loop: each
// round takes what its sockets have ready and never waits.
constexpr UINT kPollMs = 10;

// The DDE service name: the program's file name without its extension.
std::string service_name() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, n);
    // With no separator npos + 1 wraps to 0 and keeps the whole text; with no dot the whole name
    // stays. C:\Apps\Dorv.exe gives Dorv.
    name = name.substr(name.find_last_of(L"\\/") + 1);
    return fw::win32::narrow(name.substr(0, name.rfind(L'.')));
}

}  // namespace

// The whole text must be a number from 1 to 65535. "5001" is taken; "5001x", "0" and "70000" give
// kFeedPort. For an empty text strtol is not called, end stays null, and that alone picks the
// default.
std::uint16_t FeedPortSetting() {
    const std::string text = comp::ReadRegString(comp::RegistryRoot::CurrentUser, shell::kDorvKey, "FeedPort");
    char* end = nullptr;
    const long port = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
    return end && *end == 0 && port > 0 && port <= 65535 ? std::uint16_t(port) : kFeedPort;
}

// A message-only window whose timer serves the feed server.
class DorvQuotes::Pump : public fw::win32::Window {
public:
    explicit Pump(std::function<void()> tick) : tick_(std::move(tick)) {
        WindowSpec spec;
        spec.class_name = L"DorvFeedPump";
        spec.style = 0;
        spec.parent = HWND_MESSAGE;
        create_window(spec);
        // With no callback given, the ticks arrive as WM_TIMER in handle_message.
        SetTimer(hwnd(), kPollTimer, kPollMs, nullptr);
    }
    ~Pump() override {
        if (exists()) KillTimer(hwnd(), kPollTimer);
    }

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == WM_TIMER && wparam == kPollTimer) {
            tick_();
            return 0;
        }
        return Window::handle_message(message, wparam, lparam);
    }

private:
    std::function<void()> tick_;
};

DorvQuotes::DorvQuotes(TDorvWnd& main_window, comp::TZYRSck& sck, shell::TDm& dm, shell::TrDm& rdm,
                       DorvSettings& settings, shell::DorvStatus& status)
    : main_window_(main_window),
      sck_(sck),
      dm_(dm),
      items_(settings.Items()),
      feed_server_([&main_window] {
          outputs::TMSServerSocket::Settings s;
          s.log = [&main_window](const std::string& line) { main_window.WriteToLog(line); };
          return s;
      }()),
      roles_(feed_server_),
      feed_(feed_server_),
      sound_(std::make_unique<Win32AlarmSound>()),
      alarms_(*sound_, dm.TblAlarms, dm.TblAlarmsCheck),
      live_(rdm, feed_, &dde_table_, alarms_, settings.Values(), *this, status) {
    // live_ already holds this object as its host while the two forms are still unmade, which is
    // why GridChanged and ShowAlarms test their form pointers.
    dde_server_ = std::make_unique<DdeQuoteServer>(dde_table_, service_name());
    if (!dde_server_->ok()) main_window_.WriteToLog("DDE quote items: the DDE service could not be registered.");
    quotes_form_ = std::make_unique<TFrmQuotes>(live_, alarms_, static_cast<QuoteWindowHost&>(*this));
    alarms_form_ = std::make_unique<TFrmAlarms>(alarms_, static_cast<AlarmWindowHost&>(*this));
    // Set once quotes_form_ exists, because this callback uses the pointer without a test.
    alarms_.on_reloaded = [this] { quotes_form_->Repaint(); };
    settings.Follow(*this);
}

DorvQuotes::~DorvQuotes() {
    // The pump goes first, so no tick can poll a server that is already closed. StopFeedServer
    // keeps the same order.
    pump_.reset();
    feed_server_.Close();
}

void DorvQuotes::SwitchesApplied(const shell::CommandLineSwitches& switches) {
    dde_table_.enabled = switches.DdeEnabled;
}

void DorvQuotes::ViewFeedClients() { fw::show_message(feed_server_.ClientsListText(), fw::MessageIcon::None); }

void DorvQuotes::SendToClientsClicked(bool ticked) {
    items_.options.Set(option::Ms, ticked);
    items_.SaveSettings();
}

void DorvQuotes::ShowQuoteWindow(bool shown) {
    if (shown) quotes_form_->show_form();
    else quotes_form_->show(false);
}

void DorvQuotes::StartFeedServer() {
    const std::uint16_t port = FeedPortSetting();
    // Its clients run on this machine, and the feed has no authentication.
    if (!feed_server_.Open("127.0.0.1", port)) {
        main_window_.WriteToLog("Feed server: cannot listen on port " + std::to_string(port) + ".");
        return;
    }
    pump_ = std::make_unique<Pump>([this] {
        // Read again at each tick, so a changed option takes effect in the next round without
        // reopening the server.
        roles_.omega_bid_record = items_.options.Choice(option::OmRecType) == 1;
        feed_server_.Poll(0);
    });
}

void DorvQuotes::StopFeedServer() {
    pump_.reset();
    feed_server_.Close();
}

void DorvQuotes::CreateDdeItems() {
    std::vector<std::string> quote_list;
    // The DDE items come from two lists: the active items of the options table and the names
    // stored under the quotes key.
    comp::LoadStringsFromRegistry(comp::RegistryRoot::CurrentUser, kQuotesKey, "Name", quote_list);
    live_.CreateDdeItems(shell::ActiveItemNames(dm_.TblOptions), quote_list);
}

fw::DateTime DorvQuotes::ServerTime() { return sck_.Side.GetTime(); }

bool DorvQuotes::DaylightNow() { return outputs::IsDaylightTimeNow(); }

fw::DateTime DorvQuotes::LatestLoadDate() { return shell::LatestLoadDate(dm_.TblOptions); }

std::string DorvQuotes::SeriesSymbol(std::string_view name, std::string_view series) {
    return outputs::SeriesSymbol(name, series);
}

bool DorvQuotes::TopFirst() { return std::rand() % 2 == 0; }

void DorvQuotes::GridChanged() {
    if (quotes_form_) quotes_form_->Repaint();
}

void DorvQuotes::ShowAlarms() {
    if (alarms_form_) alarms_form_->show_form();
}

// Server names come first, then those of the second source, and a source not in use is skipped.
// Nothing removes duplicates: a name offered by both appears twice.
std::vector<std::string> DorvQuotes::AvailableItems() {
    std::vector<std::string> out;
    for (const char* source : {shell::kServerSource, shell::kSecondSource})
        if (items_.SourceInUse(source))
            for (const std::string& name : shell::ReadSourceOffer(source).names) out.push_back(name);
    return out;
}

std::vector<std::string> DorvQuotes::ItemGridColumn() {
    std::vector<std::string> out;
    for (int r = 0; r < items_.Grid.row_count(); ++r) out.push_back(items_.Grid.cell(0, r));
    return out;
}

// The alarms window is opened from the quote window's menu.
HWND DorvQuotes::OpensBeside() {
    if (quotes_form_ && quotes_form_->visible()) return quotes_form_->hwnd();
    return main_window_.hwnd();
}

}  // namespace shell::win32
