// Fixtures of the shell's native tests: an in-memory registry that also records every
// value written, a message presenter that records the boxes and answers from a queue,
// and a temporary folder of the test's own.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fw/message_box.h"
#include "fw/registry.h"

namespace shell_test {

struct RegistryWrite {
    std::string key, name, value;
};

class RecordingRegistry final : public fw::RegistryStore {
public:
    std::unique_ptr<fw::RegistryKey> Open(fw::RegistryRoot root, std::string_view path, bool create) override {
        auto key = memory.Open(root, path, create);
        if (!key) return nullptr;
        return std::make_unique<Key>(std::move(key), std::string(path), writes);
    }
    bool DeleteKey(fw::RegistryRoot root, std::string_view path) override { return memory.DeleteKey(root, path); }

    // Every value written, in order (also those deleted later).
    std::vector<RegistryWrite> writes;
    fw::MemoryRegistry memory;

private:
    class Key final : public fw::RegistryKey {
    public:
        Key(std::unique_ptr<fw::RegistryKey> inner, std::string path, std::vector<RegistryWrite>& log)
            : inner_(std::move(inner)), path_(std::move(path)), log_(log) {}
        std::optional<std::string> ReadString(std::string_view name) override { return inner_->ReadString(name); }
        std::optional<std::uint32_t> ReadInteger(std::string_view name) override { return inner_->ReadInteger(name); }
        bool WriteString(std::string_view name, std::string_view value) override {
            log_.push_back({path_, std::string(name), std::string(value)});
            return inner_->WriteString(name, value);
        }
        bool WriteInteger(std::string_view name, std::uint32_t value) override {
            log_.push_back({path_, std::string(name), std::to_string(value)});
            return inner_->WriteInteger(name, value);
        }
        bool DeleteValue(std::string_view name) override { return inner_->DeleteValue(name); }

    private:
        std::unique_ptr<fw::RegistryKey> inner_;
        std::string path_;
        std::vector<RegistryWrite>& log_;
    };
};

// Installs itself as the registry for its lifetime.
class ScopedRegistry {
public:
    ScopedRegistry() { fw::set_registry(&store); }
    ~ScopedRegistry() { fw::set_registry(nullptr); }
    std::optional<std::string> Read(std::string_view key, std::string_view name) {
        auto k = store.memory.Open(fw::RegistryRoot::CurrentUser, key, false);
        return k ? k->ReadString(name) : std::nullopt;
    }
    void Write(std::string_view key, std::string_view name, std::string_view value) {
        store.memory.Open(fw::RegistryRoot::CurrentUser, key, true)->WriteString(name, value);
    }
    RecordingRegistry store;
};

struct Box {
    std::string text;
    fw::MessageIcon icon;
    fw::MessageButtons buttons;
};

class RecordingPresenter final : public fw::MessagePresenter {
public:
    RecordingPresenter() { previous_ = fw::set_message_presenter(this); }
    ~RecordingPresenter() override { fw::set_message_presenter(previous_); }
    fw::MessageAnswer show(std::string_view caption, std::string_view text, fw::MessageIcon icon,
                           fw::MessageButtons buttons) override {
        bool closed = false;
        return shown(text, icon, buttons, closed);
    }
    // A box its asker may take down: it answers Cancel once taken down, and its loop stops
    // serving work then.
    fw::MessageAnswer show_withdrawable(std::string_view, std::string_view text, fw::MessageIcon icon,
                                        fw::MessageButtons buttons, fw::BoxWithdrawal& withdrawal) override {
        if (withdrawal.withdrawn()) return fw::MessageAnswer::Cancel;
        bool closed = false;
        withdrawal.set_closer([&closed] { closed = true; });
        const fw::MessageAnswer answer = shown(text, icon, buttons, closed);
        withdrawal.set_closer(nullptr);
        if (!closed) return answer;
        ++taken_down;
        return fw::MessageAnswer::Cancel;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Box& b : boxes) out.push_back(b.text);
        return out;
    }
    std::vector<Box> boxes;
    std::deque<fw::MessageAnswer> answers;
    // The work a box's loop serves while it is up, in order (one box's loop after another's
    // when a box comes up inside it); what is left when the boxes close stays for the test.
    std::deque<std::function<void()>> loop;
    int taken_down = 0;  // boxes closed by their askers
    int up = 0, most_up = 0;  // boxes on screen now, and at most at once

private:
    fw::MessageAnswer shown(std::string_view text, fw::MessageIcon icon, fw::MessageButtons buttons, bool& closed) {
        boxes.push_back({std::string(text), icon, buttons});
        most_up = std::max(most_up, ++up);
        while (!closed && !loop.empty()) {
            std::function<void()> work = std::move(loop.front());
            loop.pop_front();
            work();
        }
        --up;
        if (!answers.empty()) {
            const fw::MessageAnswer a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == fw::MessageButtons::YesNo || buttons == fw::MessageButtons::YesNoCancel ? fw::MessageAnswer::Yes
                                                                                                  : fw::MessageAnswer::Ok;
    }
    fw::MessagePresenter* previous_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("dorv-shell-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // The folder as the program writes folder texts: ending with the separator.
    std::string text() const { return (path_ / "").string(); }

private:
    std::filesystem::path path_;
};

}  // namespace shell_test
