/*
 * Performs file operations on one descriptor, written once over the Windows C runtime and once
 * over POSIX calls; fd_ holds the descriptor, and -1 means closed. A successful open has to come
 * first: until then the other operations answer with their failure value and unlock does nothing.
 * Reads and writes loop until the request is served, so a short system call stays hidden from the
 * caller. Failures are reported as false or -1, without an error code.
 */
#include "dbase_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "fw/file_names.h"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <sys/locking.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fw::dbase::file {
namespace fs = std::filesystem;

namespace {

fs::path to_fs_path(const std::string& utf8) { return FilePath(utf8); }

}  // namespace

File& File::operator=(File&& other) noexcept {
    // Without this test a self-move would close the very descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        // Two objects owning one descriptor would close it twice, and by then the number may
        // belong to another file.
        other.fd_ = -1;
    }
    return *this;
}

#ifdef _WIN32

bool File::open(const std::string& path, bool create, bool exclusive, bool read_only) {
    close();
    // _O_BINARY stops the runtime from translating line ends, which would upset byte offsets;
    // _O_NOINHERIT keeps child processes from holding the file open.
    int flags = _O_BINARY | _O_NOINHERIT | (read_only ? _O_RDONLY : _O_RDWR);
    if (create) flags |= _O_CREAT | _O_EXCL;
    const std::wstring wide = to_fs_path(path).wstring();
    int fd = -1;
    if (_wsopen_s(&fd, wide.c_str(), flags, exclusive ? _SH_DENYRW : _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
        return false;
    fd_ = fd;
    return true;
}

void File::close() {
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
}

std::int64_t File::size() const { return fd_ < 0 ? -1 : _filelengthi64(fd_); }

std::int64_t File::read_at(std::int64_t offset, void* buffer, std::size_t n) const {
    if (fd_ < 0 || _lseeki64(fd_, offset, SEEK_SET) < 0) return -1;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
        // _read returns its count as an int, so a request goes out in pieces of at most 1 GiB: 2.5
        // GiB takes at least three calls.
        const int got = _read(fd_, out + done, unsigned(std::min<std::size_t>(n - done, 1u << 30)));
        if (got < 0) return -1;
        if (got == 0) break;
        done += std::size_t(got);
    }
    return std::int64_t(done);
}

bool File::write_at(std::int64_t offset, const void* buffer, std::size_t n) {
    if (fd_ < 0 || _lseeki64(fd_, offset, SEEK_SET) < 0) return false;
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < n) {
        const int put = _write(fd_, in + done, unsigned(std::min<std::size_t>(n - done, 1u << 30)));
        if (put <= 0) return false;
        done += std::size_t(put);
    }
    return true;
}

bool File::truncate(std::int64_t new_size) { return fd_ >= 0 && _chsize_s(fd_, new_size) == 0; }

bool File::flush() { return fd_ >= 0 && _commit(fd_) == 0; }

// _locking locks from the file position; the C runtime's own try is one LockFile call.
bool File::try_lock(std::int64_t offset, std::int64_t length) {
    if (fd_ < 0 || _lseeki64(fd_, offset, SEEK_SET) < 0) return false;
    return _locking(fd_, _LK_NBLCK, long(length)) == 0;
}

void File::unlock(std::int64_t offset, std::int64_t length) {
    // Windows releases only a range that matches a locked one, so the offset and length must be
    // those given to try_lock.
    if (fd_ >= 0 && _lseeki64(fd_, offset, SEEK_SET) >= 0) _locking(fd_, _LK_UNLCK, long(length));
}

bool rename(const std::string& from, const std::string& to) {
    // MoveFileEx's replacing rename is not reachable without the window system's headers;
    // the target goes first (callers keep a copy of anything they replace).
    std::error_code ec;
    if (fs::exists(to_fs_path(to), ec)) fs::remove(to_fs_path(to), ec);
    // This call sets ec anew, so the result tells of the rename alone and not of the removal
    // before it.
    fs::rename(to_fs_path(from), to_fs_path(to), ec);
    return !ec;
}

#else

bool File::open(const std::string& path, bool create, bool exclusive, bool read_only) {
    close();
    int flags = O_CLOEXEC | (read_only ? O_RDONLY : O_RDWR);
    if (create) flags |= O_CREAT | O_EXCL;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return false;
    // Windows' sharing modes, emulated with advisory locks on the open file.
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // fd_ is set only once the flock is held, so an open File keeps its shared or exclusive lock
    // until the descriptor is closed.
    fd_ = fd;
    return true;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::int64_t File::size() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return std::int64_t(st.st_size);
}

std::int64_t File::read_at(std::int64_t offset, void* buffer, std::size_t n) const {
    if (fd_ < 0) return -1;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
        // pread takes its own offset and leaves the file position alone, so the bytes already done
        // are added: after 100 bytes of a read at 512, the next call starts at 612.
        const ssize_t got = ::pread(fd_, out + done, n - done, off_t(offset + std::int64_t(done)));
        if (got < 0) {
            // A signal that arrives before any byte has moved is no failure; the same piece is
            // tried again.
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += std::size_t(got);
    }
    return std::int64_t(done);
}

bool File::write_at(std::int64_t offset, const void* buffer, std::size_t n) {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < n) {
        const ssize_t put = ::pwrite(fd_, in + done, n - done, off_t(offset + std::int64_t(done)));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) return false;
        done += std::size_t(put);
    }
    return true;
}

bool File::truncate(std::int64_t new_size) { return fd_ >= 0 && ::ftruncate(fd_, off_t(new_size)) == 0; }

// fdatasync may leave out metadata such as times, but it does write a changed file size, which is
// needed to read the data back.
bool File::flush() { return fd_ >= 0 && ::fdatasync(fd_) == 0; }

bool File::try_lock(std::int64_t offset, std::int64_t length) {
    if (fd_ < 0) return false;
    // Locks on an open file description require l_pid to be zero, which the empty braces see to.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offset);
    lock.l_len = off_t(length);
    // F_OFD_SETLK returns without waiting. A write lock needs a descriptor open for writing, so a
    // File opened with read_only gets false here.
    return ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
}

void File::unlock(std::int64_t offset, std::int64_t length) {
    if (fd_ < 0) return;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offset);
    lock.l_len = off_t(length);
    ::fcntl(fd_, F_OFD_SETLK, &lock);
}

bool rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

#endif

bool exists(const std::string& path) {
    std::error_code ec;
    // An error during the lookup, such as a directory that may not be entered, counts as not
    // existing.
    return fs::exists(to_fs_path(path), ec);
}

bool remove(const std::string& path) {
    std::error_code ec;
    // The result is also false when there was nothing to remove.
    return fs::remove(to_fs_path(path), ec);
}

}  // namespace fw::dbase::file
