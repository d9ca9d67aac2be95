/*
 * Keeps a registry in memory as two trees of nodes, one for the current user and one for every
 * other root, and hands out RegistryKey objects that read and write one node's values. Names are
 * folded to ASCII lower case before each lookup, so case does not tell keys or values apart. The
 * registry's one mutex guards both trees, and a MemoryKey borrows it by reference, so a key must
 * not outlive its registry. registry() gives the store installed by set_registry, or a
 * process-wide MemoryRegistry while there is none.
 */
#include "fw/registry.h"

#include <atomic>
#include <variant>
#include <vector>

namespace fw {
namespace {

std::string folded(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty pieces are dropped, so "\a\\b\" gives a and b. An empty path gives no parts, which
    // Open takes as the root itself.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

struct MemoryRegistry::Node {
    std::map<std::string, std::shared_ptr<Node>> children;  // by folded name
    std::map<std::string, std::variant<std::string, std::uint32_t>> values;
    // Set when the key is removed while a MemoryKey may still hold the node: reads then find
    // nothing and writes fail.
    bool deleted = false;
};

namespace {

class MemoryKey final : public RegistryKey {
public:
    MemoryKey(std::mutex& mutex, std::shared_ptr<MemoryRegistry::Node> node) : mutex_(mutex), node_(std::move(node)) {}
    std::optional<std::string> ReadString(std::string_view name) override {
        std::lock_guard lock(mutex_);
        auto it = node_->values.find(folded(name));
        if (node_->deleted || it == node_->values.end()) return std::nullopt;
        // A value of the other type reads as absent; nothing is converted.
        if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
        return std::nullopt;
    }
    std::optional<std::uint32_t> ReadInteger(std::string_view name) override {
        std::lock_guard lock(mutex_);
        auto it = node_->values.find(folded(name));
        if (node_->deleted || it == node_->values.end()) return std::nullopt;
        if (const auto* i = std::get_if<std::uint32_t>(&it->second)) return *i;
        return std::nullopt;
    }
    bool WriteString(std::string_view name, std::string_view value) override {
        std::lock_guard lock(mutex_);
        if (node_->deleted) return false;
        node_->values[folded(name)] = std::string(value);
        return true;
    }
    bool WriteInteger(std::string_view name, std::uint32_t value) override {
        std::lock_guard lock(mutex_);
        if (node_->deleted) return false;
        node_->values[folded(name)] = value;
        return true;
    }
    bool DeleteValue(std::string_view name) override {
        std::lock_guard lock(mutex_);
        return !node_->deleted && node_->values.erase(folded(name)) > 0;
    }

private:
    std::mutex& mutex_;
    std::shared_ptr<MemoryRegistry::Node> node_;
};

void mark_deleted(MemoryRegistry::Node& node) {
    node.deleted = true;
    for (auto& [name, child] : node.children) mark_deleted(*child);
}

}  // namespace

// Makes the root on first use and does not lock: callers hold mutex_.
std::shared_ptr<MemoryRegistry::Node> MemoryRegistry::root_node(RegistryRoot root) {
    std::shared_ptr<Node>& n = root == RegistryRoot::CurrentUser ? user_ : machine_;
    if (!n) n = std::make_shared<Node>();
    return n;
}

std::unique_ptr<RegistryKey> MemoryRegistry::Open(RegistryRoot root, std::string_view path, bool create) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Node> node = root_node(root);
    const std::vector<std::string> parts = split_path(path);
    std::string so_far;
    for (const std::string& part : parts) {
        so_far += "\\" + part;
        auto it = node->children.find(folded(part));
        if (it == node->children.end()) {
            if (!create) return nullptr;
            // Tested only when a key would have to be created, so an existing key below the
            // refused path still opens. so_far begins with a backslash, and refused_ is compared
            // as its prefix.
            if (!refused_.empty() && folded(so_far).rfind(folded(refused_), 0) == 0) return nullptr;
            it = node->children.emplace(folded(part), std::make_shared<Node>()).first;
        }
        node = it->second;
    }
    return std::make_unique<MemoryKey>(mutex_, node);
}

bool MemoryRegistry::DeleteKey(RegistryRoot root, std::string_view path) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Node> node = root_node(root);
    const std::vector<std::string> parts = split_path(path);
    // The root itself cannot be deleted.
    if (parts.empty()) return false;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = node->children.find(folded(parts[i]));
        if (it == node->children.end()) return false;
        node = it->second;
    }
    auto it = node->children.find(folded(parts.back()));
    if (it == node->children.end()) return false;
    // Marked before the erase, which may free the subtree; the marks reach open keys at every
    // depth below.
    mark_deleted(*it->second);
    node->children.erase(it);
    return true;
}

namespace {
std::atomic<RegistryStore*> installed_registry{nullptr};
}

RegistryStore& registry() {
    if (RegistryStore* r = installed_registry.load()) return *r;
    static MemoryRegistry fallback;
    return fallback;
}

RegistryStore* set_registry(RegistryStore* store) { return installed_registry.exchange(store); }

}  // namespace fw
