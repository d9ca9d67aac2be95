// The file operations of the dBase layer over each platform's C runtime (no window
// system): open shared or exclusive, positional reads and writes, size, flush, and the
// byte-range locks other dBase programs see (Windows' LockFile through the C runtime's
// _locking, open-file-description locks on Linux, so two opens in one process exclude
// each other as they do on Windows). Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace fw::dbase::file {

class File {
public:
    File() = default;
    ~File() { close(); }
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // create: make a new file (failing when one exists); otherwise open an existing one.
    // exclusive: no other open of the file may exist meanwhile, and it refuses others.
    bool open(const std::string& path, bool create, bool exclusive, bool read_only = false);
    void close();
    bool is_open() const { return fd_ >= 0; }

    std::int64_t size() const;  // -1 on failure
    // The number of bytes read (fewer at the end of the file), -1 on failure.
    std::int64_t read_at(std::int64_t offset, void* buffer, std::size_t n) const;
    bool write_at(std::int64_t offset, const void* buffer, std::size_t n);
    bool truncate(std::int64_t size);
    bool flush();

    // A byte-range lock, refused at once when another open holds an overlapping one.
    bool try_lock(std::int64_t offset, std::int64_t length);
    void unlock(std::int64_t offset, std::int64_t length);

private:
    int fd_ = -1;
};

bool exists(const std::string& path);
bool remove(const std::string& path);
// Renames over an existing target.
bool rename(const std::string& from, const std::string& to);

}  // namespace fw::dbase::file
