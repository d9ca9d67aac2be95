/*
 * Lets the user pick a folder in the shell's browse dialog, and returns nullopt on cancel or for a
 * choice without a file system path.
 */
#include "fw/win32/folder_dialog.h"

#include <shlobj.h>

#include "fw/win32/wide.h"

namespace fw::win32 {

namespace {

// start is the lParam given in BROWSEINFOW; TRUE tells the dialog that it is a path, not an item
// list.
int CALLBACK opened(HWND dialog, UINT message, LPARAM, LPARAM start) {
    if (message == BFFM_INITIALIZED && start) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
    return 0;
}

}  // namespace

std::optional<std::string> browse_for_folder(HWND owner, const std::string& start) {
    std::wstring from = widen(start);
    while (from.size() > 3 && (from.back() == L'\\' || from.back() == L'/')) from.pop_back();
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = opened;
    // The callback reads this pointer while the dialog runs, so from must live until
    // SHBrowseForFolderW returns.
    info.lParam = from.empty() ? 0 : reinterpret_cast<LPARAM>(from.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return std::nullopt;
    wchar_t path[MAX_PATH] = {};
    const bool in_file_system = SHGetPathFromIDListW(chosen, path) != FALSE;
    // The item list belongs to the caller, so it is freed before either of the returns below.
    CoTaskMemFree(chosen);
    if (!in_file_system) return std::nullopt;
    return narrow(path);
}

}  // namespace fw::win32
