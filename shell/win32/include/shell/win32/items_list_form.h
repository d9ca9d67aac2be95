// TFrmItemsList: the options dialog, caption "Options". It shows the options dialog's
// logic (shell::ItemsList): a page per group of options, each control made from the
// options table and kept in step with it both ways, the data sources page and the items
// page with the folder's item grid. Created once at start-up and shown modally with
// ShowOptions any number of times; closing hides it. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/win32/check_grid.h"
#include "components/win32/db_grids.h"
#include "components/win32/form_storage.h"
#include "fw/data_link.h"
#include "fw/win32/controls.h"
#include "fw/win32/form.h"
#include "shell/items_list.h"
#include "shell/update_check.h"
#include "shell/win32/page_control.h"
#include "shell/win32/small_dialogs.h"

namespace shell::win32 {

inline constexpr const wchar_t* kItemsListClass = L"TFrmItemsList";

// A spin box that reports every change of its text.
class NumberBox : public fw::win32::SpinEdit {
public:
    std::function<void()> on_change;
    std::function<void()> on_exit;

protected:
    void on_command(WORD code) override;
};

class TFrmItemsList : public fw::win32::Form, private ItemsListHost {
public:
    // Takes the core's host over: what is not the form's own business still reaches the
    // program's host.
    explicit TFrmItemsList(ItemsList& core);
    ~TFrmItemsList() override;

    // Shows the dialog modally (FormShow first reloads the options).
    fw::win32::ModalResult ShowOptions(HWND owner);
    // FormShow alone: reloads the options and shows them (ShowOptions runs it).
    void PrepareShow();

    ItemsList& Core;
    PageControl Pages;
    // Items page.
    fw::win32::Label LblPath;
    fw::win32::ComboBox EdtPath;
    comp::win32::TQelCheckGrid GrdChkItems;
    fw::win32::PopupMenu ItemsMenu;
    // Data sources page.
    fw::DataSource SrcSources;
    comp::win32::TQelDbGrid GrdSources;
    fw::win32::Label LblSrcDirectory, LblSrcSource;
    fw::win32::Edit EdtSrcDirectory;
    fw::win32::ComboBox EdtSrcSource;
    fw::win32::Button BtnSrcDirectory;  // the folder box's browse button
    fw::win32::Button BtnSrcAdd, BtnSrcReplace, BtnSrcDelete;
    // Auto upgrade page: the self-update's four settings, "&Check now" and its status.
    fw::win32::CheckBox EdtLanEnabled, EdtFtpEnabled;
    fw::win32::Label LblLanLocation, LblFtpLocation, LblStatus;
    fw::win32::Edit EdtLanPath, EdtFtpPath;
    fw::win32::Button BtnCheck;
    // The self-update component whose settings the page edits (its status label becomes
    // LblStatus); none: the page does nothing.
    void SetSelfUpdate(shell::update::UpdateLan* update);
    // The dialog's buttons ("&Apply" is BtnSave).
    fw::win32::Button BtnOk, BtnCancel, BtnSave;
    // "Update symbol database" (Omega page), "Obtain values from Ensign" (Ensign page).
    fw::win32::Button BtnOmUpdate, BtnGetValues;

    // The window of an option's control, null for none.
    template <OptionKind Kind>
    fw::win32::Window* OptionControl(OptionKey<Kind> key) { return control_window(key.control); }
    // The date input dialog that the date commands show (not owned; none: they ask nothing).
    void SetDateDialog(TFrmInpDate* dialog) noexcept { date_dialog_ = dialog; }
    // How the date commands ask for a date: the date dialog, preset.
    std::function<std::optional<fw::DateTime>(fw::DateTime preset)> AskDate;

protected:
    bool can_close() override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    struct OptionView;
    fw::win32::Window* control_window(std::string_view control);
    TFrmInpDate* date_dialog_ = nullptr;
    class StatusOfLabel final : public shell::update::StatusLabel {
    public:
        explicit StatusOfLabel(fw::win32::Label& label) : label_(label) {}
        std::string Text() const override { return label_.text(); }
        void SetText(const std::string& text) override { label_.set_text(text); }

    private:
        fw::win32::Label& label_;
    };
    void show_update_page();
    void store_update_page();
    void refresh_update_page();
    void BtnCheckClick();
    shell::update::UpdateLan* update_ = nullptr;
    StatusOfLabel status_{LblStatus};
    // ItemsListHost: the form's own part, the rest forwarded.
    bool LoggedIn() override { return program_.LoggedIn(); }
    bool MetaStockRunning() override { return program_.MetaStockRunning(); }
    void ItemRowAdded(fw::DateTime d) override { program_.ItemRowAdded(d); }
    void ItemDatesSet(fw::DateTime d) override { program_.ItemDatesSet(d); }
    void SettingsSaved() override;
    void Applied() override;
    void ApplyDisconnectAction(int v) override { program_.ApplyDisconnectAction(v); }
    void SendToClientsChanged(bool v) override { program_.SendToClientsChanged(v); }
    bool UpdateDescription(const std::string& f) override { return program_.UpdateDescription(f); }
    void CompactMetaStockData(const std::string& f) override { program_.CompactMetaStockData(f); }
    void UpdateSymbolDatabase() override { program_.UpdateSymbolDatabase(); }
    void ObtainEnsignValues() override { program_.ObtainEnsignValues(); }
    void WaitForItemLists() override { program_.WaitForItemLists(); }
    void Focus(SourceEdit edit) override;
    void SourceEditsChanged() override;
    void GridChanged() override;
    void OptionShown(const OptionDef& def) override;

    // Where the option pages put their labels' texts and controls, measured in the
    // form's font so that every caption fits.
    struct OptionColumns {
        int label_width = 220;   // from x 8
        int control_x = 230;     // boxes, lists and numbers
        int suffix_width = 146;  // the text after a number, from control_x + 66
        int page_width = 446;    // what the widest row needs
    };
    OptionColumns measure_option_columns();
    // The page's option controls from top down; the height below the last one.
    int build_option_page(fw::win32::Panel& page, const char* page_name, int top);
    void control_changed(OptionView& view);
    void show_option(OptionView& view);
    void refresh_paths();
    void refresh_buttons();
    void enable_news_controls();

    ItemsListHost& program_;
    // The dialog's placement, kept from run to run.
    comp::win32::TFormStorage FormStorage{"TFrmItemsList"};
    bool placement_restored_ = false;
    std::vector<std::unique_ptr<OptionView>> views_;
    OptionColumns columns_;
    std::vector<std::string> path_entries_;  // the folder of each entry of EdtPath
    bool showing_ = false;                   // a control is being set from the core
    bool in_cell_change_ = false;
    bool path_shown_ = false;
    bool update_page_shown_ = false;  // the Auto upgrade page is being set from the update settings
};

}  // namespace shell::win32
