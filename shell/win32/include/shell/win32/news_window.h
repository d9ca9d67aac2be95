// The news window TFrmNews ("News": the groups tree, the titles grid over the archive's
// display view, the body pane) and the filter dialog TFrmFilter ("Group description").
// The rules are shell::news::NewsDesk's and the filter text's (shell/news_filter.h);
// these windows show them and pass the user's actions on.
//
// Main thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/win32/date_time_edit.h"
#include "components/win32/form_storage.h"
#include "components/win32/history_combo.h"
#include "fw/data_link.h"
#include "fw/win32/controls.h"
#include "fw/win32/db_grid.h"
#include "fw/win32/form.h"
#include "shell/body_font.h"
#include "shell/dorv_parts.h"
#include "shell/groups_tool_window.h"
#include "shell/news_desk.h"
#include "shell/news_filter.h"
#include "shell/news_groups.h"
#include "shell/news_panes.h"

namespace shell::win32 {

// What the groups tree tells its window.
class TreeViewEvents {
public:
    virtual void TreeSelectionChanged() = 0;
    // A label edit ended with a new text; the control takes it once this returns.
    virtual void TreeItemRenamed(HTREEITEM item, const std::string& text) = 0;
    virtual void TreeContextMenu(int x, int y) = 0;  // screen coordinates

protected:
    ~TreeViewEvents() = default;
};

// A tree-view control whose notifications reach its window.
class TreeView : public fw::win32::Window {
public:
    void create(HWND parent, int x, int y, int width, int height);
    // Where the notifications go from now on (none before).
    void set_events(TreeViewEvents& events) { events_ = &events; }
    HTREEITEM add(HTREEITEM parent, const std::string& text, LPARAM data, int image);
    void remove(HTREEITEM item);
    std::string item_text(HTREEITEM item) const;
    void set_item_text(HTREEITEM item, const std::string& text);
    LPARAM item_data(HTREEITEM item) const;
    HTREEITEM selected() const;
    void select(HTREEITEM item);
    HTREEITEM root() const;
    std::vector<HTREEITEM> children(HTREEITEM parent) const;
    void sort_children(HTREEITEM parent);
    void expand(HTREEITEM item);
    void edit_label(HTREEITEM item);

protected:
    LRESULT on_notify(NMHDR* header) override;

private:
    TreeViewEvents* events_ = nullptr;
};

class TFrmFilter : public fw::win32::Form {
public:
    TFrmFilter();
    ~TFrmFilter() override;
    // FormCreate: the reset of the dialog.
    void FormCreate();
    // Shows the dialog modally with values; true on OK, the contents then in *values.
    bool Execute(HWND owner, shell::news::FilterDialogValues* values);

    fw::win32::ComboBox EdtKeyOp;
    fw::win32::ListBox EdtKeysList;
    comp::win32::TQelComboBox EdtNewKey;
    fw::win32::Button BtnAdd, BtnReplace, BtnDelete;
    comp::win32::TQelDateTimeEdit EdtFrom, EdtTo;
    fw::win32::Edit EdtInTitle;
    fw::win32::Button BtnOk, BtnCancel;
    fw::win32::Label LblMainKey, LblDates, LblAnd, LblTitle;

private:
    void fill(const shell::news::FilterDialogValues& values);
    shell::news::FilterDialogValues read() const;
    void BtnOkClick();
};

class TFrmNews;

// The caption strip Panel1 "   Groups" of the docked groups tool window, with its close
// button: dragging it away from its edge floats the tool window, to the other edge docks
// it there.
class GroupsCaptionStrip : public fw::win32::Panel {
public:
    void create(HWND parent, TFrmNews& news);
    fw::win32::Button BtnClosePanel;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    TFrmNews* news_ = nullptr;
    POINT pressed_at_{};
    bool pressed_ = false;
};

// A splitter of the news window: the one beside the docked groups tool window
// (Splitter1) sets the tool window's width, the one across the window between the titles
// and the body pane (Splitter2) sets the body pane's height.
class PaneSplitter : public fw::win32::Window {
public:
    // across: a bar across the window, dragged up and down. dragged is told where the
    // mouse is, in the parent's client coordinates.
    void create(HWND parent, bool across, std::function<void(POINT)> dragged);

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    std::function<void(POINT)> dragged_;
};

// The floating groups tool window "Groups" (a tool window owned by the news window);
// moving it near the news window's left or right edge docks it there.
class GroupsFloatingWindow : public fw::win32::Form {
public:
    void create(HWND owner, TFrmNews& news);
    ~GroupsFloatingWindow() override;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool can_close() override;

private:
    TFrmNews* news_ = nullptr;
};

// Told when the user closes the news window (the main window unticks its "News" item).
class NewsWindowWatcher {
public:
    virtual void NewsWindowClosed() = 0;
    // The window's "&Options": the main window's Options command, whole (the settings
    // saved first, the grid and the controls refreshed after); by default the dialog alone.
    virtual void RunOptionsCommand(shell::SettingsPart& settings) { settings.ShowOptionsDialog(); }

protected:
    ~NewsWindowWatcher() = default;
};

class TFrmNews : public fw::win32::Form, public shell::news::NewsWindow, private TreeViewEvents {
public:
    // The window's Options and Start commands are the settings' and the download's; its
    // help, zyrdorv.html, lies in program_folder (with its final separator).
    TFrmNews(shell::news::NewsDesk& desk, std::string& group_filter, shell::SettingsPart& settings,
             shell::DownloadPart& download, NewsWindowWatcher& watcher, std::string program_folder);
    ~TFrmNews() override;

