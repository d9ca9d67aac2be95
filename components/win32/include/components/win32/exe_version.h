// The running program's version as "major.minor.build", from its version resource.
#pragma once

#include <string>

namespace comp::win32 {

// comp::VersionTextFromFileVersion of the module's "FileVersion" text, or, when that
// text is empty or missing, of its fixed file version written as four numbers. An empty
// text when the file has no version resource at all.
std::string FileVersionText(const std::wstring& module_path);
// The same for the running program's own file.
std::string ExeVersionText();

}  // namespace comp::win32
