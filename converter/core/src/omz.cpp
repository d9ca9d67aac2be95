#include "vantor/omz.h"

#include <algorithm>
#include <cstring>
#include <system_error>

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
uint32_t get_u32(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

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

// A plain file name: not empty, no folder separator, drive mark or "..".
bool plain_name(const std::string& name) {
    if (name.empty() || name == ".") return false;
    if (name.find_first_of("/\\:") != std::string::npos) return false;
    return name.find("..") == std::string::npos;
}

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
    std::ifstream source(archive, std::ios::binary);
    if (!source.is_open()) return false;
    std::error_code ec;
    const uint64_t size = fs::file_size(archive, ec);
    if (ec) return false;
    uint64_t pos = 0;
    bool ok = true;
    while (pos < size) {
        uint8_t h[kOmzHeaderSize];
        if (size - pos < kOmzHeaderSize) return false;
        source.seekg(std::streamoff(pos));
        if (!source.read(reinterpret_cast<char*>(h), kOmzHeaderSize)) return false;
        if (h[0] != 1 || h[1] != 0 || std::memcmp(h + 15, "ORCMP", 6) != 0) return false;
        const char* name_field = reinterpret_cast<const char*>(h + 2);
        const std::size_t name_length = std::size_t(std::find(name_field, name_field + 13, '\0') - name_field);
        if (name_length > kOmzMaxName) return false;
        const std::string name(name_field, name_length);
        const uint64_t packed = get_u32(h + 21);
        const uint64_t body = pos + kOmzHeaderSize;
        if (!plain_name(name) || packed > size - body) return false;

        const fs::path out_path = folder / name;
        std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) return false;
        Streams streams;
        streams.in = &source;
        streams.in_left = packed;
        streams.out = &out;
        unsigned int result = dcl_explode(Streams::read, Streams::write, explode_work_.data(), &streams);
        const std::streamoff written = out.tellp();
        out.close();
        if (result != DCL_NO_ERROR || streams.failed || out.fail() || written <= 0) ok = false;
        unpacked_.push_back(name);
        pos = body + packed;
    }
    return ok;
}

}  // namespace vantor
