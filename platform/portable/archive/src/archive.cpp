/*
 * Holds what an archive reader needs around its format: a check of member names, a little-endian
 * parser over bytes in memory, bounded reads from the archive on disk, and an output file that
 * vanishes unless it is finished. The archive's size is taken once at opening and bounds every
 * later offset. A range is set by BeginRange, then drained by repeated ReadRange calls. An output
 * file is created by its constructor, filled under a size cap and kept only after Commit.
 */
#include "fw/archive.h"

#include <algorithm>
#include <system_error>

#include "fw/file_names.h"

namespace fw::archive {

namespace fs = std::filesystem;

bool IsPlainMemberName(std::string_view name) {
    if (name.empty() || name == ".") return false;
    if (name.find_first_of("/\\:") != std::string_view::npos) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    // Two dots in a row are refused anywhere, so "a..b" fails as well as "..".
    return name.find("..") == std::string_view::npos;
}

// After the first read that does not fit, each later one gives zero or empty text, so a caller can
// parse a whole record and test Ok() once.
bool ByteReader::take(std::size_t n) {
    if (!ok_ || Remaining() < n) {
        ok_ = false;
        at_ = end_;
        return false;
    }
    return true;
}

std::uint8_t ByteReader::U8() {
    if (!take(1)) return 0;
    return *at_++;
}

std::uint16_t ByteReader::U16() {
    if (!take(2)) return 0;
    const std::uint16_t v = std::uint16_t(at_[0] | at_[1] << 8);
    at_ += 2;
    return v;
}

std::uint32_t ByteReader::U32() {
    if (!take(4)) return 0;
    // The casts come before the shifts because a byte shifted by 24 as a plain int could reach the
    // sign bit.
    const std::uint32_t v = at_[0] | std::uint32_t(at_[1]) << 8 | std::uint32_t(at_[2]) << 16 | std::uint32_t(at_[3]) << 24;
    at_ += 4;
    return v;
}

std::string ByteReader::Text(std::size_t n) {
    if (!take(n)) return {};
    std::string s(reinterpret_cast<const char*>(at_), n);
    at_ += n;
    return s;
}

void ByteReader::Skip(std::size_t n) {
    if (take(n)) at_ += n;
}

bool ArchiveFile::Open(const fs::path& path) {
    in_.close();
    in_.clear();
    size_ = 0;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return false;
    in_.open(path, std::ios::binary);
    if (!in_.is_open()) return false;
    size_ = size;
    return true;
}

bool ArchiveFile::ReadAt(std::uint64_t offset, std::size_t n, std::vector<std::uint8_t>& out) {
    out.clear();
    // Subtracting once offset is known to be within size_ avoids a sum that could wrap: with size
    // 100 and offset 90, n = 11 exceeds the 10 left.
    if (!in_.is_open() || offset > size_ || n > size_ - offset) return false;
    out.resize(n);
    if (n == 0) return true;
    in_.clear();
    in_.seekg(std::streamoff(offset));
    in_.read(reinterpret_cast<char*>(out.data()), std::streamsize(n));
    if (std::size_t(in_.gcount()) != n) {
        out.clear();
        return false;
    }
    return true;
}

void ArchiveFile::BeginRange(std::uint64_t offset, std::uint64_t length) {
    range_failed_ = !in_.is_open() || offset > size_ || length > size_ - offset;
    range_at_ = offset;
    range_left_ = range_failed_ ? 0 : length;
}

std::size_t ArchiveFile::ReadRange(void* buffer, std::size_t n) {
    // Zero stands for a used-up range and for a failed one; range_failed_ tells them apart.
    if (range_failed_ || range_left_ == 0) return 0;
    const std::size_t want = std::size_t(std::min<std::uint64_t>(n, range_left_));
    in_.clear();
    // Seeking on each call keeps the range independent of the stream's position, so a ReadAt in
    // between does not disturb it.
    in_.seekg(std::streamoff(range_at_));
    in_.read(static_cast<char*>(buffer), std::streamsize(want));
    if (std::size_t(in_.gcount()) != want) {
        range_failed_ = true;
        range_left_ = 0;
        return 0;
    }
    range_at_ += want;
    range_left_ -= want;
    return want;
}

MemberFile::MemberFile(const fs::path& folder, std::string_view name, std::uint64_t max_size) : max_size_(max_size) {
    if (!IsPlainMemberName(name)) {
        error_ = "member name '" + std::string(name) + "' is not a plain file name";
        return;
    }
    path_ = folder / fw::FilePath(name);
    out_.open(path_, std::ios::binary | std::ios::trunc);
    if (!out_.is_open()) {
        error_ = "cannot create " + fw::Utf8FileName(path_);
        return;
    }
    created_ = true;
}

// The file is closed before removal, since Windows does not delete an open one. created_ keeps a
// file that could not be opened from being removed.
MemberFile::~MemberFile() {
    if (committed_) return;
    out_.close();
    if (created_) {
        std::error_code ec;
        fs::remove(path_, ec);
    }
}

void MemberFile::fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
}

bool MemberFile::Write(const void* data, std::size_t n) {
    if (!Ok()) return false;
    // written_ never passes max_size_, so the subtraction cannot wrap.
    if (n > max_size_ - written_) {
        fail("member larger than " + std::to_string(max_size_) + " bytes");
        return false;
    }
    out_.write(static_cast<const char*>(data), std::streamsize(n));
    if (!out_) {
        fail("cannot write " + fw::Utf8FileName(path_));
        return false;
    }
    written_ += n;
    return true;
}

bool MemberFile::Commit() {
    if (!Ok()) return false;
    // Closing flushes the last buffered bytes, so a full disk may show only here; the file counts
    // as committed after that test.
    out_.close();
    if (out_.fail()) {
        fail("cannot write " + fw::Utf8FileName(path_));
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace fw::archive
