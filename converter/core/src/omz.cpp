/*
 * Packs import files into an archive of consecutive members, each a header followed by its
 * imploded data, and unpacks such archives again. Packing goes through one open target:
 * OMZCreateEmpty opens a temporary file beside the final name, OMZAdd appends a member, and
 * OMZClose moves the file to its final name. OMZCreate runs that sequence for one base name and
 * deletes the files it packed. A member that cannot be added discards the temporary file, so
 * further calls of OMZAdd and OMZClose return false until a new archive is begun.
 */
#include "vantor/omz.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "fw/archive.h"
#include "fw/file_names.h"
#include "vantor/dcl.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

// Low byte first, whatever the order of the machine. The casts drop the higher bits, which put_u32
// relies on when it passes its whole value: 0x12345678 is stored as 78 56 34 12.
void put_u16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
    put_u16(p, v);
    put_u16(p + 2, v >> 16);
}

// With an error_code a failed removal does not throw, so this can be called for files that may not
// exist and from the destructor's cleanup.
void remove_file_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The suffix "." gives the name without an extension, because ImportFilePath takes a final dot
// off: d0104 becomes "d0104." and then d0104 again.
fs::path with_suffix(const fs::path& base, const char* suffix) { return ImportFilePath(SuffixedPath(base, suffix)); }

// A member file opened for reading with no sharing: while it is packed, no other
// program may open it, and one that has it open keeps it from being packed. (On Linux
// the sharing is an advisory lock, which only programs that lock alike respect.)
class ExclusiveSource {
public:
    // The object owns its descriptor; a copy would close it a second time.
    ExclusiveSource(const ExclusiveSource&) = delete;
    ExclusiveSource& operator=(const ExclusiveSource&) = delete;
    explicit ExclusiveSource(const fs::path& path) {
#ifdef _WIN32
        if (_wsopen_s(&fd_, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYRW, 0) != 0) fd_ = -1;
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // LOCK_NB makes a file that is locked elsewhere fail at once instead of holding up the
        // packing.
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
#endif
    }
    ~ExclusiveSource() {
#ifdef _WIN32
        if (fd_ >= 0) _close(fd_);
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    bool is_open() const { return fd_ >= 0; }
    // -1 when the size cannot be learnt.
    int64_t size() const {
#ifdef _WIN32
        return _filelengthi64(fd_);
#else
        struct stat st;
        return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
#endif
    }
    // Up to n bytes; 0 at the end, -1 when the read failed.
    int64_t read(char* buffer, unsigned int n) {
#ifdef _WIN32
        return _read(fd_, buffer, n);
#else
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, n);
            // A signal that arrives before any data was read is no failure, so the read is
            // repeated.
            if (got >= 0 || errno != EINTR) return got;
        }
#endif
    }

private:
    int fd_ = -1;
};

// Source and target of one implode; a failing read or write is remembered.
struct Streams {
    ExclusiveSource* in = nullptr;
    std::ostream* out = nullptr;
    // The callbacks can only hand back a byte count, and 0 means the end of the data. Without this
    // flag a broken read would look like a shorter file and be packed as one.
    bool failed = false;

    static unsigned int read(char* buf, unsigned int* size, void* param) {
        auto* s = static_cast<Streams*>(param);
        if (s->failed || *size == 0) return 0;
        const int64_t got = s->in->read(buf, *size);
        if (got < 0) {
            s->failed = true;
            return 0;
        }
        return unsigned(got);
    }
    static void write(char* buf, unsigned int* size, void* param) {
        auto* s = static_cast<Streams*>(param);
        if (s->failed) return;
        s->out->write(buf, std::streamsize(*size));
        if (!*s->out) s->failed = true;
    }
};

// Explode's source and target while an archive is unpacked: the member's packed range
// and its file below the target folder.
struct MemberStreams {
    fw::archive::ArchiveFile& in;
    fw::archive::MemberFile& out;

