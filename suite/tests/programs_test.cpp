// The programs of the installable folder as a user gets them: each carries the suite's one
// version and its icon, and Dorv's About box shows that version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_driver.h"

namespace {

using namespace program_driver;

constexpr UINT kItmAbout = 113;  // Dorv's Help > About

std::wstring suite_file(const wchar_t* name) { return built_path("DORV_SUITE_DIR") + L"\\" + name; }

std::string expected_version() {
    // An unset variable reads as an empty string, because a std::string cannot be built from null.
    // version_of also gives empty strings when it fails, so the two would compare equal; the
    // folder test therefore first asserts that this one is not empty.
    const char* v = std::getenv("DORV_VERSION");
    return v ? v : "";
}

struct VersionResource {
    std::string file_version, original_name;
    std::string fixed;  // the fixed file version as four dotted numbers
};

// Any failed step leaves its field empty instead of throwing, so the caller sees a missing
// resource as a failed comparison.
VersionResource version_of(const std::wstring& path) {
    VersionResource out;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return out;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return out;
    auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT length = 0;
        // 0409 is US English and 04b0 is Unicode: strings stored only under another language block
        // come back empty.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        // The value points into block, so it is turned into a string of its own while block still
        // lives.
        return VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value
                   ? narrow(value)
                   : std::string();
    };
    out.file_version = text(L"FileVersion");
    out.original_name = text(L"OriginalFilename");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
        out.fixed = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
                    "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                    std::to_string(LOWORD(fixed->dwFileVersionLS));
    return out;
}

bool has_icon(const std::wstring& path) {
    // Mapped as data, the program's code does not run and its imports are not loaded; only its
    // resources can be read.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return false;
    const bool found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON) != nullptr;
    FreeLibrary(module);
    return found;
}

TEST(SuiteFolder, EveryProgramCarriesTheOneVersionAndItsIcon) {
    ASSERT_FALSE(expected_version().empty());
    for (const wchar_t* name : {L"Dorv.exe", L"Vantor.exe", L"Tazrin.exe"}) {
        SCOPED_TRACE(narrow(name));
        const VersionResource v = version_of(suite_file(name));
        EXPECT_EQ(v.file_version, expected_version());
        EXPECT_EQ(v.fixed, expected_version());
        EXPECT_EQ(v.original_name, narrow(name));
        EXPECT_TRUE(has_icon(suite_file(name)));
    }
}

TEST(SuiteFolder, DorvsAboutBoxShowsTheVersion) {
    // The About box shows the first, second and fourth number: 4.1.7.215 reads 4.1.215.
    const std::string v = expected_version();
    const size_t second = v.find('.', v.find('.') + 1), third = v.find('.', second + 1);
    ASSERT_NE(third, std::string::npos) << v;
    const std::string shown = "version " + v.substr(0, second) + v.substr(third);

    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Kavro\\Dorv4", L"Home");  // no stub started
    ProgramRun dorv(L"", L"", suite_file(L"Dorv.exe"));
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    // Posted, since a sent message would hold the test until the handler returns, which for a
    // modal box is after it closes.
    PostMessageW(main_window, WM_COMMAND, kItmAbout, 0);
    HWND about = nullptr;
    ASSERT_TRUE(wait_for([&] { return (about = dorv.window(L"TFrmAbout")) != nullptr && IsWindowVisible(about); }));
    std::string texts;
    // The texts are gathered afresh on each try, as a label may be filled after the box shows. The
    // line break after the version keeps 4.1.2150 from passing for 4.1.215.
    EXPECT_TRUE(wait_for([&] {
        texts.clear();
        for (HWND child : children(about))
            if (class_of(child) == "Static") texts += text_of(child) + "|";
        return texts.find(shown + "\n") != std::string::npos;
    })) << texts;
    press(about, "OK");
    // Closed as the stub closes it: no question.
    SendMessageW(main_window, RegisterWindowMessageW(L"DorvDisableAutoClose"), 0, 0);
    PostMessageW(main_window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(dorv.ended(kProgramWaitMs));
}

}  // namespace
