// What every reader of archive files shares (the ZIP reader of fw/zip_reader.h and the
// Omega archives of the converter): a bounded little-endian reader over header bytes, a
// file read at offsets that never passes its end, and the writing of one unpacked member
// into a folder, under a plain name and a size cap, with nothing left behind on failure.
//
// Free of state beyond the objects themselves; one object per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fw::archive {

// A member name that may be written below a folder: not empty, not ".", no folder
// separator, drive mark or "..".
bool IsPlainMemberName(std::string_view name);

// Header bytes read in little-endian order; a read past the end sets the sticky error
// flag and gives zeros, so a caller checks Ok() once after a whole header.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
    explicit ByteReader(const std::vector<std::uint8_t>& bytes) : ByteReader(bytes.data(), bytes.size()) {}

    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::string Text(std::size_t n);
    void Skip(std::size_t n);
    bool Ok() const { return ok_; }
    std::size_t Remaining() const { return std::size_t(end_ - at_); }

private:
    bool take(std::size_t n);
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    bool ok_ = true;
};

// An archive file read at offsets: no read passes the file's size as it was at Open.
class ArchiveFile {
public:
    // False when the file cannot be opened or its size learnt.
    bool Open(const std::filesystem::path& path);
    std::uint64_t Size() const { return size_; }
    // The n bytes at offset; false (out emptied) when they pass the end or the read fails.
    bool ReadAt(std::uint64_t offset, std::size_t n, std::vector<std::uint8_t>& out);
    // Sequential reads of the range [offset, offset + length) (a member's packed bytes):
    // up to n bytes into buffer, 0 at the range's end or once a read failed.
    void BeginRange(std::uint64_t offset, std::uint64_t length);
    std::size_t ReadRange(void* buffer, std::size_t n);
    bool RangeFailed() const { return range_failed_; }
    std::uint64_t RangeLeft() const { return range_left_; }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
    std::uint64_t range_at_ = 0, range_left_ = 0;
    bool range_failed_ = false;
};

// One member being unpacked into folder/name. Nothing is created for a name that is not
// plain. Writing past max_size fails. The file is kept only when Commit succeeds: on
// any failure, or when the object goes without Commit, the partial file is removed.
class MemberFile {
public:
    MemberFile(const std::filesystem::path& folder, std::string_view name, std::uint64_t max_size);
    ~MemberFile();
    MemberFile(const MemberFile&) = delete;
    MemberFile& operator=(const MemberFile&) = delete;

    bool Ok() const { return error_.empty(); }
    bool Write(const void* data, std::size_t n);
    // Closes the file; true when every byte was written.
    bool Commit();
    std::uint64_t Written() const { return written_; }
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Path() const { return path_; }

private:
    void fail(std::string why);
    std::filesystem::path path_;
    std::ofstream out_;
    std::uint64_t max_size_, written_ = 0;
    bool committed_ = false, created_ = false;
    std::string error_;
};

}  // namespace fw::archive
