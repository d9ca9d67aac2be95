// The Win32 side of the refresh notice: finds MetaStock's main window and hands it the
// refresh record through a named mapping of a temporary file and a registered message.
#pragma once

#include "outputs/metastock_notify.h"

namespace outputs::win32 {

class Win32MetaStockLink final : public MetaStockLink {
public:
    uintptr_t find_window() override;
    bool deliver(uintptr_t window, const std::string& temp_path, const uint8_t* record, std::size_t size) override;
};

// The names MetaStock knows.
inline constexpr wchar_t kMetaStockWindowClass[] = L"MetaStockMainWnd";
inline constexpr wchar_t kMetaStockMappingName[] = L"MetaStock_External_Mem_Mapped_File_Name";
inline constexpr wchar_t kMetaStockRefreshMessage[] = L"MetaStock_External_Security_Data_Refresh";

}  // namespace outputs::win32
