// A ZIP archive reader: the central directory found from its end record, every local
// header checked against its central entry, stored and deflated members (zlib's raw
// inflate) unpacked with their CRC and sizes checked. Encrypted, multi-disk and ZIP64
// archives are refused.
//
// Sizes are capped: an archive file larger than Limits::max_archive is not read, and a
// member is unpacked only while it stays within Limits::max_member (a member that says
// it is small but inflates to more is stopped where it passes its own size).
//
// A refused archive or member gives false and a reason in Error(); nothing is written
// then, and a member is written only into the folder given, under its own name when that
// is a plain file name (fw/archive.h).
//
// One object per thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fw/archive.h"

namespace fw::zip {

struct Limits {
    std::uint64_t max_archive = std::uint64_t(64) << 20;
    std::uint64_t max_member = std::uint64_t(256) << 20;
};

struct Member {
    std::string name;
    std::uint16_t flags = 0, method = 0;  // method 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint64_t packed = 0, size = 0;
    std::uint64_t local_offset = 0;
};

class ZipReader {
public:
    // Reads the archive's directory; false when the file is missing, too large, or no
    // sound ZIP archive.
    bool Open(const std::filesystem::path& archive, const Limits& limits = {});
    const std::vector<Member>& Members() const { return members_; }
    // The member of exactly this name, null when none.
    const Member* Find(std::string_view name) const;
    // Unpacks the member into folder under its name (refused unless plain); with bytes, its
    // bytes also go there (emptied when the member is refused).
    bool Extract(const Member& member, const std::filesystem::path& folder, std::vector<std::uint8_t>* bytes = nullptr);
    // Unpacks the member into memory.
    bool ExtractToMemory(const Member& member, std::vector<std::uint8_t>& out);
    const std::string& Error() const { return error_; }

private:
    bool fail(std::string why);
    bool read_directory();
    // Checks the local header and gives where the packed bytes start.
    bool data_start(const Member& member, std::uint64_t& start);
    // Unpacks the member, handing each unpacked stretch to sink; with whole, into it (sized
    // to the member) rather than through a block buffer.
    template <class Sink>
    bool unpack(const Member& member, Sink&& sink, std::vector<std::uint8_t>* whole = nullptr);

    archive::ArchiveFile file_;
    Limits limits_;
    std::uint64_t directory_offset_ = 0;
    std::vector<Member> members_;
    std::string error_;
};

}  // namespace fw::zip
