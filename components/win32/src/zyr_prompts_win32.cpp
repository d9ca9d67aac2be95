/*
 * Shows a connection's prompts as Win32 windows and edits the lines of a log held in an edit
 * control. For a disconnect, a modal dialog is built from the request and its ModalResult is
 * turned into the answer; a one-second timer can end it with the same result as the Reconnect
 * button. The log memo stores no line index: its line operations read the control's text anew,
 * work out the offsets where lines start, and change the text through the selection.
 */
#include "components/win32/zyr_prompts_win32.h"

#include "components/win32/login_forms.h"
#include "components/win32/server_messages.h"
#include "fw/win32/app.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/wide.h"

namespace comp::win32 {

using namespace fw::win32;

namespace {

constexpr UINT_PTR kReconnectTimerId = 1;

// A result other than the three buttons' becomes None, for instance when the dialog ends without a
// choice.
comp::TDisconnectAnswer AnswerOf(ModalResult result) {
    switch (result) {
        case ModalResult::Yes: return comp::TDisconnectAnswer::CloseAll;
        case ModalResult::No: return comp::TDisconnectAnswer::WorkOffline;
        case ModalResult::Retry: return comp::TDisconnectAnswer::Reconnect;
        default: return comp::TDisconnectAnswer::None;
    }
}

}  // namespace

// Builds the controls first and starts the timer last, and only for a positive countdown; with
// zero the dialog waits for a button.
TFrmDisconnect::TFrmDisconnect(const comp::TDisconnectRequest& request) : countdown_(request.Countdown) {
    create_form(dialog_form_spec(L"TFrmDisconnect", "Error", 282, 90));
    // No system buttons: the dialog ends only through its own buttons (or the countdown).
    SetWindowLongPtrW(hwnd(), GWL_STYLE, GetWindowLongPtrW(hwnd(), GWL_STYLE) & ~LONG_PTR(WS_SYSMENU));

    UpperPanel.create(hwnd(), 0, 0, 282, 57);
    UpperPanel.set_align(Align::Client);
    Picture.create(UpperPanel.hwnd(), 8, 8, 41, 41);
    Picture.on_paint = [](HDC dc, const RECT&) {
        // LoadIconW with a null instance gives a shared system icon, which must not be destroyed,
        // so loading it on each paint leaks nothing.
        DrawIconEx(dc, 0, 0, LoadIconW(nullptr, IDI_WARNING), 41, 41, 0, nullptr, DI_NORMAL);
    };
    LblMessage.create_data(UpperPanel.hwnd(), request.Message, 56, 8, 217, 41, Label::Alignment::Center, true);

    // The panels share the form's height: 57 above and 33 below make up its 90.
    LowerPanel.create(hwnd(), 0, 57, 282, 33);
    LowerPanel.set_align(Align::Bottom);
    comp::TDisconnectButtons x = comp::DisconnectButtonLayout(request.ShowOfflineButton);
    // Where the buttons stand depends on whether the offline button shows (the core's layout).
    make_dialog_button(LowerPanel.hwnd(), ok_button(BtnClose, "&Close all", ModalResult::Yes), x.CloseX, 4);
    // The button is created even when it will be hidden, and 104 stands in when the layout gives a
    // negative position.
    make_dialog_button(LowerPanel.hwnd(), cancel_button(BtnWork, "&Work offline", ModalResult::No),
                       x.WorkX < 0 ? 104 : x.WorkX, 4);
    BtnWork.show(request.ShowOfflineButton);
    make_dialog_button(LowerPanel.hwnd(), plain_button(BtnReconnect, "&Reconnect", ModalResult::Retry), x.ReconnectX, 4);
    arrange_children();
    if (request.Countdown > 0) EnableTimer(true);
}

// The window goes while the panels, the buttons and countdown_ still exist, because messages sent
// during destruction can still reach this class. The timer is stopped first, while it has a window
// to be stopped on.
TFrmDisconnect::~TFrmDisconnect() {
    EnableTimer(false);
    destroy();
}

// timer_ is both the timer's id and the sign that it runs, so enabling twice starts one timer and
// disabling twice does nothing. It is cleared even if the window is already gone.
void TFrmDisconnect::EnableTimer(bool enabled) {
    if (enabled && !timer_ && exists()) timer_ = SetTimer(hwnd(), kReconnectTimerId, 1000, nullptr);
    if (!enabled && timer_) {
        if (exists()) KillTimer(hwnd(), timer_);
        timer_ = 0;
    }
}

// Runs once a second. countdown_ supplies the next caption and says when time is up.
void TFrmDisconnect::ReconnectTimerTimer() {
    comp::DisconnectCountdown::Step step = countdown_.Tick();
    set_text(step.Caption);
    if (step.Reconnect) {
        // Stopped before the dialog ends, so that no further tick can end it a second time.
        EnableTimer(false);
        end_modal(ModalResult::Retry);
    }
}

// Takes only the timer started here; other timers and messages go on to Form.
LRESULT TFrmDisconnect::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER && wparam == kReconnectTimerId) {
        ReconnectTimerTimer();
        return 0;
    }
    return Form::handle_message(message, wparam, lparam);
}

