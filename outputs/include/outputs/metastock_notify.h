// The refresh notice to a running MetaStock, reached through one small interface so that
// the portable library never touches the window system: the Win32 front end
// (outputs/win32/metastock_link.h) finds the window and hands over the record, tests can
// install their own link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace outputs {

class MetaStockLink {
public:
    virtual ~MetaStockLink() = default;
    // The running MetaStock's main window as a non-zero id, or 0 when none runs.
    virtual uintptr_t find_window() = 0;
    // Writes the record into a new temporary file at temp_path (deleted when closed),
    // maps it under MetaStock's shared name, sends MetaStock the refresh message and
    // waits until it has handled it (for a bounded time), then releases the mapping and
    // the file. True only when every step succeeded; no file is left behind either way.
    virtual bool deliver(uintptr_t window, const std::string& temp_path, const uint8_t* record,
                         std::size_t size) = 0;
};

// The process's link; until one is installed, notices find no MetaStock. Not owned; null
// restores that default. Returns the previous link. Install it before any folder is used.
MetaStockLink* set_metastock_link(MetaStockLink* link);
MetaStockLink& metastock_link();

}  // namespace outputs
