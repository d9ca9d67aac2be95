// A registry store that keeps every key of the program under one key of its own, so
// that test programs running side by side with the real registry never share the
// program's keys: "\SOFTWARE\Kavro\Dorv4" becomes "<prefix>\SOFTWARE\Kavro\Dorv4".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fw/registry.h"

namespace shell_test {

class PrefixedRegistry final : public fw::RegistryStore {
public:
    PrefixedRegistry(fw::RegistryStore& inner, std::string prefix) : inner_(inner), prefix_(std::move(prefix)) {}
    std::unique_ptr<fw::RegistryKey> Open(fw::RegistryRoot root, std::string_view path, bool create) override {
        return inner_.Open(root, full(path), create);
    }
    bool DeleteKey(fw::RegistryRoot root, std::string_view path) override { return inner_.DeleteKey(root, full(path)); }
    // The key that stands for path.
    std::string full(std::string_view path) const {
        while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
        return path.empty() ? prefix_ : prefix_ + "\\" + std::string(path);
    }
    const std::string& prefix() const noexcept { return prefix_; }

private:
    fw::RegistryStore& inner_;
    std::string prefix_;
};

}  // namespace shell_test