comp::TDisconnectAnswer TFrmDisconnect::Execute(HWND owner) { return AnswerOf(show_modal(owner)); }

fw::MessageAnswer TWin32Prompts::Message(const std::string& text, fw::MessageIcon icon,
                                         fw::MessageButtons buttons) {
    return fw::show_message(text, icon, buttons);
}

comp::TDisconnectAnswer TWin32Prompts::Disconnect(comp::TZYRSck&, const comp::TDisconnectRequest& request) {
    TFrmDisconnect dialog(request);
    // Blocks until the dialog ends. Without an owner set, the main window becomes the dialog's
    // owner.
    return dialog.Execute(owner ? owner : main_window());
}

std::unique_ptr<comp::TZYRMessagesWindow> TWin32Prompts::CreateMessagesWindow() {
    return std::make_unique<TFrmSrvMsg2>();
}

std::shared_ptr<comp::TZYRLoginForm> TWin32Prompts::CreateLoginForm(comp::TZYRSck& socket, bool withAccountType) {
    return TFrmLogin::Make(socket, withAccountType);
}

// IsWindowVisible is also false when a parent window is hidden, not just the memo itself.
bool TZYRWin32LogMemo::Visible() const { return edit_.exists() && IsWindowVisible(edit_.hwnd()); }

// The memo's lines are those of its text, each ended by CR LF, not the rows an edit
// narrower than a line wraps it into (which EM_GETLINECOUNT and EM_LINEINDEX count): a log
// line is kept or cut whole, and the memo keeps its number of lines however wide it is.
std::vector<std::size_t> TZYRWin32LogMemo::line_starts(std::size_t& length) const {
    std::vector<std::size_t> starts;
    length = 0;
    if (!edit_.exists()) return starts;
    const int size = GetWindowTextLengthW(edit_.hwnd());
    // An empty memo has no lines at all, so LineCount gives 0 and not 1.
    if (size <= 0) return starts;
    // One place more for the final null that GetWindowTextW writes. The resize then cuts to the
    // count really copied, since the length reported beforehand may be larger than the text.
    std::wstring text(std::size_t(size) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(edit_.hwnd(), text.data(), size + 1)));
    length = text.size();
    starts.push_back(0);
    // Each line break starts a line, even at the end of the text: "a", CR LF, "b" gives the starts
    // 0 and 3, and "a", CR LF alone gives 0 and 3 too, the second line being empty.
    for (std::size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2))
        starts.push_back(at + 2);
    return starts;
}

int TZYRWin32LogMemo::LineCount() const {
    std::size_t length;
    return int(line_starts(length).size());
}

void TZYRWin32LogMemo::DeleteLine(int index) {
    std::size_t length;
    const std::vector<std::size_t> starts = line_starts(length);
    const int count = int(starts.size());
    if (index < 0 || index >= count) return;
    std::size_t start = starts[std::size_t(index)];
    const std::size_t end = index + 1 < count ? starts[std::size_t(index) + 1] : length;
    // The last line takes the line break before it along.
    if (index + 1 >= count && index > 0) start -= 2;
    HWND h = edit_.hwnd();
    SendMessageW(h, EM_SETSEL, WPARAM(start), LPARAM(end));
    // EM_REPLACESEL works on the selection just set, so the two messages belong together. FALSE
    // keeps the change out of the undo buffer.
    SendMessageW(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}

// An index within the lines inserts before that line; any other, negative ones included, appends.
// Into the lines a and b, x at 1 gives a, x, b and x at 2 gives a, b, x.
void TZYRWin32LogMemo::InsertLine(int index, const std::string& text) {
    HWND h = edit_.hwnd();
    std::size_t length;
    const std::vector<std::size_t> starts = line_starts(length);
    const int count = int(starts.size());
    std::wstring line = widen(text);
    std::size_t at;
    if (index >= 0 && index < count) {
        at = starts[std::size_t(index)];
        line += L"\r\n";
    } else {
        at = length;
        // The break goes in front only when there is text, so the first line of an empty memo does
        // not leave a blank one above it.
        if (count > 0) line = L"\r\n" + line;
    }
    SendMessageW(h, EM_SETSEL, WPARAM(at), LPARAM(at));
    SendMessageW(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
}

void TZYRWin32LogMemo::SetSelection(int start, int length) { edit_.select(start, length); }

}  // namespace comp::win32