    static unsigned int read(char* buf, unsigned int* size, void* param) {
        auto* s = static_cast<MemberStreams*>(param);
        // A failure is not told apart from the end here; OMZUnzip asks RangeFailed once explode
        // has returned.
        return unsigned(s->in.ReadRange(buf, *size));
    }
    static void write(char* buf, unsigned int* size, void* param) {
        static_cast<MemberStreams*>(param)->out.Write(buf, *size);
    }
};

}  // namespace

// The fields take 25 bytes: the number 1 in two bytes, the name in 13, the mark in 6 and the
// packed length in 4. The vector starts as zeros, which end both the name and the mark. A name
// longer than kOmzMaxName would be cut here, but OMZAdd refuses it before.
std::vector<uint8_t> OmzMemberHeader(const std::string& name, uint32_t packed_length) {
    std::vector<uint8_t> h(kOmzHeaderSize, 0);
    put_u16(h.data(), 1);
    std::memcpy(h.data() + 2, name.data(), std::min(name.size(), kOmzMaxName));
    std::memcpy(h.data() + 15, "ORCMP", 5);
    put_u32(h.data() + 21, packed_length);
    return h;
}

fs::path ImportFilePath(const fs::path& name) {
    std::string s = fw::Utf8FileName(name);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return fw::FilePath(s);
}

fs::path SuffixedPath(const fs::path& base, std::string_view suffix) {
    return fw::FilePath(fw::Utf8FileName(base) + std::string(suffix));
}

TOMZCompressor::TOMZCompressor() : implode_work_(DCL_IMPLODE_WORK_SIZE), explode_work_(DCL_EXPLODE_WORK_SIZE) {}

TOMZCompressor::~TOMZCompressor() {
    if (target_.is_open()) abandon();
}

void TOMZCompressor::abandon() {
    target_.close();
    remove_file_quietly(target_temp_);
    target_failed_ = false;
}

bool TOMZCompressor::OMZCreate(const fs::path& base) {
    const fs::path descriptor = with_suffix(base, "."), daily = with_suffix(base, ".DLY"),
                   data = with_suffix(base, ".DAT"), index = with_suffix(base, ".IDX");
    auto delete_sources = [&] {
        for (const fs::path& p : {descriptor, daily, data, index}) remove_file_quietly(p);
    };
    std::error_code ec;
    // The descriptor and at least one of the two data files are needed; what there is of an
    // incomplete set is deleted.
    if (!fs::exists(descriptor, ec) || !(fs::exists(daily, ec) || fs::exists(data, ec))) {
        delete_sources();
        return false;
    }
    if (!OMZCreateEmpty(base)) return false;
    // The order of these calls is the order of the members. The index goes in only together with
    // its .DAT file.
    bool ok = OMZAdd(descriptor);
    if (ok && fs::exists(daily, ec)) ok = OMZAdd(daily);
    if (ok && fs::exists(data, ec)) {
        ok = OMZAdd(data);
        if (ok && fs::exists(index, ec)) ok = OMZAdd(index);
    }
    delete_sources();
    if (!ok) return false;  // OMZAdd abandoned the archive
    return OMZClose();
}

bool TOMZCompressor::OMZCreateEmpty(const fs::path& base) {
    // There is one target at a time: an archive begun but not closed is discarded.
    if (target_.is_open()) abandon();
    target_final_ = SuffixedPath(base, ".omz");
    target_temp_ = SuffixedPath(base, ".omz.part");
    target_failed_ = false;
    target_.open(target_temp_, std::ios::binary | std::ios::out | std::ios::trunc);
    return target_.is_open();
}

