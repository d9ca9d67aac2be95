/*
 * Runs the ZIP reader on small archives that ZipBuilder makes in memory and the fixture writes to
 * a scratch folder. Good archives must give back the same bytes on disk and in memory; bad ones
 * must be refused for the expected reason and leave no file beside the archive. Most damage is
 * done by patching the built bytes, at offsets counted from the end or taken from the builder
 * after Build.
 */
#include "fw/zip_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "fw/testing/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using fw::testing::ZipBuilder;

class ZipReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps test processes running side by side out of each other's folders.
        root_ = fs::temp_directory_path() / ("zip-reader-test-" + std::to_string(std::random_device{}()));
        // Members go one level below root_, so one named "../x" would land in root_, where
        // written() still finds it.
        fs::create_directories(root_ / "work");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path write(const Bytes& bytes) {
        const fs::path p = root_ / "work" / "072003.zip";
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before a reader opens the path. The fixed name lets each archive replace the one before.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every file below the test's root except the archive itself.
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(root_))
            if (e.is_regular_file() && e.path().filename() != "072003.zip") names.push_back(e.path().string());
        return names;
    }

    fs::path root_;
};

const std::string kHistory = "07/15/03,10:30,1.2345,1.2350,1.2340,1.2348,120\n07/15/03,10:35,1.2348,1.2360,1.2344,1.2355,80\n";

TEST_F(ZipReaderTest, UnpacksStoredAndDeflatedMembers) {
    ZipBuilder b;
    // The flag after the text chooses deflate; false stores the bytes as they are.
    b.Add("readme.txt", "hello", false).Add("data", kHistory, true);
    fw::zip::ZipReader zip;
    ASSERT_TRUE(zip.Open(write(b.Build()))) << zip.Error();
    ASSERT_EQ(zip.Members().size(), 2u);
    EXPECT_EQ(zip.Find("DATA"), nullptr);
    const fw::zip::Member* data = zip.Find("data");
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(zip.Extract(*data, root_ / "work")) << zip.Error();
    EXPECT_EQ(read(root_ / "work" / "data"), kHistory);
    Bytes in_memory;
    ASSERT_TRUE(zip.ExtractToMemory(*zip.Find("readme.txt"), in_memory));
    EXPECT_EQ(std::string(in_memory.begin(), in_memory.end()), "hello");
    // Into the folder with the bytes kept beside: both the member, stored or deflated.
    for (const char* name : {"data", "readme.txt"}) {
        // Asking for the bytes makes unpack work in place in kept and write the file from there, a
        // different route from the block buffer used above. For "data" it also replaces a file
        // that exists.
        Bytes kept;
        ASSERT_TRUE(zip.Extract(*zip.Find(name), root_ / "work", &kept)) << zip.Error();
        EXPECT_EQ(std::string(kept.begin(), kept.end()), read(root_ / "work" / name));
    }
    EXPECT_EQ(read(root_ / "work" / "readme.txt"), "hello");
}

TEST_F(ZipReaderTest, ReadsAnArchiveWithACommentAndEmptyMember) {
    ZipBuilder b;
    b.Add("data", "", true);
    Bytes bytes = b.Build();
    // The signature in this comment starts 11 bytes before the end, nearer than the 22 an end
    // record needs, so the search begins in front of it and meets the real record.
    const std::string comment = "made by hand PK\x05\x06 inside";
    // The end record closes with the comment's length, low byte first; 24 fits in that byte.
    bytes[bytes.size() - 2] = std::uint8_t(comment.size());
    bytes.insert(bytes.end(), comment.begin(), comment.end());
    fw::zip::ZipReader zip;
    ASSERT_TRUE(zip.Open(write(bytes))) << zip.Error();
    ASSERT_TRUE(zip.Extract(*zip.Find("data"), root_ / "work")) << zip.Error();
    EXPECT_EQ(read(root_ / "work" / "data"), "");
}

TEST_F(ZipReaderTest, MemberNamesThatLeaveTheFolderAreNeverWritten) {
    // Backslashes and drive colons must be refused on every system, also where the host would take
    // them as ordinary characters.
    for (const std::string name : {"../x", "..", "C:\\x", "C:x", "/tmp/x", "\\x", "sub/x", "a\\..\\x", "."}) {
        SCOPED_TRACE(name);
        ZipBuilder b;
        b.Add(name, kHistory, true);
        fw::zip::ZipReader zip;
        // Opening does not judge names; the refusal belongs to Extract, where a name would become
        // a path.
        ASSERT_TRUE(zip.Open(write(b.Build()))) << zip.Error();
        ASSERT_EQ(zip.Members().size(), 1u);
        EXPECT_FALSE(zip.Extract(zip.Members()[0], root_ / "work"));
        EXPECT_NE(zip.Error().find("not a plain file name"), std::string::npos) << zip.Error();
        EXPECT_TRUE(written().empty());
    }
}

