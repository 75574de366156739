#include "codec/section.h"

#include <cassert>
#include <cstring>

#include "codec/block_codec.h"
#include "codec/le.h"
#include "codec/work_area.h"
#include "kit/fse.h"
#include "kit/huf.h"

// memset and memcpy want valid pointers even for 0 bytes; an empty plane
// may have none.
static void fill_plane(std::uint8_t* dst, std::uint8_t byte, std::uint32_t n) {
    if (n > 0)
        std::memset(dst, byte, n);
}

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

void pack_fse(const std::uint8_t* plane, std::uint32_t n, Slot& slot) {
    assert(n <= max_block_pairs);
    std::uint8_t* scratch = map_work_area(slot.work).scratch;
    const std::size_t c = FSE_compress(scratch, FSE_compressBound(n), plane, n);
    // The kit cannot fail with its own bound as capacity; should it ever,
    // the raw plane is still a valid section.
    const bool usable = !FSE_isError(c) && (c < 2 || c + 1 < n);
    write_section(usable ? c : 0, scratch, n > 0 ? plane[0] : 0, plane, n, slot);
}

void pack_huf(const std::uint8_t* plane, std::uint32_t n, Slot& slot) {
    assert(n <= max_block_pairs);
    std::uint8_t* scratch = map_work_area(slot.work).scratch;
    const std::size_t c = HUF_compress(scratch, HUF_compressBound(n), plane, n);
    const bool usable = !HUF_isError(c) && (c < 2 || c + 1 < n);
    write_section(usable ? c : 0, scratch, scratch[0], plane, n, slot);
}

// Reads L and checks that the L bytes it announces (or, for L == 0, the n
// raw bytes) lie inside the record. On failure zeroes dst and parks the
// position at the end of the record.
static bool read_section_length(std::uint8_t* dst, std::uint32_t n, std::uint32_t record_bytes,
                                const std::uint8_t* record, std::uint32_t* position,
                                std::uint32_t* length) {
    const std::uint32_t pos = *position;
    if (pos > record_bytes || record_bytes - pos < 2) {
        fill_plane(dst, 0, n);
        *position = record_bytes;
        return false;
    }
    const std::uint32_t L = read_le16(record + pos);
    const std::uint32_t body = L == 0 ? n : L;
    if (record_bytes - pos - 2 < body) {
        fill_plane(dst, 0, n);
        *position = record_bytes;
        return false;
    }
    *length = L;
    *position = pos + 2;
    return true;
}

// Reads one section whose L >= 2 body is decoded by `decompress` (a kit
// decoder and its error test).
static bool unpack_section(std::uint8_t* dst, std::uint32_t n, const std::uint8_t* record,
                           std::uint32_t record_bytes, std::uint32_t* position,
                           std::size_t (*decompress)(void*, std::size_t, const void*, std::size_t),
                           unsigned (*is_error)(std::size_t)) {
    std::uint32_t L = 0;
    if (!read_section_length(dst, n, record_bytes, record, position, &L))
        return false;
    const std::uint8_t* src = record + *position;
    if (L == 0) {
        copy_plane(dst, src, n);
        *position += n;
        return true;
    }
    *position += L;
    if (L == 1) {
        fill_plane(dst, src[0], n);
        return true;
    }
    const std::size_t got = decompress(dst, n, src, L);
    if (is_error(got) || got != n) {
        fill_plane(dst, 0, n);
        return false;
    }
    return true;
}

bool unpack_fse(std::uint8_t* dst, std::uint32_t n, const std::uint8_t* record,
                std::uint32_t record_bytes, std::uint32_t* position) {
    return unpack_section(dst, n, record, record_bytes, position, FSE_decompress, FSE_isError);
}

bool unpack_huf(std::uint8_t* dst, std::uint32_t n, const std::uint8_t* record,
                std::uint32_t record_bytes, std::uint32_t* position) {
    return unpack_section(dst, n, record, record_bytes, position, HUF_decompress, HUF_isError);
}
