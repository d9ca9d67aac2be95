/*
 * Builds and runs the modal options dialog over an ItemsList core: the controls show and forward
 * values, while the core holds the options, the item grid, the sources table and the changed flag.
 * Option rows are generated from OptionTable(); edits reach the core through control_changed and
 * stored values come back through show_option. The form takes the core's host role while it lives,
 * forwards Applied and SettingsSaved to the previous host, and gives the role back when destroyed.
 * ShowOptions refills everything through PrepareShow before each modal run. The flags showing_ and
 * update_page_shown_ keep values written by code from counting as user edits.
 */
#include "shell/win32/items_list_form.h"

#include "fw/message_box.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "fw/text_forms.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/folder_dialog.h"
#include "fw/win32/wide.h"

namespace shell::win32 {

using fw::win32::Button;
using fw::win32::CheckBox;
using fw::win32::ComboBox;
using fw::win32::Edit;
using fw::win32::Label;

// The pages in tab order, with the page names of the options table.
namespace {
// The tab shows caption, while page is compared with OptionDef::page as plain text. The two can
// differ: the tab "Data sources" collects the options filed under "Sources".
struct PageSpec {
    const char* caption;
    const char* page;  // as the options table names it
};
// The constructor depends on this order: entries 0 and 1 are built by hand, 2 onward by a loop,
// and the update controls go on the last entry. A new page therefore belongs before "Auto
// upgrade".
constexpr PageSpec kPages[] = {{"Items", "Items"},   {"Data sources", "Sources"}, {"Connection", "Connection"},
                               {"News", "News"},     {"Omega", "Omega"},          {"Ensign && other", "Ensign && other"},
                               {"QuyLink", "QuyLink"},  {"Auto upgrade", "Auto upgrade"}};
constexpr int kPageWidth = 446, kPageHeight = 338;

}  // namespace

// EN_CHANGE also comes when the text is set by code, so a listener needs a guard of its own, as
// control_changed has. EN_KILLFOCUS marks the end of typing.
void NumberBox::on_command(WORD code) {
    if (code == EN_CHANGE && on_change) on_change();
    if (code == EN_KILLFOCUS && on_exit) on_exit();
}

// The controls of one option. build_option_page creates one of check, choice, number and edit, and
// window() returns it. The controls' handlers hold a reference to the view, so it must keep its
// address; views_ therefore holds it through a unique_ptr.
struct TFrmItemsList::OptionView {
    // OptionShown compares this pointer by address, so a copy of a definition would not match.
    const OptionDef* def = nullptr;
    std::unique_ptr<Label> label, suffix;
    std::unique_ptr<CheckBox> check;
    std::unique_ptr<ComboBox> choice;
    std::unique_ptr<NumberBox> number;
    std::unique_ptr<Edit> edit;
    fw::win32::Window* window() {
        if (check) return check.get();
        if (choice) return choice.get();
        if (number) return number.get();
        return edit.get();
    }
};

// program_ takes the core's present host in the initializer list, before SetHost replaces it with
// this form. In the other order the form would forward notices to itself.
TFrmItemsList::TFrmItemsList(ItemsList& core) : Core(core), program_(core.Host()) {
    Core.SetHost(*this);
    FormSpec spec;
    spec.class_name = kItemsListClass;
    spec.caption = "Options";
    spec.width = 470;
    spec.height = 420;
    spec.client_size = true;
    spec.border = Border::Sizeable;
    spec.position = Position::ScreenCenter;
    spec.min_width = 360;
    spec.min_height = 320;
    spec.minimize_box = false;
    spec.maximize_box = false;
    // The form is created at its designed size first, because measuring the captions needs its
    // window handle.
    create_form(spec);
    // Captions longer than the designed columns widen the pages and the dialog.
    columns_ = measure_option_columns();
    // Only the excess over the designed width is added. A page width of 500 gives 54, so the
    // client area becomes 524 wide, the tab control 512, and the button row starts at 278.
    const int wider = std::max(0, columns_.page_width - kPageWidth);
    if (wider > 0) fw::win32::set_client_size(hwnd(), spec.width + wider, spec.height);

    Pages.create(hwnd(), 6, 6, 458 + wider, 370);
    Pages.set_font(font());
    for (const PageSpec& p : kPages) Pages.add_page(p.caption);
    Pages.set_active_page(0);

    // Items page.
    fw::win32::Panel& items = Pages.page(0);
    LblPath.create(items.hwnd(), FindOptionByControl(option::MSPath.control)->caption, 8, 8, 300, 16);
    EdtPath.create(items.hwnd(), 8, 26, 430, 200, 0, true);
    // path_entries_ runs parallel to the rows of the box, so the row number gives the bare
    // directory; the row's own text also carries the source after a semicolon. The range check
    // covers -1, no selection. The list is rebuilt afterwards because refresh_paths adds a row for
    // an unlisted path only while that path is the current one.
    EdtPath.on_select = [this] {
        const int i = EdtPath.selected_index();
        if (i >= 0 && i < static_cast<int>(path_entries_.size())) Core.options.Set(option::MSPath, path_entries_[static_cast<std::size_t>(i)]);
        refresh_paths();
        refresh_buttons();
    };
    // The options start at 56 and the grid at 82, which leaves room for one check box row of 24
    // and not for a second row.
    build_option_page(items, "Items", 56);
    GrdChkItems.create(items.hwnd(), 8, 82, 430, 248);
    GrdChkItems.SetCheckType(comp::win32::TCheckMark::cmColor);
    GrdChkItems.SetCheckShowBlank(false);
    GrdChkItems.set_default_col_width(30);
    GrdChkItems.set_default_row_height(18);
    GrdChkItems.SetFixedColWidth(50);
    GrdChkItems.SetDimensions(1, 1);
    GrdChkItems.hint_of = [this](int col, int row) { return Core.ItemHint(col, row); };
    // While the core handles the edit, in_cell_change_ makes GridChanged return at once, so the
    // grid is not refilled from inside its own change event. A refused edit is undone by writing
    // the core's value back into the cell.
    GrdChkItems.OnCellChange = [this](int col, int row, const std::string& value, bool first) {
        in_cell_change_ = true;
        const bool accepted = Core.ItemCellChanged(col, row, value, first);
        in_cell_change_ = false;
        if (!accepted) GrdChkItems.SetCell(col, row, Core.Grid.cell(col, row));
        refresh_buttons();
    };
    // The call goes through the AskDate member when a command runs, so it works although AskDate
    // is assigned further down, and it follows a later replacement.
    auto ask = [this](fw::DateTime preset) { return AskDate(preset); };
    ItemsMenu.add("Set date for &selected items", [this, ask] {
        Core.SetDateForSelected(ask);
        GrdChkItems.invalidate();
        refresh_buttons();
    });
    ItemsMenu.add("Set date for &highlighted item", [this, ask] {
        Core.SetDateForHighlighted(GrdChkItems.col(), GrdChkItems.row(), ask);
        refresh_buttons();
    });
    ItemsMenu.add("Update description", [this] {
        Core.UpdateDescription();
        refresh_buttons();
    });
    ItemsMenu.add("Compact MetaStock data", [this] { Core.CompactMetaStockData(); });
    // Without a date dialog the answer is nullopt, so whoever asks must be ready to get no date.
    AskDate = [this](fw::DateTime preset) -> std::optional<fw::DateTime> {
        if (date_dialog_ == nullptr) return std::nullopt;
        return date_dialog_->Execute(hwnd(), preset);
    };

    // Data sources page.
    fw::win32::Panel& sources = Pages.page(1);
    SrcSources.SetDataSet(&Core.Data().TblSources);
    GrdSources.create(sources.hwnd(), 8, 8, 430, 168);
    GrdSources.SetCheckType(comp::win32::TCheckType::ctX);
    GrdSources.OneClickCheck = false;
    GrdSources.SetColumns({{item_fields::Active, "Active", 44}, {item_fields::Directory, "Directory", 200, true, true},
                           {item_fields::Source, "Source", 80, true, true}});
    GrdSources.SetDataSource(&SrcSources);
    GrdSources.OnCheckChange = [this](fw::Field&) {
        Core.SourceCheckChanged();
        refresh_buttons();
    };
    LblSrcDirectory.create(sources.hwnd(), "Directory:", 8, 189, 80, 16);
    EdtSrcDirectory.create(sources.hwnd(), 90, 186, 322, 21);
    // The folder box's browse button.
    BtnSrcDirectory.create(sources.hwnd(), "...", 414, 186, 24, 21);
    // Writing the chosen folder into the box raises its on_change, which carries the text to the
    // core. When no folder comes back the box stays as it is.
    BtnSrcDirectory.on_click = [this] {
        if (const std::optional<std::string> chosen = fw::win32::browse_for_folder(hwnd(), EdtSrcDirectory.text()))
            EdtSrcDirectory.set_text(*chosen);
    };
    // SourceEditsChanged writes this box with showing_ set, so the core's own text is not sent
    // back to it.
    EdtSrcDirectory.on_change = [this] {
        if (!showing_) Core.EdtSrcDirectory = EdtSrcDirectory.text();
    };
    LblSrcSource.create(sources.hwnd(), "Data source:", 8, 216, 80, 16);
    EdtSrcSource.create(sources.hwnd(), 90, 213, 150, 120, 0, true);
    // The core receives the row number, not the text, so the rows must stay in the order of
    // SourceEntries.
    for (const char* entry : ItemsList::SourceEntries) EdtSrcSource.add_item(entry);
    EdtSrcSource.on_select = [this] { Core.EdtSrcSource = EdtSrcSource.selected_index(); };
    fw::win32::make_button_row(sources.hwnd(), 90, 244,
                               {fw::win32::plain_button(BtnSrcAdd, "Add"), fw::win32::plain_button(BtnSrcReplace, "Replace"),
                                fw::win32::plain_button(BtnSrcDelete, "Delete")},
                               5);
    // Taking the command as a member pointer lets Add, Replace and Delete share one handler. The
    // command's result is not used: the grid, the path box, which is built from the same table,
    // and the Apply button are refreshed either way.
    auto source_command = [this](bool (ItemsList::*command)()) {
        return [this, command] {
            (Core.*command)();
            GrdSources.invalidate();
            refresh_paths();
            refresh_buttons();
        };
    };
    BtnSrcAdd.on_click = source_command(&ItemsList::AddSource);
    BtnSrcReplace.on_click = source_command(&ItemsList::ReplaceSource);
    BtnSrcDelete.on_click = source_command(&ItemsList::DeleteSource);
    build_option_page(sources, "Sources", 282);

    for (int i = 2; i < Pages.page_count(); ++i) {
        // The returned y lies below the last option row, so a page's own button follows however
        // many options the table files there. Two check boxes from 12 end at 60, and the button
        // goes to 64.
        const int bottom = build_option_page(Pages.page(i), kPages[i].page, 12);
        const std::string_view page = kPages[i].page;
        if (page == "Omega") {
            BtnOmUpdate.create(Pages.page(i).hwnd(), "Update symbol database", 8, bottom + 4, 180, 25);
            // The set-up changes no option: the dialog's changed flag stays as it is.
            BtnOmUpdate.on_click = [this] { UpdateSymbolDatabase(); };
        } else if (page == "Ensign && other") {
            BtnGetValues.create(Pages.page(i).hwnd(), "Obtain values from Ensign", 8, bottom + 4, 180, 25);
            BtnGetValues.on_click = [this] {
                ObtainEnsignValues();
                refresh_buttons();
            };
        }
    }

    // These controls have fixed positions from y 12, the same place where the loop above starts
    // option rows, so an option filed under this page would overlap them.
    fw::win32::Panel& upgrade = Pages.page(Pages.page_count() - 1);
    EdtLanEnabled.create(upgrade.hwnd(), "Enable LAN update", 12, 12, 200, 20);
    LblLanLocation.create(upgrade.hwnd(), "Location:", 28, 38, 60, 16);
    EdtLanPath.create(upgrade.hwnd(), 92, 36, 330, 21);
    EdtFtpEnabled.create(upgrade.hwnd(), "Enable FTP update", 12, 70, 200, 20);
    LblFtpLocation.create(upgrade.hwnd(), "Location:", 28, 96, 60, 16);
    EdtFtpPath.create(upgrade.hwnd(), 92, 94, 330, 21);
    BtnCheck.create(upgrade.hwnd(), "&Check now", 12, 130, 90, 25);
    LblStatus.create_data(upgrade.hwnd(), "", 12, 164, 410, 120);
    // An edit of the page is a change of the settings, as every option's is.
    const auto update_page_changed = [this] {
        // The enabled states must follow the check boxes even while show_update_page fills the
        // page; only the changed flag is held back in that case.
        refresh_update_page();
        if (update_page_shown_) return;
        // The flag is set directly because these settings live in the updater and not in
        // Core.options.
        Core.FChanged = true;
        refresh_buttons();
    };
    EdtLanEnabled.on_click = update_page_changed;
    EdtFtpEnabled.on_click = update_page_changed;
    EdtLanPath.on_change = update_page_changed;
    EdtFtpPath.on_change = update_page_changed;
    BtnCheck.on_click = [this] { BtnCheckClick(); };

    // OK and Cancel ask the core whether the dialog may end.
    fw::win32::make_button_row(hwnd(), 224 + wider, 386,
                               {fw::win32::ok_button(BtnOk, "&OK", fw::win32::ModalResult::None),
                                fw::win32::cancel_button(BtnCancel, "&Cancel", fw::win32::ModalResult::None),
                                fw::win32::plain_button(BtnSave, "&Apply")},
                               5);
    // Apply's steps (OK's, and Yes to the close question's) store the Auto upgrade page too.
    BtnOk.on_click = [this] {
        // The button itself carries ModalResult::None and ends nothing. When the core refuses, the
        // dialog stays open and only the Apply button is brought up to date.
        if (Core.OkClose()) end_modal(fw::win32::ModalResult::Ok);
        refresh_buttons();
    };
    BtnCancel.on_click = [this] {
        if (Core.CancelClose()) end_modal(fw::win32::ModalResult::Cancel);
        refresh_buttons();
    };
    BtnSave.on_click = [this] {
        Core.Apply();
        refresh_buttons();
    };
    for (auto& v : views_) show_option(*v);
    // This finds its controls through views_, so it has to follow the building of the pages.
    enable_news_controls();
    refresh_buttons();
}

// The host role goes back first, so the core stops calling a form that is being taken down. The
// grid lets go of its data source while both still exist, and destroy() ends the window here,
// before the members its handlers use are destroyed.
TFrmItemsList::~TFrmItemsList() {
    Core.SetHost(program_);
    GrdSources.SetDataSource(nullptr);
    destroy();
}

// Finds the widest caption and suffix among the options that have a separate label; the initial
// values of OptionColumns act as minimums. Flags are skipped because a check box draws its caption
// across the page, and MSPath because its label stands above its box.
TFrmItemsList::OptionColumns TFrmItemsList::measure_option_columns() {
    OptionColumns c;
    // These repeat the widths build_option_page uses (60 and 208, with the suffix at 66 = 60 + 6),
    // so both places must change together.
    constexpr int kNumberWidth = 60, kBoxWidth = 208, kRight = 8;
    for (const OptionDef& def : OptionTable()) {
        if (def.kind == OptionKind::Flag || std::string_view(def.control) == option::MSPath.control) continue;
        c.label_width = std::max<int>(c.label_width, fw::win32::text_extent(hwnd(), def.caption, true).cx + 2);
        if (*def.suffix != '\0')
            c.suffix_width = std::max<int>(c.suffix_width, fw::win32::text_extent(hwnd(), def.suffix, true).cx + 2);
    }
    // A label width of 150 puts the controls at 160 or further right. From 160, a wide box needs a
    // page of 160 + 208 + 8 = 376, and a number box with a suffix 40 wide needs 160 + 60 + 6 + 40
    // + 8 = 274; the largest need wins.
    c.control_x = std::max(c.control_x, 8 + c.label_width + 2);
    c.page_width = std::max({c.page_width, c.control_x + kBoxWidth + kRight,
                             c.control_x + kNumberWidth + 6 + c.suffix_width + kRight});
    return c;
}

// Adds a row for each option filed under page_name, in table order, and returns the y below the
// last one, or top when none matched. MSPath is left out because the Items page gives it a box of
// its own. columns_ must have been measured before.
int TFrmItemsList::build_option_page(fw::win32::Panel& page, const char* page_name, int top) {
    int y = top;
    for (const OptionDef& def : OptionTable()) {
        if (std::strcmp(def.page, page_name) != 0 || option::MSPath.Names(def)) continue;
        auto view = std::make_unique<OptionView>();
        view->def = &def;
        // The reference names the heap object and not the unique_ptr, so the handlers below stay
        // valid after the pointer has moved into views_.
        OptionView& v = *view;
        const HWND parent = page.hwnd();
        if (def.kind == OptionKind::Flag) {
            v.check = std::make_unique<CheckBox>();
            v.check->create(parent, def.caption, 8, y, columns_.page_width - 16, 20);
            v.check->on_click = [this, &v] { control_changed(v); };
            y += 24;
        } else {
            v.label = std::make_unique<Label>();
            v.label->create(parent, def.caption, 8, y + 3, columns_.label_width, 16);
            if (def.kind == OptionKind::Choice) {
                v.choice = std::make_unique<ComboBox>();
                v.choice->create(parent, columns_.control_x, y, 208, 160, 0, true);
                for (const char* entry : def.entries) v.choice->add_item(entry);
                v.choice->on_select = [this, &v] { control_changed(v); };
            } else if (def.kind == OptionKind::Whole && def.minimum) {
                // The maximum is read without a test, so a whole number option that has a minimum
                // must have a maximum too. One without a minimum gets the plain edit below.
                v.number = std::make_unique<NumberBox>();
                // The period's floor moves with the command line; the options hold it.
                v.number->create(parent, columns_.control_x, y, 60, 21, 0, static_cast<int>(*def.maximum));
                v.number->on_change = [this, &v] { control_changed(v); };
                // Leaving the box shows the stored value again, which replaces text that did not
                // parse.
                v.number->on_exit = [this, &v] { show_option(v); };
            } else {
                v.edit = std::make_unique<Edit>();
                v.edit->create(parent, columns_.control_x, y, def.kind == OptionKind::Text ? 208 : 60, 21);
                v.edit->on_change = [this, &v] { control_changed(v); };
                v.edit->on_exit = [this, &v] { show_option(v); };
            }
            if (*def.suffix != '\0') {
                v.suffix = std::make_unique<Label>();
                v.suffix->create(parent, def.suffix, columns_.control_x + 66, y + 3, columns_.suffix_width, 16);
            }
            y += 28;
        }
        views_.push_back(std::move(view));
    }
    return y;
}

// Finds a control by its option's control name. MSPath is tested first because it has no view. The
// result is null when no page holds the option, so callers must check it.
fw::win32::Window* TFrmItemsList::control_window(std::string_view control) {
    if (control == option::MSPath.control) return &EdtPath;
    for (auto& v : views_)
        if (control == v->def->control) return v->window();
    return nullptr;
}

// Carries the state of one control to Core.options. A half-typed number, such as a lone minus sign
// or an empty box, fails to parse and leaves the option as it was. Nothing happens while showing_
// is set, or the writes of show_option would come back as edits.
void TFrmItemsList::control_changed(OptionView& v) {
    if (showing_) return;
    const OptionDef& def = *v.def;
    switch (def.kind) {
        case OptionKind::Flag: Core.options.Set(def, v.check->checked()); break;
        case OptionKind::Choice: Core.options.Set(def, std::int64_t{v.choice->selected_index()}); break;
        case OptionKind::Whole: {
            std::int64_t n = 0;
            // A whole number can sit in a NumberBox or in a plain edit, so its text is read
            // through window().
            const std::string text = v.window()->text();
            if (fw::TryStrToInt64(text, n)) Core.options.Set(def, n);
            break;
        }
        case OptionKind::Decimal: {
            double x = 0;
            // The text is parsed with the user's format settings, so it must use the decimal
            // separator they name.
            if (fw::TryStrToFloat(v.edit->text(), x, fw::user_format_settings())) Core.options.Set(def, x);
            break;
        }
        case OptionKind::Text: Core.options.Set(def, v.edit->text()); break;
    }
    refresh_buttons();
}

void TFrmItemsList::show_option(OptionView& v) {
    const OptionDef& def = *v.def;
    // This is a plain flag and not a counter: a nested call would clear it before the outer one is
    // done.
    showing_ = true;
    const OptionValue& value = Core.options.Value(def);
    switch (def.kind) {
        case OptionKind::Flag: v.check->set_checked(std::get<bool>(value)); break;
        case OptionKind::Choice: v.choice->select(static_cast<int>(std::get<std::int64_t>(value))); break;
        default: {
            const std::string text = OptionText(def, value);
            // Setting equal text would still raise a change notice and move the caret, so it is
            // skipped.
            if (v.window()->text() != text) v.window()->set_text(text);
            break;
        }
    }
    showing_ = false;
    // The other news controls depend on this option, so showing it also updates whether they are
    // enabled.
    if (option::EnableNews.Names(def)) enable_news_controls();
}

// Brings the control of one option in line with the core. MSPath has no view and gets its whole
// list rebuilt. Check boxes and choices are refreshed even with the focus, since they have no
// half-typed state to protect.
void TFrmItemsList::OptionShown(const OptionDef& def) {
    if (option::MSPath.Names(def)) {
        refresh_paths();
        return;
    }
    for (auto& v : views_) {
        if (v->def != &def) continue;
        // A box being typed in keeps the user's text until it is left.
        if (!showing_ && v->window()->focused() && def.kind != OptionKind::Flag && def.kind != OptionKind::Choice) return;
        show_option(*v);
    }
}

// The controls are looked up by name because they are generated from the table; one that is on no
// page is skipped.
void TFrmItemsList::enable_news_controls() {
    const char* const news_controls[] = {option::ShowNewsBody.control, option::NewsDays.control,
                                         option::NewsWarnSize.control, option::NewsSelectNew.control};
    for (const char* c : news_controls)
        if (fw::win32::Window* w = control_window(c)) w->enable(Core.NewsControlsEnabled());
}

// Rebuilds the box and path_entries_ row by row together, since on_select uses a row of the one as
// an index into the other.
void TFrmItemsList::refresh_paths() {
    fw::DataSet& sources = Core.Data().TblSources;
    path_entries_.clear();
    EdtPath.clear_items();
    const int directory = sources.FieldByName(item_fields::Directory).Index();
    const int source = sources.FieldByName(item_fields::Source).Index();
    auto text_at = [&](int row, int field) {
        // A value that is not a string, such as a null field, reads as empty text.
        const fw::FieldValue v = sources.ValueAt(row, field);
        const std::string* s = std::get_if<std::string>(&v);
        return s ? *s : std::string();
    };
    const std::string path = Core.options.Text(option::MSPath);
    int selected = -1;
    for (int i = 0; i < sources.RecordCount(); ++i) {
        path_entries_.push_back(text_at(i, directory));
        EdtPath.add_item(text_at(i, directory) + ";" + text_at(i, source));
        // When several sources share the directory, the first of them is selected.
        if (path_entries_.back() == path && selected < 0) selected = i;
    }
    // A path that no source lists gets a row of its own at the end, so the box still shows it:
    // with two sources it becomes row 2. An empty path adds no row, and without a match the
    // selection stays -1.
    if (selected < 0 && !path.empty()) {
        path_entries_.push_back(path);
        EdtPath.add_item(path);
        selected = static_cast<int>(path_entries_.size()) - 1;
    }
    EdtPath.select(selected);
}

// Apply is enabled exactly while the core reports changes, so this must follow whatever may set or
// clear FChanged.
void TFrmItemsList::refresh_buttons() { BtnSave.enable(Core.FChanged); }

// The Auto upgrade page is stored before the program hears of the change, so the program finds the
// updater's settings already written.
void TFrmItemsList::Applied() {
    store_update_page();
    program_.Applied();
}

void TFrmItemsList::SettingsSaved() {
    program_.SettingsSaved();
    refresh_buttons();
}

void TFrmItemsList::Focus(SourceEdit edit) {
    if (edit == SourceEdit::Directory) EdtSrcDirectory.focus();
    else EdtSrcSource.focus();
}

// Copies the core's source fields back into the boxes. showing_ stops the directory box from
// reporting the text as an edit, and equal text is left alone so that the caret stays while the
// user types.
void TFrmItemsList::SourceEditsChanged() {
    showing_ = true;
    if (EdtSrcDirectory.text() != Core.EdtSrcDirectory) EdtSrcDirectory.set_text(Core.EdtSrcDirectory);
    EdtSrcSource.select(Core.EdtSrcSource);
    showing_ = false;
}

// Copies the core's cells into the grid control. The control is given at least one column and one
// row, so an empty core grid leaves a 1 by 1 control whose cell is not written here.
void TFrmItemsList::GridChanged() {
    if (in_cell_change_) return;
    const comp::CheckCells& cells = Core.Grid;
    GrdChkItems.SetDimensions(std::max(cells.col_count(), 1), std::max(cells.row_count(), 1));
    for (int r = 0; r < cells.row_count(); ++r)
        for (int c = 0; c < cells.col_count(); ++c) GrdChkItems.SetCell(c, r, cells.cell(c, r));
    GrdChkItems.invalidate();
}

// The form does not own the updater. Null means there is none: the page is then neither filled nor
// stored, and Check now stays disabled. The updater receives the address of status_, so it must
// not report through it once this form is gone.
void TFrmItemsList::SetSelfUpdate(shell::update::UpdateLan* update) {
    update_ = update;
    if (update_ != nullptr) update_->Status = &status_;
}

void TFrmItemsList::show_update_page() {
    LblStatus.set_text("");
    if (update_ == nullptr) return;
    // Filling the boxes runs their change handlers. Without this flag, merely opening the dialog
    // could mark the settings as changed.
    update_page_shown_ = true;
    EdtLanEnabled.set_checked(update_->UseLan);
    EdtFtpEnabled.set_checked(update_->UseFtp);
    EdtLanPath.set_text(update_->LanPath);
    EdtFtpPath.set_text(update_->FtpPath);
    update_page_shown_ = false;
    refresh_update_page();
}

// A location can be edited only while its own check box is on, and a check needs an updater and at
// least one of the two ways.
void TFrmItemsList::refresh_update_page() {
    EdtLanPath.enable(EdtLanEnabled.checked());
    EdtFtpPath.enable(EdtFtpEnabled.checked());
    BtnCheck.enable(update_ != nullptr && (EdtLanEnabled.checked() || EdtFtpEnabled.checked()));
}

void TFrmItemsList::store_update_page() {
    if (update_ == nullptr) return;
    update_->UseLan = EdtLanEnabled.checked();
    update_->UseFtp = EdtFtpEnabled.checked();
    update_->LanPath = EdtLanPath.text();
    update_->FtpPath = EdtFtpPath.text();
    update_->SaveSettings();
}

void TFrmItemsList::BtnCheckClick() {
    if (update_ == nullptr) return;
    // The button is off while the check runs, so a click handled in the meantime cannot start a
    // second one.
    BtnCheck.enable(false);
    // The page is stored first so that the check uses what the user sees, even when it has not
    // been applied yet.
    store_update_page();
    if (!update_->Execute(true)) fw::ShowInfo("No remote version information found.");
    BtnCheck.enable(true);
}

void TFrmItemsList::PrepareShow() {
    show_update_page();
    // The core's Show() runs before the option controls, the path box and the grid are filled, so
    // they take up whatever it sets.
    Core.Show();
    for (auto& v : views_) show_option(*v);
    refresh_paths();
    GridChanged();
    refresh_buttons();
}

fw::win32::ModalResult TFrmItemsList::ShowOptions(HWND owner) {
    PrepareShow();
    // The stored placement is applied once per form; for later showings the window keeps the place
    // it has. Saving happens after each showing, whatever the result.
    if (!placement_restored_) {
        placement_restored_ = true;
        FormStorage.Root = shell::kFormStorageKey;
        FormStorage.RestoreFormPlacement(hwnd(), 360, 320);
    }
    const fw::win32::ModalResult result = show_modal(owner);
    FormStorage.SaveFormPlacement(hwnd());
    return result;
}

bool TFrmItemsList::can_close() { return Core.CloseQuery(); }

LRESULT TFrmItemsList::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CONTEXTMENU) {
        // The grid's request comes up through its page panel, which passes it on under its
        // own handle: the menu is the grid's when the request came from the grid or from a
        // window holding it, at a point on the grid or, from the keyboard, with the grid
        // focused.
        const HWND grid = GrdChkItems.hwnd();
        const HWND from = reinterpret_cast<HWND>(wparam);
        // Screen coordinates are signed, since a monitor can lie left of or above the primary one:
        // a low word of 65526 must read as -10. The keyboard's marker, -1 for both, needs the cast
        // as well.
        int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
        RECT area{};
        GetWindowRect(grid, &area);
        const bool keyboard = x == -1 && y == -1;
        const POINT at{x, y};
        if ((from == grid || IsChild(from, grid)) && (keyboard ? GetFocus() == grid || from == grid : PtInRect(&area, at))) {
            // A request from the keyboard carries no point, so the menu opens at the top left
            // corner of the grid.
            if (keyboard) {
                x = area.left;
                y = area.top;
            }
            ItemsMenu.popup(hwnd(), x, y);
            return 0;
        }
    }
    return Form::handle_message(message, wparam, lparam);
}

}  // namespace shell::win32
