// Windows that show server text: TFrmDetail (one record's details or a news body as
// plain text), TFrmDetailHtm (details that arrived as HTML, shown from a temporary
// file that the window deletes) and TFrmFind (the data grid's find dialog).
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "components/win32/form_storage.h"
#include "fw/win32/controls.h"
#include "fw/win32/form.h"

namespace comp::win32 {

// Opens a link with the shell's default handler (ShellExecute, no verb, SW_SHOW);
// failures are ignored.
void shell_open_link(HWND owner, const std::string& link);

// Gives a link clicked in a body to open_link when it is a left click on an http,
// https, ftp or mailto address; other buttons and other addresses open nothing.
void handle_link_click(HWND owner, const std::string& link, UINT button_message,
                       const std::function<void(HWND, const std::string&)>& open_link);

class TFrmDetail : public fw::win32::Form {
public:
    // The creator sets the caption and EdtBody's text, then shows the window; closing
    // frees the window (on_freed tells the owner of the object). The window opens where
    // the last one of its class was closed, with its word wrap.
    TFrmDetail();
    ~TFrmDetail() override;

    fw::win32::Panel Panel1, Panel2;
    fw::win32::Button BtnClose;
    fw::win32::RichEdit EdtBody;
    fw::win32::PopupMenu RxPopupMenu1;
    int ItpCopy = -1, ItpSelectAll = -1, ItpWordWrap = -1;
    // Placement and word wrap (section "TFrmDetail").
    TFormStorage FormStorage1{"TFrmDetail"};
    // What opens an accepted link; the shell by default (tests replace it).
    std::function<void(HWND, const std::string&)> open_link = shell_open_link;

    void ItpWordWrapClick();

protected:
    void on_show() override;
    CloseAction on_close(CloseAction action) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    fw::win32::FontHandle body_font_;
};

class TFrmDetailHtm : public fw::win32::Form {
public:
    // Opens where the last one of its class was closed.
    TFrmDetailHtm();
    ~TFrmDetailHtm() override;
    // Shows the file: a web browser control when the system has one, else its text.
    void Navigate(const std::string& url);
    // The temporary HTML file shown; deleted when the window is destroyed.
    std::string HtmlFileName;
    bool has_browser() const noexcept { return browser_ != nullptr; }

    fw::win32::Panel Panel1, Panel2;
    fw::win32::Button BtnClose;
    fw::win32::RichEdit EdtBody;  // the text when no browser control could be made
    TFormStorage FormStorage1{"TFrmDetailHtm"};  // placement only

protected:
    void on_show() override;
    CloseAction on_close(CloseAction action) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    void on_destroyed() override;

private:
    HWND browser_ = nullptr;
};

// The find dialog. Its fields are its input and output.
class TFrmFind : public fw::win32::Form {
public:
    TFrmFind();
    ~TFrmFind() override;
    std::string SearchText;
    bool CaseSensitive = false;
    bool EntireField = false;
    // Shows the dialog modally over owner; true on Ok (the fields then hold the entries).
    bool Execute(HWND owner);

    fw::win32::Panel Panel1, Panel2;
    fw::win32::Label Label1;
    fw::win32::Edit EdtText;
    fw::win32::CheckBox EdtCase, EdtEf;
    fw::win32::Button BtnOk, BtnCancel;
};

}  // namespace comp::win32
