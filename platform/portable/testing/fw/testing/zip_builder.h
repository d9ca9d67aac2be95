// ZIP archives built in memory for tests and test peers: stored or deflated members
// (zlib), local headers, the central directory and its end record, with the offsets of
// each part so a test can damage one on purpose.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fw::testing {

struct ZipPart {
    std::string name;
    std::size_t local_offset = 0, central_offset = 0;
};

class ZipBuilder {
public:
    // Adds a member; deflate packs it with zlib's raw deflate at the given level.
    ZipBuilder& Add(std::string name, std::string_view data, bool deflate = true, int level = 6) {
        Entry e;
        e.name = std::move(name);
        e.size = data.size();
        e.crc = std::uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        if (deflate) {
            e.method = 8;
            e.packed = deflate_raw(data, level);
        } else {
            e.packed.assign(data.begin(), data.end());
        }
        entries_.push_back(std::move(e));
        return *this;
    }
    // The member's header claims this size (and the CRC of nothing changes with it).
    ZipBuilder& ClaimSize(std::uint32_t size) {
        entries_.back().size = size;
        return *this;
    }

    std::vector<std::uint8_t> Build() {
        std::vector<std::uint8_t> out;
        parts_.clear();
        for (const Entry& e : entries_) {
            parts_.push_back({e.name, out.size(), 0});
            u32(out, 0x04034b50);
            u16(out, 20);
            header_fields(out, e);
            u16(out, 0);
            out.insert(out.end(), e.name.begin(), e.name.end());
            out.insert(out.end(), e.packed.begin(), e.packed.end());
        }
        const std::size_t directory = out.size();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            parts_[i].central_offset = out.size();
            u32(out, 0x02014b50);
            u16(out, 20);
            u16(out, 20);
            header_fields(out, e);
            u16(out, 0);
            u16(out, 0);
            u16(out, 0);
            u16(out, 0);
            u32(out, 0);
            u32(out, std::uint32_t(parts_[i].local_offset));
            out.insert(out.end(), e.name.begin(), e.name.end());
        }
        end_offset_ = out.size();
        u32(out, 0x06054b50);
        u16(out, 0);
        u16(out, 0);
        u16(out, std::uint16_t(entries_.size()));
        u16(out, std::uint16_t(entries_.size()));
        u32(out, std::uint32_t(end_offset_ - directory));
        u32(out, std::uint32_t(directory));
        u16(out, 0);
        return out;
    }

    const std::vector<ZipPart>& Parts() const { return parts_; }
    std::size_t EndOffset() const { return end_offset_; }

    static std::vector<std::uint8_t> deflate_raw(std::string_view data, int level) {
        z_stream z{};
        if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2");
        std::vector<std::uint8_t> out(deflateBound(&z, uLong(data.size())));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = uInt(data.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int result = deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        if (result != Z_STREAM_END) throw std::runtime_error("deflate");
        return out;
    }

private:
    struct Entry {
        std::string name;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::vector<std::uint8_t> packed;
    };
    static void u16(std::vector<std::uint8_t>& b, std::uint32_t v) {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    }
    static void u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
        u16(b, v);
        u16(b, v >> 16);
    }
    // What the local and the central header say alike: flags, method, time and date, CRC,
    // sizes and the name's length.
    static void header_fields(std::vector<std::uint8_t>& b, const Entry& e) {
        u16(b, 0);
        u16(b, e.method);
        u16(b, 0);
        u16(b, 0x21);
        u32(b, e.crc);
        u32(b, std::uint32_t(e.packed.size()));
        u32(b, std::uint32_t(e.size));
        u16(b, std::uint16_t(e.name.size()));
    }
    std::vector<Entry> entries_;
    std::vector<ZipPart> parts_;
    std::size_t end_offset_ = 0;
};

}  // namespace fw::testing
