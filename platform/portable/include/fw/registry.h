// The registry behind a small storage interface: the Win32 build installs the real
// registry (fw/win32/registry.h), the native build and tests use an in-memory tree.
// Values are strings or 32-bit integers; "missing" is std::nullopt, never "" or 0.
// Key paths are '\'-separated, taken from the root with or without a leading '\'; names
// of keys and values compare case-insensitively, as in the Windows registry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

enum class RegistryRoot { CurrentUser, LocalMachine };

// An open key; closed when destroyed.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    virtual std::optional<std::string> ReadString(std::string_view name) = 0;  // missing or not a string: nullopt
    virtual std::optional<std::uint32_t> ReadInteger(std::string_view name) = 0;
    virtual bool WriteString(std::string_view name, std::string_view value) = 0;
    virtual bool WriteInteger(std::string_view name, std::uint32_t value) = 0;
    virtual bool DeleteValue(std::string_view name) = 0;  // false when there was none
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    // Null when the key does not exist (create false) or cannot be created or opened.
    virtual std::unique_ptr<RegistryKey> Open(RegistryRoot root, std::string_view path, bool create) = 0;
    // Deletes the key with all its sub-keys; false when it does not exist or on an error.
    virtual bool DeleteKey(RegistryRoot root, std::string_view path) = 0;
};

// An in-memory registry (thread-safe).
class MemoryRegistry final : public RegistryStore {
public:
    std::unique_ptr<RegistryKey> Open(RegistryRoot root, std::string_view path, bool create) override;
    bool DeleteKey(RegistryRoot root, std::string_view path) override;
    // Keys that refuse to be created, for tests of failure paths (prefix of the path).
    void RefuseCreating(std::string path) { refused_ = std::move(path); }

    struct Node;

private:
    std::shared_ptr<Node> root_node(RegistryRoot root);
    std::mutex mutex_;
    std::shared_ptr<Node> user_, machine_;
    std::string refused_;
};

// The process's registry: the installed one, or else a process-wide in-memory tree.
RegistryStore& registry();
RegistryStore* set_registry(RegistryStore* store);  // not owned; null restores the default

// Installs store as the process's registry for a scope; the one before comes back at its end.
class RegistryInstalled {
public:
    explicit RegistryInstalled(RegistryStore& store) : previous_(set_registry(&store)) {}
    ~RegistryInstalled() { set_registry(previous_); }
    RegistryInstalled(const RegistryInstalled&) = delete;
    RegistryInstalled& operator=(const RegistryInstalled&) = delete;

private:
    RegistryStore* previous_;
};

}  // namespace fw