    // NewsWindow
    bool Visible() const override { return visible(); }
    void ShowPane(const shell::news::BodyPane& pane) override;
    void OpenDetail(const std::string& caption, const std::string& body) override;
    void StartDownload() override;

    // Options is enabled as the main window's Options is (not during a pass or a fast
    // download, whose rows the options dialog would rebuild under them).
    void EnableOptions(bool enabled);

    void LoadGroups();
    void SaveGroups();
    void ApplyGroupSelection();
    void ItmAddClick();
    void ItmDeleteClick();
    void ItmRenameClick();
    void ItmPropertiesClick();
    void PnlClickClick() { desk_.RequestBody(); }
    // "Tool&bars" > "&Groups" and the strip's close button: show or hide the tool window.
    void ItmGroupsClick();
    // The body's pop-up "Font": the font dialog started with the body's font.
    void ItpFontClick();
    // The body's pop-up "Word wrap": toggles the mark and the body's wrapping.
    void ItpWordWrapClick();

    // Where the groups tool window stands.
    bool GroupsVisible() const noexcept { return groups_.visible; }
    bool GroupsFloating() const noexcept { return groups_floating_; }
    shell::news::GroupsDock GroupsDockSide() const noexcept { return groups_dock_; }
    int GroupsWidth() const noexcept { return groups_.width; }
    const shell::news::BodyFont& BodyFont() const noexcept { return body_font_value_; }
    bool BodyWordWrap() const noexcept { return panes_.word_wrap; }
    // The values kept from run to run; written again when the window closes and goes.
    void SaveSettings();

    fw::win32::Panel PnlGroups;  // the strip and the tree, docked or in the floating window
    GroupsCaptionStrip Panel1;
    TreeView TreeGroups;
    PaneSplitter Splitter1;
    GroupsFloatingWindow ToolWindowTree;
    comp::win32::TFormStorage FormStorage1{"TFrmNews"};
    fw::win32::DBGrid GrdTitles;
    PaneSplitter Splitter2;
    fw::win32::Button PnlClick;
    fw::win32::RichEdit EdtBody;
    fw::win32::PopupMenu TreePopup, BodyPopup;
    TFrmFilter FrmFilter;
    fw::DataSource SrcNewsDbfView;

protected:
    // F1, the shortcut of Help > Contents.
    bool take_shortcut(const MSG& key) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool can_close() override;
    void on_activate() override;
    void on_show() override;

private:
    friend class GroupsCaptionStrip;
    friend class GroupsFloatingWindow;

    // TreeViewEvents
    void TreeSelectionChanged() override { ApplyGroupSelection(); }
    void TreeItemRenamed(HTREEITEM item, const std::string& text) override;
    void TreeContextMenu(int x, int y) override;

    void layout();
    void layout_groups_pane();
    void relayout_and_repaint();
    // The groups tool window was let go at `dragged` (screen coordinates).
    void groups_dropped(const RECT& dragged);
    void dock_groups(shell::news::GroupsDock side);
    void float_groups(const RECT& where);
    void show_groups(bool visible);
    void groups_splitter_dragged(int client_x);
    void body_splitter_dragged(int client_y);
    void set_body_font(const shell::news::BodyFont& font);
    HFONT make_body_font() const;
    void set_group_commands(bool add, bool group);
    HTREEITEM all_node_ = nullptr;

    shell::news::NewsDesk& desk_;
    std::string& group_filter_;
    shell::SettingsPart& settings_;
    shell::DownloadPart& download_;
    NewsWindowWatcher& watcher_;
    const std::string program_folder_;
    std::map<LPARAM, std::string> filters_;  // each group node's filter text, by its node data
    LPARAM next_data_ = 1;
    HMENU menu_ = nullptr, group_menu_ = nullptr;
    bool first_activation_ = true;
    shell::news::GroupsToolState groups_;
    shell::news::GroupsDock groups_dock_ = shell::news::GroupsDock::Left;
    bool groups_floating_ = false;
    bool options_enabled_ = true;
    shell::news::NewsPanesState panes_;
    bool placement_shown_ = false;
    int word_wrap_item_ = -1;
    // Each detail window keeps the font it was opened with.
    struct Detail {
        std::unique_ptr<fw::win32::Form> window;
        fw::win32::FontHandle font;
    };
    std::vector<Detail> details_;
    shell::news::BodyFont body_font_value_;
    fw::win32::FontHandle body_font_;
};

}  // namespace shell::win32