bool TOMZCompressor::OMZAdd(const fs::path& file) {
    if (!target_.is_open()) return false;
    const std::string name = fw::Utf8FileName(ImportFilePath(file).filename());
    ExclusiveSource source(file);
    const int64_t size = source.is_open() ? source.size() : -1;
    if (size < 0 || name.empty() || name.size() > kOmzMaxName) {
        abandon();
        return false;
    }
    if (size == 0) return true;  // an empty file adds no member
    const std::streamoff start = target_.tellp();
    // The packed length is known only after the implode, so a header with length 0 holds the place
    // and is overwritten below.
    auto header = OmzMemberHeader(name, 0);
    target_.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));

    Streams streams;
    streams.in = &source;
    streams.out = &target_;
    unsigned int type = DCL_BINARY, dict_size = 1024;
    unsigned int result = target_ ? dcl_implode(Streams::read, Streams::write, implode_work_.data(), &streams, &type, &dict_size)
                                  : DCL_ABORT;
    // The result code alone is not enough: a failed read ends the input early, and implode can
    // still report success.
    bool ok = result == DCL_NO_ERROR && !streams.failed && target_.good();
    if (ok) {
        const std::streamoff end = target_.tellp();
        // The length leaves the header out: a member that starts at 500 and ends 100 bytes after
        // its header gets 100.
        header = OmzMemberHeader(name, uint32_t(end - start - std::streamoff(kOmzHeaderSize)));
        target_.seekp(start);
        target_.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
        // Back to the end, or the next member would overwrite this one.
        target_.seekp(end);
        ok = target_.good();
    }
    if (!ok) abandon();
    return ok;
}

bool TOMZCompressor::OMZClose() {
    if (!target_.is_open()) return false;
    target_.close();
    // Closing flushes the last buffered bytes, so a full disk may show up only now. The rename has
    // to wait for this check, so that a file cut short never takes the final name.
    bool ok = !target_.fail();
    std::error_code ec;
    if (ok) {
        fs::rename(target_temp_, target_final_, ec);
        ok = !ec;
    }
    if (!ok) remove_file_quietly(target_temp_);
    return ok;
}

bool TOMZCompressor::OMZUnzip(const fs::path& archive, const fs::path& folder) {
    unpacked_.clear();
    fw::archive::ArchiveFile source;
    if (!source.Open(archive)) return false;
    const uint64_t size = source.Size();
    uint64_t pos = 0;
    bool ok = true;
    std::vector<uint8_t> h;
    while (pos < size) {
        if (!source.ReadAt(pos, kOmzHeaderSize, h)) return false;
        fw::archive::ByteReader header(h);
        const uint16_t first = header.U16();
        const std::string name_field = header.Text(13);
        const std::string mark = header.Text(6);
        const uint64_t packed = header.U32();
        // Six bytes are compared, so the zero after the five letters counts too.
        if (first != 1 || std::memcmp(mark.data(), "ORCMP", 6) != 0) return false;
        const std::size_t name_length = name_field.find('\0');
        if (name_length == std::string::npos || name_length > kOmzMaxName) return false;
        const std::string name = name_field.substr(0, name_length);
        const uint64_t body = pos + kOmzHeaderSize;
        // The name becomes a path below the folder, so it is checked before a file is made. The
        // subtraction cannot wrap once the whole header has been read, since body is then at most
        // size.
        if (!fw::archive::IsPlainMemberName(name) || packed > size - body) return false;

        fw::archive::MemberFile out(folder, name, UINT64_MAX);
        if (!out.Ok()) return false;
        source.BeginRange(body, packed);
        MemberStreams streams{source, out};
        unsigned int result = dcl_explode(MemberStreams::read, MemberStreams::write, explode_work_.data(), &streams);
        // A member that fails keeps what it unpacked, as the archive's other members do.
        if (result != DCL_NO_ERROR || source.RangeFailed() || !out.Ok() || out.Written() == 0) ok = false;
        if (!out.Commit()) ok = false;
        unpacked_.push_back(name);
        // The next header follows the packed length given in this one, however much explode
        // consumed, so a member that fails to unpack does not stop the ones after it.
        pos = body + packed;
    }
    return ok;
}

}  // namespace vantor
