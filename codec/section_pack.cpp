// Packing planes into sections (encoder side).
#include <algorithm>
#include <cassert>
#include <cstring>

#include "codec/section.h"
#include "common/byte_order.h"
#include "kit/fse.h"
#include "kit/huf.h"

namespace torva {

// memcpy wants valid pointers even for 0 bytes; an empty plane may have none.
static void copy_plane(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n) {
    if (n > 0)
        std::memcpy(dst, src, n);
}

// Writes the section for a kit result c: L = c, then the c kit bytes
// (c >= 2), the one repeated byte (c == 1) or the raw plane (c == 0).
static void write_section(std::size_t c, const std::uint8_t* packed, std::uint8_t repeated,
                          const std::uint8_t* plane, std::uint32_t n, Slot& slot) {
    std::uint8_t* out = slot.output + slot.position; // the record being built
    write_le16(out, static_cast<std::uint16_t>(c));
    if (c >= 2) {
        std::memcpy(out + 2, packed, c);
        slot.position += 2 + static_cast<std::uint32_t>(c);
    } else if (c == 1) {
        out[2] = repeated;
        slot.position += 3;
    } else {
        copy_plane(out + 2, plane, n);
        slot.position += 2 + n;
    }
}

// What packing needs to know of a kit compressor: its bound and its error test.
struct PackRule {
    std::size_t (*bound)(std::size_t n);
    unsigned (*is_error)(std::size_t result);
};
constexpr PackRule fse_rule{FSE_compressBound, FSE_isError};
constexpr PackRule huf_rule{HUF_compressBound, HUF_isError};

std::size_t pack_scratch_bytes(std::uint32_t n) {
    return std::max(fse_rule.bound(n), huf_rule.bound(n));
}

// Runs compress(dst, capacity), a kit compressor on the plane, into the
// scratch space with the coder's bound as capacity, and writes the section
// of its result.
template <class Compress>
static void pack_with(const PackRule& rule, const std::uint8_t* plane, std::uint32_t n, Slot& slot,
                      std::uint8_t* scratch, Compress compress) {
    const std::size_t c = compress(scratch, rule.bound(n));
    // The kit cannot fail with its own bound as capacity; should it ever,
    // the raw plane is still a valid section. A result of 1 means every
    // byte equals the first.
    const bool usable = !rule.is_error(c) && (c < 2 || c + 1 < n);
    write_section(usable ? c : 0, scratch, n > 0 ? plane[0] : 0, plane, n, slot);
}

void pack_fse(const std::uint8_t* plane, std::uint32_t n, Slot& slot, std::uint8_t* scratch,
              KitCoder compress) {
    pack_with(fse_rule, plane, n, slot, scratch, [&](std::uint8_t* dst, std::size_t capacity) {
        return compress(dst, capacity, plane, n);
    });
}

void pack_huf(const std::uint8_t* plane, std::uint32_t n, Slot& slot, std::uint8_t* scratch,
              KitCoder compress) {
    pack_with(huf_rule, plane, n, slot, scratch, [&](std::uint8_t* dst, std::size_t capacity) {
        return compress(dst, capacity, plane, n);
    });
}

void pack_fse(const std::uint8_t* plane, std::uint32_t n, Slot& slot, std::uint8_t* scratch,
              KitHeadCoder compress, PlaneHead head) {
    assert(head.bytes <= n);
    pack_with(fse_rule, plane, n, slot, scratch, [&](std::uint8_t* dst, std::size_t capacity) {
        return compress(dst, capacity, plane, n, head.count, head.bytes);
    });
}

void pack_huf(const std::uint8_t* plane, std::uint32_t n, Slot& slot, std::uint8_t* scratch,
              KitHeadCoder compress, PlaneHead head) {
    assert(head.bytes <= n);
    pack_with(huf_rule, plane, n, slot, scratch, [&](std::uint8_t* dst, std::size_t capacity) {
        return compress(dst, capacity, plane, n, head.count, head.bytes);
    });
}

} // namespace torva
