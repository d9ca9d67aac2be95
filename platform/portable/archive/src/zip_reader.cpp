/*
 * Reads ZIP archives, taking the central directory as the authority. Open finds the end record in
 * the file's tail and fills the member list; before unpacking, a member's local header is compared
 * with its directory entry. Stored and deflated members then share one path, which counts each
 * piece, adds it to the CRC and hands it to a sink that writes a file or, for memory alone, does
 * nothing. Failures leave their reason in error_ and return false. Opening again clears the list,
 * so pointers to its members do not outlive that.
 */
#include "fw/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace fw::zip {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kEncrypted = 1, kDataDescriptor = 8;
constexpr std::uint16_t kStored = 0, kDeflated = 8;

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Owns the zlib state so that each early return while unpacking frees it. Negative window bits
// select raw deflate, without zlib's header and trailer, which is how ZIP holds it. Copies are
// barred because both would end the same state.
struct InflateStream {
    z_stream z{};
    bool ready = false;
    InflateStream() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
    ~InflateStream() {
        if (ready) inflateEnd(&z);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
};

}  // namespace

bool ZipReader::fail(std::string why) {
    error_ = std::move(why);
    return false;
}

bool ZipReader::Open(const std::filesystem::path& archive, const Limits& limits) {
    members_.clear();
    error_.clear();
    limits_ = limits;
    if (!file_.Open(archive)) return fail("cannot open the archive");
    if (file_.Size() > limits_.max_archive)
        return fail("archive larger than " + std::to_string(limits_.max_archive) + " bytes");
    return read_directory();
}

bool ZipReader::read_directory() {
    const std::uint64_t size = file_.Size();
    if (size < kEndSize) return fail("not a ZIP archive");
    // An end record is 22 bytes plus a comment of at most 65535, so the last 65557 bytes hold it
    // wherever it starts; a smaller file is read whole.
    const std::size_t tail_size = std::size_t(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
    std::vector<std::uint8_t> tail;
    if (!file_.ReadAt(size - tail_size, tail_size, tail)) return fail("cannot read the archive");
    // The end record is the last signature whose comment reaches exactly to the end.
    std::size_t at = tail_size - kEndSize + 1;
    bool found = false;
    // The test lowers at before the body runs, so it starts one too high: a tail of 22 bytes
    // starts it at 1 and the body sees only 0.
    while (at-- > 0) {
        if (le32(&tail[at]) != kEndSignature) continue;
        // at is at most tail_size - 22, so both bytes of the length lie inside the tail.
        const std::size_t comment = tail[at + 20] | std::size_t(tail[at + 21]) << 8;
        if (at + kEndSize + comment == tail_size) {
            found = true;
            break;
        }
    }
    if (!found) return fail("not a ZIP archive (no end record)");
    archive::ByteReader end(&tail[at], kEndSize);
    end.U32();
    const std::uint16_t disk = end.U16(), directory_disk = end.U16();
    const std::uint16_t entries_here = end.U16(), entries = end.U16();
    const std::uint32_t directory_size = end.U32(), directory_offset = end.U32();
    // Turns the position in the tail into one in the file: with size 100000, tail 65557 and at
    // 65535 this gives 99978, 22 bytes before the end.
    const std::uint64_t end_offset = size - tail_size + at;
    if (disk != 0 || directory_disk != 0 || entries_here != entries) return fail("multi-disk archives are not read");
    // All-ones fields are the marks by which ZIP64 points to its wider ones, so they are never
    // taken as real counts or offsets.
    if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF)
        return fail("ZIP64 archives are not read");
    // The sum is made in 64 bits because two 32-bit values could wrap. Equality passes: the
    // directory may end right where the end record starts.
    if (std::uint64_t(directory_offset) + directory_size > end_offset)
        return fail("the central directory passes the end record");
    directory_offset_ = directory_offset;

    std::vector<std::uint8_t> directory;
    if (!file_.ReadAt(directory_offset, directory_size, directory)) return fail("cannot read the central directory");
    archive::ByteReader in(directory);
    // The count is only a claim: if it promises more entries than the bytes hold, the first one to
    // run short ends the reading.
    for (unsigned i = 0; i < entries; ++i) {
        const std::uint32_t signature = in.U32();
        // A short read gives 0, which would look like a wrong signature, so truncation is tested
        // first.
        if (!in.Ok()) return fail("truncated central directory");
        if (signature != kCentralSignature) return fail("damaged central directory");
        in.Skip(4);  // versions
        Member m;
        m.flags = in.U16();
        m.method = in.U16();
        in.Skip(4);  // time, date
        m.crc = in.U32();
        m.packed = in.U32();
        m.size = in.U32();
        const std::uint16_t name_length = in.U16(), extra_length = in.U16(), comment_length = in.U16();
        in.Skip(8);  // disk, attributes
        m.local_offset = in.U32();
        m.name = in.Text(name_length);
        in.Skip(std::size_t(extra_length) + comment_length);
        if (!in.Ok()) return fail("truncated central directory");
        if (m.packed == 0xFFFFFFFF || m.size == 0xFFFFFFFF || m.local_offset == 0xFFFFFFFF)
            return fail("ZIP64 archives are not read");
        // Only the fixed 30 bytes can be checked here; the lengths that follow them are known once
        // data_start reads the local header.
        if (m.local_offset + kLocalSize > directory_offset_) return fail("a member lies outside the archive");
        members_.push_back(std::move(m));
    }
    return true;
}

