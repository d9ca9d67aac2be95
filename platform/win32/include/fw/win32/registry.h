// The Windows registry behind fw::RegistryStore (W API, UTF-8 names and values). Keys
// are opened with read and write access for the current user's own settings and with
// read access alone when writing is refused (other programs' keys under the machine).
#pragma once

#include "fw/registry.h"

namespace fw::win32 {

class Win32Registry final : public RegistryStore {
public:
    std::unique_ptr<RegistryKey> Open(RegistryRoot root, std::string_view path, bool create) override;
    bool DeleteKey(RegistryRoot root, std::string_view path) override;
};

}  // namespace fw::win32
