// The Win32 side of the refresh notice: finds MetaStock's main window and hands it the
// refresh record through a named mapping of a temporary file and a registered message.
#pragma once

#include "outputs/metastock_notify.h"

namespace outputs::win32 {

// How long the refresh message waits for MetaStock to handle it. A MetaStock that is hung,
// or busy for longer, does not get this notice (deliver is false), and the writer goes on.
inline constexpr unsigned kMetaStockAnswerTimeoutMs = 5000;

class Win32MetaStockLink final : public MetaStockLink {
public:
    explicit Win32MetaStockLink(unsigned answer_timeout_ms = kMetaStockAnswerTimeoutMs)
        : answer_timeout_ms_(answer_timeout_ms) {}
    uintptr_t find_window() override;
    // Made with no lock held (fw/lock_rule.h): the wait for MetaStock serves no message.
    bool deliver(uintptr_t window, const std::string& temp_path, const uint8_t* record, std::size_t size) override;

private:
    unsigned answer_timeout_ms_;
};

// The names MetaStock knows.
inline constexpr wchar_t kMetaStockWindowClass[] = L"MetaStockMainWnd";
inline constexpr wchar_t kMetaStockMappingName[] = L"MetaStock_External_Mem_Mapped_File_Name";
inline constexpr wchar_t kMetaStockRefreshMessage[] = L"MetaStock_External_Security_Data_Refresh";

}  // namespace outputs::win32
