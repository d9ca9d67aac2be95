// The date editor a table definition's grid gets by default: the data-aware date-time
// edit with the drop-down glyph, hidden until the grid shows it over a cell.
#include "components/win32/db_date_time_edit.h"
#include "components/win32/table_grid_win32.h"
#include "fw/text_forms.h"

namespace comp::win32 {

TableGridWin32::DateEditorFactory TableGridWin32::DefaultDateEditor() {
    return [](HWND parent, fw::DataSource* source, const comp::TableDateEditorSpec& spec,
              std::function<void(char& key)> on_key_press) -> std::unique_ptr<fw::win32::DataBoundControl> {
        auto edit = std::make_unique<TQelDBDateTimeEdit>(fw::user_format_settings());
        edit->SetGlyphKind(GlyphKind::gkDropDown);
        edit->SetDataSource(source);
        edit->SetDataField(spec.FieldName);
        edit->Tag = spec.Tag;
        edit->DateOnly = spec.DateOnly;
        if (!spec.DisplayFormat.empty()) edit->SetDisplayFormat(spec.DisplayFormat);
        edit->on_key_press = [handler = std::move(on_key_press)](wchar_t ch) {
            if (!handler || ch >= 0x80) return false;
            char key = static_cast<char>(ch);
            handler(key);
            return key == 0;
        };
        edit->create(parent, 0, 0, 120, 21);
        edit->show(false);
        return edit;
    };
}

}  // namespace comp::win32