// Names compare byte for byte, case included, and the first of several equal names wins.
const Member* ZipReader::Find(std::string_view name) const {
    for (const Member& m : members_)
        if (m.name == name) return &m;
    return nullptr;
}

// Makes the checks that need no unpacking and gives in start the file offset of the packed bytes.
// Those on the directory entry come first, as they cost no read.
bool ZipReader::data_start(const Member& m, std::uint64_t& start) {
    if (m.flags & kEncrypted) return fail("encrypted member '" + m.name + "'");
    if (m.method != kStored && m.method != kDeflated)
        return fail("member '" + m.name + "' uses compression method " + std::to_string(m.method));
    if (m.method == kStored && m.packed != m.size) return fail("stored member '" + m.name + "' has two sizes");
    if (m.size > limits_.max_member)
        return fail("member '" + m.name + "' larger than " + std::to_string(limits_.max_member) + " bytes");
    std::vector<std::uint8_t> header;
    if (!file_.ReadAt(m.local_offset, kLocalSize, header)) return fail("truncated local header");
    archive::ByteReader in(header);
    const std::uint32_t signature = in.U32();
    in.Skip(2);
    const std::uint16_t flags = in.U16(), method = in.U16();
    in.Skip(4);
    const std::uint32_t crc = in.U32(), packed = in.U32(), size = in.U32();
    const std::uint16_t name_length = in.U16(), extra_length = in.U16();
    if (signature != kLocalSignature) return fail("damaged local header of '" + m.name + "'");
    std::vector<std::uint8_t> name;
    if (!file_.ReadAt(m.local_offset + kLocalSize, name_length, name)) return fail("truncated local header");
    // With a data descriptor the CRC and sizes follow the packed bytes and the local header may
    // hold zeros, so those three are compared only without one.
    const bool described_later = (m.flags & kDataDescriptor) != 0;
    if (method != m.method || (flags & kDataDescriptor) != (m.flags & kDataDescriptor) ||
        std::string(name.begin(), name.end()) != m.name ||
        (!described_later && (crc != m.crc || packed != m.packed || size != m.size)))
        return fail("the local header of '" + m.name + "' disagrees with the central directory");
    // The extra field's length is the local header's own, as it may differ from the directory's. A
    // header at 0 with the name "data" and no extra field gives 0 + 30 + 4 + 0 = 34.
    start = m.local_offset + kLocalSize + name_length + extra_length;
    if (start > directory_offset_ || m.packed > directory_offset_ - start)
        return fail("member '" + m.name + "' passes the central directory");
    return true;
}

