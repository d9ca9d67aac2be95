// Omega archive files (.omz): members one after another, each a 25-byte header (u16 1,
// the member's name NUL-padded to 13 bytes, "ORCMP" and a NUL, u32 packed length) and
// the member file imploded in binary mode with a 1024-byte dictionary.
//
// Every path is absolute (the caller builds it from folders taken at the start of a
// run); nothing here changes the current folder. An archive is built under a temporary
// name beside its final one and renamed when complete, so a failed build never leaves a
// partial archive under the real name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

inline constexpr std::size_t kOmzHeaderSize = 25;
inline constexpr std::size_t kOmzMaxName = 12;

// The 25 header bytes of a member.
std::vector<uint8_t> OmzMemberHeader(const std::string& name, uint32_t packed_length);

// The file a name of the import files stands for: a final "." names the file without it
// (as Windows treats such names on every platform).
std::filesystem::path ImportFilePath(const std::filesystem::path& name);
// The path with the UTF-8 text appended to its last name ("d0501" and ".DLY").
std::filesystem::path SuffixedPath(const std::filesystem::path& base, std::string_view suffix);

class TOMZCompressor {
public:
    TOMZCompressor();
    ~TOMZCompressor();
    TOMZCompressor(const TOMZCompressor&) = delete;
    TOMZCompressor& operator=(const TOMZCompressor&) = delete;

    // base + ".omz" from base + "." (the descriptor), base + ".DLY", base + ".DAT" and
    // base + ".IDX"; the four files are deleted afterwards, also when it fails (except
    // when the archive itself cannot be created: then they stay).
    bool OMZCreate(const std::filesystem::path& base);
    // Starts the archive base + ".omz" (under its temporary name).
    bool OMZCreateEmpty(const std::filesystem::path& base);
    // Appends one member for the file; an empty file adds nothing and succeeds. False on
    // any read, write or pack failure: the archive is then abandoned (deleted).
    bool OMZAdd(const std::filesystem::path& file);
    // Ends the archive and gives it its real name; false when that failed (the partial
    // archive is deleted).
    bool OMZClose();
    // Unpacks every member of the archive into the folder. True only when every header
    // was sound and every member unpacked without error and not empty.
    bool OMZUnzip(const std::filesystem::path& archive, const std::filesystem::path& folder);

    // Names and sizes of what the last OMZUnzip wrote, in archive order.
    const std::vector<std::string>& Unpacked() const { return unpacked_; }

private:
    void abandon();

    std::vector<char> implode_work_, explode_work_;
    std::ofstream target_;
    std::filesystem::path target_final_, target_temp_;
    bool target_failed_ = false;
    std::vector<std::string> unpacked_;
};

}  // namespace vantor
