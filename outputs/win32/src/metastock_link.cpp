#include "outputs/win32/metastock_link.h"

#include <windows.h>

#include "fw/lock_rule.h"
#include "fw/win32/wide.h"

namespace outputs::win32 {
namespace {

// Owners of the kernel handles, so that every road out closes them; closing the file
// deletes it (it is opened delete-on-close).
struct Handle {
    HANDLE value = nullptr;
    ~Handle() {
        if (value && value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
};

}  // namespace

uintptr_t Win32MetaStockLink::find_window() {
    return reinterpret_cast<uintptr_t>(FindWindowW(kMetaStockWindowClass, nullptr));
}

bool Win32MetaStockLink::deliver(uintptr_t window, const std::string& temp_path, const uint8_t* record,
                                 std::size_t size) {
    fw::RequireNoLockHeld("MetaStock's refresh notice");
    const UINT message = RegisterWindowMessageW(kMetaStockRefreshMessage);
    if (message == 0) return false;
    Handle file;
    // CREATE_NEW: a file of that name that exists belongs to someone else.
    file.value = CreateFileW(fw::win32::widen(temp_path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file.value == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    if (!WriteFile(file.value, record, DWORD(size), &written, nullptr) || written != size) return false;
    Handle mapping;
    mapping.value = CreateFileMappingW(file.value, nullptr, PAGE_READWRITE, 0, 0, kMetaStockMappingName);
    if (!mapping.value) return false;
    // SMTO_BLOCK: no message sent to this thread meanwhile runs inside the wait.
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(reinterpret_cast<HWND>(window), message, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                               answer_timeout_ms_, &answer) != 0;
}

}  // namespace outputs::win32
