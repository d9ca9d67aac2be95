// A stand-in for the program's installer, for the self-update test: the update prompt's
// Yes opens the installer with no arguments once the program has ended, so the stand-in
// finds what to check in "checks.txt" beside it, one check a line:
//   window CLASS    whether a top-level window of CLASS is still there
//   free FILE       whether FILE can be opened with no sharing (no program holds it)
// and writes one answer a line, in that order, to "report.txt" beside it:
//   window CLASS open|gone
//   free FILE yes|no
// It checks at once when started: what the installer would find as it begins to replace
// the program's files.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::wstring own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

bool nobody_holds(const std::string& file) {
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring folder = own_folder();
    std::ifstream checks(std::filesystem::path(folder + L"checks.txt"));
    std::string report;
    for (std::string line; std::getline(checks, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("window ", 0) == 0)
            report += line + (FindWindowA(line.substr(7).c_str(), nullptr) ? " open\n" : " gone\n");
        else if (line.rfind("free ", 0) == 0)
            report += line + (nobody_holds(line.substr(5)) ? " yes\n" : " no\n");
    }
    // Written whole under another name, then renamed: a reader never sees half of it.
    const std::wstring report_file = folder + L"report.txt", partial = folder + L"report.partial";
    std::ofstream(std::filesystem::path(partial), std::ios::binary) << report;
    MoveFileExW(partial.c_str(), report_file.c_str(), MOVEFILE_REPLACE_EXISTING);
    return 0;
}
