#include "vantor/omz.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "fw/archive.h"
#include "vantor/dcl.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

void put_u16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
    put_u16(p, v);
    put_u16(p + 2, v >> 16);
}

void remove_file_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

fs::path with_suffix(const fs::path& base, const char* suffix) { return ImportFilePath(base.string() + suffix); }

// Source and target of one implode or explode; a failing read or write is remembered.
struct Streams {
    std::istream* in = nullptr;
    uint64_t in_left = UINT64_MAX;  // explode reads no further than its member
    std::ostream* out = nullptr;
    bool failed = false;

    static unsigned int read(char* buf, unsigned int* size, void* param) {
        auto* s = static_cast<Streams*>(param);
        if (s->failed) return 0;
        std::streamsize want = std::streamsize(std::min<uint64_t>(*size, s->in_left));
        if (want == 0) return 0;
        s->in->read(buf, want);
        std::streamsize got = s->in->gcount();
        if (s->in->bad() || (got < want && !s->in->eof())) {
            s->failed = true;
            return 0;
        }
        s->in_left -= uint64_t(got);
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
        return unsigned(s->in.ReadRange(buf, *size));
    }
    static void write(char* buf, unsigned int* size, void* param) {
        static_cast<MemberStreams*>(param)->out.Write(buf, *size);
    }
};

}  // namespace

std::vector<uint8_t> OmzMemberHeader(const std::string& name, uint32_t packed_length) {
    std::vector<uint8_t> h(kOmzHeaderSize, 0);
    put_u16(h.data(), 1);
    std::memcpy(h.data() + 2, name.data(), std::min(name.size(), kOmzMaxName));
    std::memcpy(h.data() + 15, "ORCMP", 5);
    put_u32(h.data() + 21, packed_length);
    return h;
}

fs::path ImportFilePath(const fs::path& name) {
    std::string s = name.string();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return fs::path(s);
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
    if (!fs::exists(descriptor, ec) || !(fs::exists(daily, ec) || fs::exists(data, ec))) {
        delete_sources();
        return false;
    }
    if (!OMZCreateEmpty(base)) return false;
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
    if (target_.is_open()) abandon();
    target_final_ = base.string() + ".omz";
    target_temp_ = base.string() + ".omz.part";
    target_failed_ = false;
    target_.open(target_temp_, std::ios::binary | std::ios::out | std::ios::trunc);
    return target_.is_open();
}

bool TOMZCompressor::OMZAdd(const fs::path& file) {
    if (!target_.is_open()) return false;
    const std::string name = ImportFilePath(file).filename().string();
    std::ifstream source(file, std::ios::binary);
    if (!source.is_open() || name.empty() || name.size() > kOmzMaxName) {
        abandon();
        return false;
    }
    if (source.peek() == std::char_traits<char>::eof()) {
        if (source.bad()) {
            abandon();
            return false;
        }
        return true;  // an empty file adds no member
    }
    const std::streamoff start = target_.tellp();
    auto header = OmzMemberHeader(name, 0);
    target_.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));

    Streams streams;
    streams.in = &source;
    streams.out = &target_;
    unsigned int type = DCL_BINARY, dict_size = 1024;
    unsigned int result = target_ ? dcl_implode(Streams::read, Streams::write, implode_work_.data(), &streams, &type, &dict_size)
                                  : DCL_ABORT;
    bool ok = result == DCL_NO_ERROR && !streams.failed && target_.good();
    if (ok) {
        const std::streamoff end = target_.tellp();
        header = OmzMemberHeader(name, uint32_t(end - start - std::streamoff(kOmzHeaderSize)));
        target_.seekp(start);
        target_.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
        target_.seekp(end);
        ok = target_.good();
    }
    if (!ok) abandon();
    return ok;
}

bool TOMZCompressor::OMZClose() {
    if (!target_.is_open()) return false;
    target_.close();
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
        if (first != 1 || std::memcmp(mark.data(), "ORCMP", 6) != 0) return false;
        const std::size_t name_length = name_field.find('\0');
        if (name_length == std::string::npos || name_length > kOmzMaxName) return false;
        const std::string name = name_field.substr(0, name_length);
        const uint64_t body = pos + kOmzHeaderSize;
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
        pos = body + packed;
    }
    return ok;
}

}  // namespace vantor
