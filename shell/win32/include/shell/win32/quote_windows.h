// The quote window TFrmQuotes ("Quote spreadsheet": the followed instruments' last, bid
// and ask prices, the server clock and the alarm marks), its "Select items" dialog and
// the alarms window TFrmAlarms. The cells and rules are shell::LiveQuotes' and
// shell::Alarms'; these windows draw and edit them.
//
// Main thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "fw/data_link.h"
#include "fw/win32/controls.h"
#include "components/win32/db_grids.h"
#include "components/win32/form_storage.h"
#include "fw/win32/db_grid.h"
#include "fw/win32/form.h"
#include "fw/win32/grid.h"
#include "fw/win32/handles.h"
#include "shell/alarms.h"
#include "shell/live_quotes.h"

namespace shell::win32 {

inline constexpr const char* kQuotesKey = "\\SOFTWARE\\Kavro\\Dorv4\\Quotes";

// The quote grid: drawn cells, no editing. Its window text is what it shows, a row a line
// and the cells of a row separated by tabs, a cell with an alarm mark followed by
// " [alarm]" or " [alarm N]" (N its counter), for a look from outside.
class QuoteGridView : public fw::win32::GridView {
public:
    QuoteGridView(shell::LiveQuotes& quotes, shell::Alarms& alarms) : quotes_(quotes), alarms_(alarms) {}
    void create(HWND parent, int x, int y, int width, int height);
    // FormResize's sizes: columns and rows share the area, the font follows the cells.
    void Layout();
    std::string CellsText() const;

protected:
    void draw_cell(HDC dc, int col, int row, const RECT& rect, CellState state) override;
    bool can_select_cell(int /*col*/, int /*row*/) override { return false; }
    void mouse_down(UINT /*message*/, int /*x*/, int /*y*/, WPARAM /*keys*/) override {}
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    shell::LiveQuotes& quotes_;
    shell::Alarms& alarms_;
    int font_size_ = 8;
    fw::win32::FontHandle font_;  // the cells' font, of font_size_
};

// "Select items": two lists, what can be chosen and what is chosen, in their order.
class TDualListDialog : public fw::win32::Form {
public:
    TDualListDialog();
    ~TDualListDialog() override;
    // Shows the dialog modally; true with OK, the chosen names in *selected.
    bool Execute(HWND owner, const std::vector<std::string>& available, std::vector<std::string>* selected);

    fw::win32::Label LblAvailable, LblSelected;
    fw::win32::ListBox LstAvailable, LstSelected;
    fw::win32::Button BtnInclude, BtnExclude, BtnOk, BtnCancel;

private:
    static void move_selected(fw::win32::ListBox& from, fw::win32::ListBox& to);
};

// What the quote window asks of the program; the defaults stand for a program without
// options, connection or alarms window.
class QuoteWindowHost {
public:
    virtual ~QuoteWindowHost() = default;
    virtual int ItemRows() { return 1; }  // rows of the options' item grid
    virtual std::vector<std::string> AvailableItems() { return {}; }  // the sources' item lists
    virtual bool LoggedIn() { return false; }
    virtual fw::DateTime ServerTime() { return fw::Now(); }
    virtual void CreateDdeItems() {}
    virtual void ShowAlarms() {}
    virtual void QuoteWindowClosed() {}  // the main window's menu item is unticked
};

class TFrmQuotes : public fw::win32::Form {
public:
    TFrmQuotes(shell::LiveQuotes& quotes, shell::Alarms& alarms, QuoteWindowHost& host);
    ~TFrmQuotes() override;

    void FormShow();
    void FormResize();
    void Timer1Timer();
    void ItpOrganizeClick();
    void ItpAlarmsClick();
    // The cells changed (a quote, the alarm checks).
    void Repaint();

    QuoteGridView GrdQuotes;
    fw::win32::PopupMenu RxPopupMenu1;
    TDualListDialog DualListDialog1;
    comp::win32::TFormStorage FormStorage1{"TFrmQuotes"};

    // Its pop-up menu's shortcuts: Ctrl+O "&Organize", Ctrl+A "&Alarms".
    bool take_shortcut(const MSG& key) override;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool can_close() override;
    CloseAction on_close(CloseAction action) override;
    void on_show() override;

private:
    shell::LiveQuotes& quotes_;
    QuoteWindowHost& host_;
    bool placed_ = false;
};

// What the alarms window asks of the program.
class AlarmWindowHost {
public:
    virtual ~AlarmWindowHost() = default;
    virtual std::vector<std::string> ItemGridColumn() { return {}; }  // the options' item grid, header first
    // The window the alarms window first opens beside (none: where it was made).
    virtual HWND OpensBeside() { return nullptr; }
};

class TFrmAlarms : public fw::win32::Form {
public:
    TFrmAlarms(shell::Alarms& alarms, AlarmWindowHost& host);
    ~TFrmAlarms() override;

    void FormShow();
    void EdtSoundButtonClick();
    void BtnSaveClick();
    void BtnOkClick();
    void BtnCloseClick();

    fw::win32::Button BtnAdd, BtnDelete, BtnPost, BtnCancelEdit, EdtSound;
    comp::win32::TQelDbGrid GrdAlarms;
    fw::win32::Button BtnSave, BtnClose, BtnOk;

protected:
    void on_show() override;

private:
    shell::Alarms& alarms_;
    AlarmWindowHost& host_;
    fw::DataSource SrcAlarms;
    bool placed_ = false;
};

}  // namespace shell::win32
