// The running program's version as "major.minor.build", from its version resource.
#pragma once

#include <string>

namespace comp::win32 {

// The module's "FileVersion" text, or, when that text is empty or missing, its fixed file
// version written as four dotted numbers. An empty text when the file has no version
// resource at all.
std::string FileVersionString(const std::wstring& module_path);
// comp::VersionTextFromFileVersion of FileVersionString.
std::string FileVersionText(const std::wstring& module_path);
// The same two for the running program's own file.
std::string ExeFileVersionString();
std::string ExeVersionText();

}  // namespace comp::win32