TEST_F(ZipReaderTest, HostileArchivesAreRefusedAndWriteNothing) {
    const std::string zeros(8u << 20, '\0');
    // make runs only when the loop reaches its case, and reason need only be a part of the error
    // text.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        bool opens;  // the directory reads; the member is refused
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"an answer that is no ZIP", [] {
             // This is longer than 22 bytes, so it passes the size test and is refused by the
             // search for an end record.
             const std::string http = "HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\nPK";
             return Bytes(http.begin(), http.end());
         }, false, "not a ZIP archive"},
        {"an empty answer", [] { return Bytes{}; }, false, "not a ZIP archive"},
        {"a deflate bomb that claims a small size", [&] {
             ZipBuilder b;
             // Extraction stops at the first piece: up to 65536 bytes by way of the block, or 1001
             // in memory, where the spare byte shows the excess over 1000.
             b.Add("data", zeros, true, 9).ClaimSize(1000);
             return b.Build();
         }, true, "unpacks to more than its size"},
        {"a member over the size cap", [&] {
             ZipBuilder b;
             // The claim of 2147483647 bytes is refused from the directory entry alone, before a
             // buffer of that size is made.
             b.Add("data", "x", true).ClaimSize(0x7FFFFFFF);
             return b.Build();
         }, true, "larger than"},
        {"a truncated central directory", [] {
             ZipBuilder b;
             b.Add("data", kHistory, true).Add("other", "y", false);
             Bytes bytes = b.Build();
             const std::size_t end = b.EndOffset();
             // The end record stays; the directory loses its second entry.
             Bytes cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(b.Parts()[1].central_offset));
             cut.insert(cut.end(), bytes.begin() + std::ptrdiff_t(end), bytes.end());
             const std::uint32_t directory = std::uint32_t(b.Parts()[0].central_offset);
             const std::uint32_t size = std::uint32_t(b.Parts()[1].central_offset - directory);
             std::size_t at = cut.size() - 22;
             // The size field, 12 bytes into the end record, is set to the first entry's length,
             // so the directory still fits in front of the record. The count still says two, and
             // reading the second signature runs out of bytes.
             for (int i = 0; i < 4; ++i) cut[at + 12 + i] = std::uint8_t(size >> (8 * i));
             return cut;
         }, false, "truncated central directory"},
        {"a file cut in the middle", [] {
             ZipBuilder b;
             b.Add("data", kHistory, true);
             Bytes bytes = b.Build();
             bytes.resize(bytes.size() / 2);
             return bytes;
         }, false, "no end record"},
        {"a directory that points past its end record", [] {
             ZipBuilder b;
             b.Add("data", kHistory, true);
             Bytes bytes = b.Build();
             // One entry has 46 fixed bytes and the four of its name, 50 in all, while 0xF0 claims
             // 240.
             bytes[bytes.size() - 22 + 12] = 0xF0;  // directory size
             return bytes;
         }, false, "passes the end record"},
        {"a local header that disagrees (method)", [] {
             ZipBuilder b;
             b.Add("data", kHistory, true);
             Bytes bytes = b.Build();
             bytes[b.Parts()[0].local_offset + 8] = 0;  // stored in the local header
             return bytes;
         }, true, "disagrees with the central directory"},
        {"a local header that disagrees (name)", [] {
             ZipBuilder b;
             b.Add("data", kHistory, true);
             Bytes bytes = b.Build();
             // The name starts after the 30 fixed bytes. The directory keeps "data", so Find
             // succeeds and only the comparison of the two headers can refuse.
             bytes[b.Parts()[0].local_offset + 30] = 'D';
             return bytes;
         }, true, "disagrees with the central directory"},
        {"a member whose bytes fail their CRC", [] {
             ZipBuilder b;
             b.Add("data", kHistory, false);
             Bytes bytes = b.Build();
             // Past the header and the name, this flips one bit of the fourth data byte. The
             // member is stored, so its length stays right and only the CRC can tell.
             bytes[b.Parts()[0].local_offset + 30 + 4 + 3] ^= 1;
             return bytes;
         }, true, "CRC"},
        {"a damaged deflate stream", [] {
             ZipBuilder b;
             b.Add("data", kHistory, true);
             Bytes bytes = b.Build();
             // The low three bits of 0xFF announce a last block of the reserved type 3, which
             // inflate rejects at once. The expected reason is just the member's name, which the
             // error text quotes.
             bytes[b.Parts()[0].local_offset + 30 + 4] = 0xFF;
             return bytes;
         }, true, "data"},
        {"an encrypted member", [] {
             ZipBuilder b;
             b.Add("data", kHistory, true);
             Bytes bytes = b.Build();
             // The flags stand 6 bytes into the local header but 8 into the directory entry; the
             // reader decides by the latter.
             bytes[b.Parts()[0].local_offset + 6] |= 1;
             bytes[b.Parts()[0].central_offset + 8] |= 1;
             return bytes;
         }, true, "encrypted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fw::zip::ZipReader zip;
        const bool opened = zip.Open(write(c.make()));
        ASSERT_EQ(opened, c.opens) << zip.Error();
        if (opened) {
            const fw::zip::Member* data = zip.Find("data");
            ASSERT_NE(data, nullptr);
            EXPECT_FALSE(zip.Extract(*data, root_ / "work"));
            Bytes memory;
            EXPECT_FALSE(zip.ExtractToMemory(*data, memory));
            EXPECT_TRUE(memory.empty());
            // Starting with a byte in it shows that a refused extraction empties the caller's
            // vector.
            Bytes kept = {1};
            EXPECT_FALSE(zip.Extract(*data, root_ / "work", &kept));
            EXPECT_TRUE(kept.empty());
        }
        // Each extraction clears the error first, so this is the reason given by the last call, or
        // by Open if that failed.
        EXPECT_NE(zip.Error().find(c.reason), std::string::npos) << zip.Error();
        // A member with a wrong CRC is written in full before it is refused, so this also shows
        // that the unfinished file is removed.
        EXPECT_TRUE(written().empty());
    }
}

TEST_F(ZipReaderTest, AnArchiveOverTheCapIsNotRead) {
    ZipBuilder b;
    b.Add("data", kHistory, false);
    fw::zip::Limits limits;
    // The headers and names alone take 30 + 46 + 22 + 2 * 4 = 106 bytes, so the archive is over
    // this cap whatever the text's length.
    limits.max_archive = 100;
    fw::zip::ZipReader zip;
    EXPECT_FALSE(zip.Open(write(b.Build()), limits));
    EXPECT_NE(zip.Error().find("larger than 100"), std::string::npos);
}

}  // namespace
