/*
 * Packs import files into .omz archives and unpacks them again, inside a temporary folder, and
 * checks the bytes and the files left on disk. An archive is a chain of members, each a 25-byte
 * header followed by its packed bytes, and the header's length leads to the next one. OMZCreate
 * does the whole job from a base name, while OMZCreateEmpty, OMZAdd and OMZClose do it in steps,
 * in that order. A member that fails spoils the whole archive. The unpacking tests damage one
 * field at a time in a good archive.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "sample_folder.h"
#include "vantor/dcl_memory.h"
#include "vantor/import_files.h"
#include "vantor/omz.h"

#ifndef _WIN32
#include <sys/file.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using vantor::TOMZCompressor;

// A file that is missing or cannot be opened reads as empty, so callers see it as wrong contents,
// not as an error.
Bytes read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
// A fatal assertion needs a function returning void, and it ends only this helper: the calling
// test goes on after a failed write.
void write_all(const fs::path& p, const Bytes& b) { ASSERT_TRUE(vantor::WriteWholeFile(p, b)); }
uint32_t u32(const Bytes& b, std::size_t at) {
    return b.at(at) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

// The fixed seed makes every run use the same bytes. Short repeating runs broken by a random byte
// at every 26th place give the packer both matches and literals.
Bytes some_bytes(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = uint8_t(i % 26 == 0 ? rng() : i % 7);
    return b;
}

struct Member {
    std::string name;
    std::size_t at, packed;
};

// Walks the headers of an archive.
std::vector<Member> members(const Bytes& a) {
    std::vector<Member> out;
    // Each step skips the 25 header bytes and the packed length at offset 21. The walk does no
    // checks of its own, so it suits archives the tests have just built; fewer than 25 bytes left
    // over end it silently.
    for (std::size_t pos = 0; pos + 25 <= a.size();) {
        std::string name(reinterpret_cast<const char*>(a.data() + pos + 2));
        std::size_t packed = u32(a, pos + 21);
        out.push_back({name, pos, packed});
        pos += 25 + packed;
    }
    return out;
}

class Omz : public ::testing::Test {
protected:
    vantor::testing::TempFolder dir{"omz"};
    fs::path at(const std::string& name) { return dir.path() / name; }
};

TEST_F(Omz, PacksTheImportFilesOfABaseAndUnpacksThemAgain) {
    const Bytes daily = some_bytes(20000, 1);
    write_all(at("d0104"), vantor::DescriptorBytes());
    write_all(at("d0104.DLY"), daily);
    TOMZCompressor omz;
    // The argument is the base path without an extension: it names the descriptor, and the other
    // files are found by adding theirs. The sources are deleted once packed.
    ASSERT_TRUE(omz.OMZCreate(at("d0104")));
    EXPECT_FALSE(fs::exists(at("d0104")));
    EXPECT_FALSE(fs::exists(at("d0104.DLY")));
    EXPECT_FALSE(fs::exists(at("d0104.omz.part")));

    const Bytes a = read_all(at("d0104.omz"));
    ASSERT_GE(a.size(), 25u);
    const Bytes head(a.begin(), a.begin() + 21);
    // The number 1 in two bytes, the name padded with zeros to 13, then ORCMP and a zero make 21
    // bytes. The packed length fills the remaining four.
    const Bytes expected = {1, 0, 'd', '0', '1', '0', '4', 0, 0, 0, 0, 0, 0, 0, 0, 'O', 'R', 'C', 'M', 'P', 0};
    EXPECT_EQ(head, expected);
    auto list = members(a);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "d0104");
    EXPECT_EQ(list[1].name, "d0104.DLY");
    EXPECT_EQ(list[1].at, 25 + list[0].packed);  // the length is the distance to the next header
    EXPECT_EQ(list[1].at + 25 + list[1].packed, a.size());
    for (const Member& m : list) {
        EXPECT_EQ(a[m.at + 25], 0x00);  // binary literals
        EXPECT_EQ(a[m.at + 26], 0x04);  // 1024-byte dictionary
    }
    Bytes unpacked;
    ASSERT_EQ(vantor::dcl::unpack(a.data() + list[1].at + 25, list[1].packed, unpacked), DCL_NO_ERROR);
    EXPECT_TRUE(unpacked == daily);

    fs::create_directory(at("out"));
    ASSERT_TRUE(omz.OMZUnzip(at("d0104.omz"), at("out")));
    EXPECT_EQ(read_all(at("out/d0104")), vantor::DescriptorBytes());
    EXPECT_TRUE(read_all(at("out/d0104.DLY")) == daily);
}

TEST_F(Omz, WhichMembersAnArchiveGets) {
    struct Case {
        const char* name;
        bool descriptor;
        // A size of 0 is a file that exists but is empty, which differs from -1.
        int daily, data, index;  // -1 no file, else its size
        bool result;
        std::vector<std::string> members;
    };
    // A descriptor is required, and so is a daily or data file beside it. An empty daily file
    // satisfies that but is not packed, and an index is packed only along with its data file.
    const Case cases[] = {
        {"descriptor and empty daily file", true, 0, -1, -1, true, {"B"}},
        {"no descriptor", false, 100, -1, -1, false, {}},
        {"descriptor only", true, -1, -1, -1, false, {}},
        {"data without index", true, -1, 4096, -1, true, {"B", "B.DAT"}},
        {"intraday pair", true, -1, 4096, 4096, true, {"B", "B.DAT", "B.IDX"}},
        {"index without data", true, 100, -1, 4096, true, {"B", "B.DLY"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.descriptor) write_all(at("B"), vantor::DescriptorBytes());
        if (c.daily >= 0) write_all(at("B.DLY"), some_bytes(std::size_t(c.daily), 2));
        if (c.data >= 0) write_all(at("B.DAT"), some_bytes(std::size_t(c.data), 3));
        if (c.index >= 0) write_all(at("B.IDX"), some_bytes(std::size_t(c.index), 4));
        TOMZCompressor omz;
        EXPECT_EQ(omz.OMZCreate(at("B")), c.result);
        // The sources go in every case, also when no archive is made and when a file, such as the
        // lone index, was not packed.
        for (const char* f : {"B", "B.DLY", "B.DAT", "B.IDX"}) EXPECT_FALSE(fs::exists(at(f))) << f;
        if (c.members.empty()) {
            EXPECT_FALSE(fs::exists(at("B.omz")));
        } else {
            std::vector<std::string> names;
            for (const Member& m : members(read_all(at("B.omz")))) names.push_back(m.name);
            EXPECT_EQ(names, c.members);
        }
        // The cases share one folder, so an archive left here would break the next case that
        // expects none. Removing a file that is not there is no error.
        fs::remove(at("B.omz"));
    }
}

// A member that cannot be read abandons the archive: no partial archive is left under
// either name, and the sources are gone.
TEST_F(Omz, AFailedMemberLeavesNoArchive) {
    write_all(at("d0105"), vantor::DescriptorBytes());
    fs::create_directory(at("d0105.DLY"));  // cannot be read as a file
    TOMZCompressor omz;
    EXPECT_FALSE(omz.OMZCreate(at("d0105")));
    EXPECT_FALSE(fs::exists(at("d0105.omz")));
    EXPECT_FALSE(fs::exists(at("d0105.omz.part")));
    EXPECT_FALSE(fs::exists(at("d0105")));

    write_all(at("one"), some_bytes(100, 5));
    ASSERT_TRUE(omz.OMZCreateEmpty(at("i010412")));
    ASSERT_TRUE(omz.OMZAdd(at("one")));
    // The good member added before does not save the archive: after one failed add, OMZClose
    // reports failure too and leaves nothing behind.
    EXPECT_FALSE(omz.OMZAdd(at("missing")));
    EXPECT_FALSE(omz.OMZClose());
    EXPECT_FALSE(fs::exists(at("i010412.omz")));
    EXPECT_FALSE(fs::exists(at("i010412.omz.part")));

    // A name that the 12 characters of the header cannot hold.
    write_all(at("thirteen.char"), some_bytes(10, 6));
    // The object can start a new archive after a failed one. The name has 13 characters, which
    // would leave no room for the terminator in the 13-byte field.
    ASSERT_TRUE(omz.OMZCreateEmpty(at("x")));
    EXPECT_FALSE(omz.OMZAdd(at("thirteen.char")));
}

// Another program reading a file: on Windows any open, on Linux one with the shared
// advisory lock readers take there.
class HeldOpen {
public:
    explicit HeldOpen(const fs::path& path) {
#ifdef _WIN32
        file_ = _wfopen(path.c_str(), L"rb");
#else
        file_ = std::fopen(path.c_str(), "rb");
        // flock ties the lock to this opening of the file, not to the process, so it conflicts
        // with an exclusive lock even though the test and the packer run in one process. Closing
        // the file releases it.
        if (file_) flock(fileno(file_), LOCK_SH);
#endif
    }
    ~HeldOpen() {
        if (file_) std::fclose(file_);
    }
    bool ok() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
};

// A member file is read with no sharing: one that another program has open is not
// packed, and the archive is abandoned as for any member that cannot be read.
TEST_F(Omz, AMemberFileHeldOpenElsewhereIsNotPacked) {
    write_all(at("d0106"), vantor::DescriptorBytes());
    write_all(at("d0106.DLY"), some_bytes(3000, 8));
    TOMZCompressor omz;
    {
        HeldOpen reader(at("d0106.DLY"));
        // If the open had failed, nothing would hold the file and the next check would prove
        // nothing.
        ASSERT_TRUE(reader.ok());
        EXPECT_FALSE(omz.OMZCreate(at("d0106")));
    }
    EXPECT_FALSE(fs::exists(at("d0106.omz")));
    EXPECT_FALSE(fs::exists(at("d0106.omz.part")));
}

TEST_F(Omz, UnzipChecksEveryHeader) {
    write_all(at("i010412"), vantor::DescriptorBytes());
    write_all(at("i010412.DAT"), some_bytes(5000, 7));
    TOMZCompressor omz;
    ASSERT_TRUE(omz.OMZCreate(at("i010412")));
    const Bytes good = read_all(at("i010412.omz"));
    const auto list = members(good);
    ASSERT_EQ(list.size(), 2u);
    // The damage goes into the second member, so the unpacker must get past a good first one and
    // check the later header as well.
    const std::size_t second = list[1].at;

    auto with_name = [&](const std::string& name) {
        Bytes b = good;
        // Clears the whole 13-byte field first, so no letters of the old name remain behind a
        // shorter one. A name of 13 letters fills it and leaves no terminator; a longer one would
        // overwrite ORCMP.
        std::fill(b.begin() + long(second) + 2, b.begin() + long(second) + 15, 0);
        std::copy(name.begin(), name.end(), b.begin() + long(second) + 2);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Offsets count from the second header: 19 is the P of ORCMP, 21 the low byte of the length
    // and 25 the first packed byte. Names that could lead out of the target folder are refused, as
    // are an empty one and one without an end.
    std::vector<Case> cases = {
        {"first field not 1", [&] { Bytes b = good; b[second] = 2; return b; }()},
        {"no ORCMP", [&] { Bytes b = good; b[second + 19] = 'Q'; return b; }()},
        {"length past the end", [&] { Bytes b = good; b[second + 21] = uint8_t(b[second + 21] + 1); return b; }()},
        {"length short of the stream", [&] { Bytes b = good; b.push_back(0); b[second + 21] = uint8_t(b[second + 21] - 1); return b; }()},
        {"cut header", Bytes(good.begin(), good.begin() + long(second) + 10)},
        {"parent folder", with_name("../evil")},
        {"dots", with_name("..")},
        {"forward slash", with_name("a/b")},
        {"backslash", with_name("a\\b")},
        {"drive", with_name("c:evil")},
        {"empty name", with_name("")},
        {"no terminator", with_name("ABCDEFGHIJKLM")},
        {"damaged packed bytes", [&] { Bytes b = good; b[second + 25] = 7; return b; }()},
    };
    fs::create_directory(at("out"));
    for (const Case& c : cases) {
        write_all(at("bad.omz"), c.bytes);
        EXPECT_FALSE(omz.OMZUnzip(at("bad.omz"), at("out"))) << c.name;
    }
    // Where ../evil would have landed, one level above the target folder.
    EXPECT_FALSE(fs::exists(at("evil")));
    // The undamaged archive still unpacks with the same object into the same folder, so the
    // failures above come from the damage.
    EXPECT_TRUE(omz.OMZUnzip(at("i010412.omz"), at("out")));

    // A member that unpacks to nothing fails the unpacking.
    Bytes empty_stream;
    ASSERT_EQ(vantor::dcl::pack({}, empty_stream), DCL_NO_ERROR);
    // The header and the stream are both well formed, so only the empty result can make the
    // unpacking fail.
    Bytes archive = vantor::OmzMemberHeader("E", uint32_t(empty_stream.size()));
    archive.insert(archive.end(), empty_stream.begin(), empty_stream.end());
    write_all(at("empty.omz"), archive);
    EXPECT_FALSE(omz.OMZUnzip(at("empty.omz"), at("out")));
}

}  // namespace
