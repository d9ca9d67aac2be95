// A fuzz target's scratch folder in the temporary folder: made on first use, unique to the
// process, and removed with everything in it when the process ends normally (libFuzzer
// ends a timed run with exit(), the seed replay by returning from main).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// One input of an unpacker (an archive reader) in a scratch folder: the input written to
// folder/<input_name> and an empty folder/out for what is unpacked. Check aborts when
// anything lies beside the two, or out holds anything but regular files of at most
// max_size bytes: whatever an archive says, its members land in out or nowhere.
class UnpackRun {
public:
    UnpackRun(const std::filesystem::path& folder, const std::string& input_name, const std::uint8_t* data,
              std::size_t size)
        : folder_(folder), input_(folder / input_name), out_(folder / "out") {
        std::error_code ec;
        std::filesystem::remove_all(out_, ec);
        std::filesystem::create_directories(out_);
        std::ofstream file(input_, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const std::filesystem::path& input() const { return input_; }
    const std::filesystem::path& out() const { return out_; }
    void Check(std::uintmax_t max_size = UINTMAX_MAX) const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.path() != input_ && entry.path() != out_) std::abort();
        for (const auto& entry : std::filesystem::directory_iterator(out_))
            if (!entry.is_regular_file() || std::filesystem::file_size(entry.path()) > max_size) std::abort();
    }

private:
    std::filesystem::path folder_, input_, out_;
};

}  // namespace fuzzscratch