// The sink gets pieces before the total size and the CRC are known, so a caller must throw away
// what it received when this returns false. When whole is given, the pieces already lie in it.
template <class Sink>
bool ZipReader::unpack(const Member& m, Sink&& sink, std::vector<std::uint8_t>* whole) {
    std::uint64_t start = 0;
    if (!data_start(m, start)) return false;
    file_.BeginRange(start, m.packed);
    // Into memory the member goes in place, one byte beyond its size kept to catch one that
    // unpacks to more; else through a block at a time. The packed bytes are read in blocks
    // up to 1 MiB (an archive's member is mostly read in one).
    constexpr std::size_t kBlock = 64 * 1024;
    // The lower bound of 1 keeps the input buffer from being empty when a member has no packed
    // bytes.
    std::vector<std::uint8_t> in(std::size_t(std::clamp<std::uint64_t>(m.packed, 1, 16 * kBlock))), block;
    if (whole) whole->assign(std::size_t(m.size) + 1, 0);
    else block.resize(kBlock);
    std::uint64_t produced = 0;
    uLong crc = crc32(0, nullptr, 0);
    // The size is tested before the sink is called, so at most m.size bytes reach it: with size
    // 1000 and 900 produced, a piece of 101 is refused.
    auto take = [&](const std::uint8_t* data, std::size_t n) {
        if (n > m.size - produced) return fail("member '" + m.name + "' unpacks to more than its size");
        produced += n;
        crc = crc32(crc, data, uInt(n));
        if (!sink(data, n)) return false;
        return true;
    };
    // Where the next output goes and how much of it there is room for.
    auto out_at = [&]() { return whole ? whole->data() + produced : block.data(); };
    auto out_room = [&]() { return whole ? whole->size() - std::size_t(produced) : block.size(); };
    if (m.method == kStored) {
        while (true) {
            std::uint8_t* to = whole ? out_at() : in.data();
            // Once all bytes are in, the spare byte still leaves room for one, so the loop ends by
            // the range running out and not by a full buffer.
            const std::size_t room = whole ? std::min(out_room(), kBlock * 16) : in.size();
            const std::size_t n = file_.ReadRange(to, room);
            if (n == 0) break;
            if (!take(to, n)) return false;
        }
    } else {
        InflateStream stream;
        if (!stream.ready) return fail("cannot start inflating");
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            if (stream.z.avail_in == 0) {
                const std::size_t n = file_.ReadRange(in.data(), in.size());
                if (n == 0) return fail("member '" + m.name + "' is truncated");
                stream.z.next_in = in.data();
                stream.z.avail_in = uInt(n);
            }
            std::uint8_t* to = out_at();
            // zlib counts room in a uInt, so a large member's is capped at 1 GiB a call.
            const std::size_t room = std::min<std::size_t>(out_room(), 0x40000000);
            if (room == 0) return fail("member '" + m.name + "' unpacks to more than its size");
            stream.z.next_out = to;
            stream.z.avail_out = uInt(room);
            result = inflate(&stream.z, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END) return fail("member '" + m.name + "' is damaged");
            // inflate leaves its unused room in avail_out: of 65536 with 536 left, 65000 bytes
            // were written.
            if (!take(to, room - stream.z.avail_out)) return false;
        }
    }
    // The stored loop also stops on a failed read, so that is asked first; otherwise it would be
    // reported as a short member.
    if (file_.RangeFailed()) return fail("cannot read member '" + m.name + "'");
    if (produced != m.size) return fail("member '" + m.name + "' is shorter than its size");
    if (crc != m.crc) return fail("member '" + m.name + "' fails its CRC");
    if (whole) whole->resize(std::size_t(m.size));
    return true;
}

// Writes the member to the folder and, when bytes is given, keeps a copy there. On failure the
// copy is emptied and target, going out of scope uncommitted, removes its file.
bool ZipReader::Extract(const Member& m, const std::filesystem::path& folder, std::vector<std::uint8_t>* bytes) {
    error_.clear();
    if (bytes) bytes->clear();
    if (!archive::IsPlainMemberName(m.name)) return fail("member name '" + m.name + "' is not a plain file name");
    // The header is checked before anything is created.
    std::uint64_t start = 0;
    if (!data_start(m, start)) return false;
    archive::MemberFile target(folder, m.name, limits_.max_member);
    if (!target.Ok()) return fail(target.Error());
    const bool ok = unpack(
        m,
        [&](const std::uint8_t* data, std::size_t n) {
            if (target.Write(data, n)) return true;
            return fail(target.Error());
        },
        bytes);
    if (!ok || !target.Commit()) {
        if (bytes) bytes->clear();
        // If unpacking failed, error_ already has the reason; only a failed Commit has one still
        // to be passed on.
        return ok ? fail(target.Error()) : false;
    }
    return true;
}

// The name is not checked, since it never becomes a path. The sink has nothing to do because
// unpack puts the bytes straight into out.
bool ZipReader::ExtractToMemory(const Member& m, std::vector<std::uint8_t>& out) {
    error_.clear();
    out.clear();
    const bool ok = unpack(m, [](const std::uint8_t*, std::size_t) { return true; }, &out);
    if (!ok) out.clear();
    return ok;
}

}  // namespace fw::zip
