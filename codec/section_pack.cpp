// Packing planes into sections (encoder side).
#include <cassert>
#include <cstring>

#include "codec/section.h"
#include "codec/work_area.h"
#include "common/byte_order.h"
#include "kit/fse.h"
#include "kit/huf.h"

// memcpy wants valid pointers even for 0 bytes; an empty plane may have none.
static void copy_plane(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n) {
    if (n > 0)
        std::memcpy(dst, src, n);
}

// Writes the section for a kit result c: L = c, then the c kit bytes
// (c >= 2), the one repeated byte (c == 1) or the raw plane (c == 0).
static void write_section(std::size_t c, const std::uint8_t* packed, std::uint8_t repeated,
                          const std::uint8_t* plane, std::uint32_t n, Slot& slot) {
    std::uint8_t* out = slot.output + slot.position;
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

// The section for FSE_compress's result c on the plane, its bytes at scratch.
static void write_fse_section(std::size_t c, const std::uint8_t* scratch, const std::uint8_t* plane,
                              std::uint32_t n, Slot& slot) {
    // The kit cannot fail with its own bound as capacity; should it ever,
    // the raw plane is still a valid section.
    const bool usable = !FSE_isError(c) && (c < 2 || c + 1 < n);
    write_section(usable ? c : 0, scratch, n > 0 ? plane[0] : 0, plane, n, slot);
}

// The same for HUF_compress's result.
static void write_huf_section(std::size_t c, const std::uint8_t* scratch, const std::uint8_t* plane,
                              std::uint32_t n, Slot& slot) {
    const bool usable = !HUF_isError(c) && (c < 2 || c + 1 < n);
    write_section(usable ? c : 0, scratch, scratch[0], plane, n, slot);
}

void pack_fse(const std::uint8_t* plane, std::uint32_t n, Slot& slot, KitCoder compress) {
    assert(n <= max_block_pairs);
    std::uint8_t* scratch = map_encode_area(slot.work).scratch;
    write_fse_section(compress(scratch, FSE_compressBound(n), plane, n), scratch, plane, n, slot);
}

void pack_huf(const std::uint8_t* plane, std::uint32_t n, Slot& slot, KitCoder compress) {
    assert(n <= max_block_pairs);
    std::uint8_t* scratch = map_encode_area(slot.work).scratch;
    write_huf_section(compress(scratch, HUF_compressBound(n), plane, n), scratch, plane, n, slot);
}

void pack_fse(const std::uint8_t* plane, std::uint32_t n, Slot& slot, KitHeadCoder compress,
              PlaneHead head) {
    assert(n <= max_block_pairs && head.bytes <= n);
    std::uint8_t* scratch = map_encode_area(slot.work).scratch;
    const std::size_t c = compress(scratch, FSE_compressBound(n), plane, n, head.count, head.bytes);
    write_fse_section(c, scratch, plane, n, slot);
}

void pack_huf(const std::uint8_t* plane, std::uint32_t n, Slot& slot, KitHeadCoder compress,
              PlaneHead head) {
    assert(n <= max_block_pairs && head.bytes <= n);
    std::uint8_t* scratch = map_encode_area(slot.work).scratch;
    const std::size_t c = compress(scratch, HUF_compressBound(n), plane, n, head.count, head.bytes);
    write_huf_section(c, scratch, plane, n, slot);
}
