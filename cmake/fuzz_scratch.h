// A fuzz target's scratch folder in the temporary folder: made on first use, unique to the
// process, and removed with everything in it when the process ends normally (libFuzzer
// ends a timed run with exit(), the seed replay by returning from main).
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fuzzscratch {

class Folder {
public:
    explicit Folder(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(path_);
    }
    ~Folder() {
        std::error_code ec;
        // A read-only file left by an input must not keep the folder.
        for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace fuzzscratch
