// The user's number and date formats from the Windows locale, in the framework's
// letters (fw/text_forms.h). The program calls install_user_format_settings() once at
// start-up, before any thread formats a date, and again when Windows reports a change
// of the locale settings (WM_SETTINGCHANGE with "intl").
#pragma once

#include "fw/text_forms.h"

namespace fw::win32 {

FormatSettings read_user_format_settings();
void install_user_format_settings();

// A Windows date or time picture ("dd/MM/yyyy", "HH:mm:ss", "h:mm:ss tt") in the
// framework's letters ("dd/mm/yyyy", "hh:mm:ss", "h:mm:ss AMPM"); exposed for tests.
std::string convert_windows_picture(std::string_view picture);

}  // namespace fw::win32
