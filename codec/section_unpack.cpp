// Reading sections back into planes (decoder side).
#include <cstring>
#include <initializer_list>

#include "codec/section.h"
#include "common/byte_order.h"
#include "kit/fse.h"
#include "kit/huf.h"

namespace torva {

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

// Reads L and checks that the L bytes it announces (or, for L == 0, the n
// raw bytes) lie inside the record. On success moves the position to the
// section's body; on failure parks it at the end of the record.
static bool read_section_length(std::uint32_t n, std::uint32_t record_bytes,
                                const std::uint8_t* record, std::uint32_t* position,
                                std::uint32_t* length) {
    const std::uint32_t pos = *position;
    // The order of the two tests matters: with pos past the end, the unsigned subtraction would
    // wrap to a huge value and pass. A position parked at record_bytes fails here as well, so
    // later sections read from it fail in turn.
    if (pos > record_bytes || record_bytes - pos < 2) {
        *position = record_bytes;
        return false;
    }
    const std::uint32_t L = read_le16(record + pos);
    const std::uint32_t body = L == 0 ? n : L;
    // Cannot wrap, since at least 2 bytes were left above. With record_bytes = 100 and pos = 90, 8
    // bytes remain for the body: L = 8 passes, L = 9 fails, and L = 0 passes only for n <= 8.
    if (record_bytes - pos - 2 < body) {
        *position = record_bytes;
        return false;
    }
    *length = L;
    *position = pos + 2;
    return true;
}

bool holds_coded_section(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                         std::uint32_t position) {
    std::uint32_t L = 0;
    // position is a by-value copy, so this probe leaves the caller's position alone.
    return read_section_length(n, record_bytes, record, &position, &L) && L >= 2;
}

void skip_section(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                  std::uint32_t* position) {
    std::uint32_t L = 0;
    // The length reader has already stepped over the length word, or parked the position on
    // failure, so only the body is added: a section with L = 1 takes 3 bytes whatever n is.
    if (read_section_length(n, record_bytes, record, position, &L))
        *position += L == 0 ? n : L;
}

// Reads one section whose L >= 2 body is decoded by `decompress` (a kit
// decoder and its error test).
static bool unpack_section(std::uint8_t* dst, std::uint32_t n, const std::uint8_t* record,
                           std::uint32_t record_bytes, std::uint32_t* position, KitCoder decompress,
                           unsigned (*is_error)(std::size_t)) {
    std::uint32_t L = 0;
    if (!read_section_length(n, record_bytes, record, position, &L)) {
        fill_plane(dst, 0, n);
        return false;
    }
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
    // A result other than n counts as damage even without an error code, because part of dst would
    // not hold decoded bytes. The position has already moved past the body, so the next section
    // can still be read.
    if (is_error(got) || got != n) {
        fill_plane(dst, 0, n);
        return false;
    }
    return true;
}

bool unpack_fse(std::uint8_t* dst, std::uint32_t n, const std::uint8_t* record,
                std::uint32_t record_bytes, std::uint32_t* position, KitCoder decompress) {
    return unpack_section(dst, n, record, record_bytes, position, decompress, FSE_isError);
}

bool unpack_fse_pair(std::uint8_t* first, std::uint32_t* first_position, std::uint8_t* second,
                     std::uint32_t* second_position, std::uint32_t n, const std::uint8_t* record,
                     std::uint32_t record_bytes, KitCoder decompress, KitPairCoder decompress_pair,
                     void* tables) {
    // Both lengths are read through copies: if either section is not coded, the caller's positions
    // still point at the length words, which unpack_fse reads again below.
    std::uint32_t pos1 = *first_position, pos2 = *second_position;
    std::uint32_t L1 = 0, L2 = 0;
    if (read_section_length(n, record_bytes, record, &pos1, &L1) && L1 >= 2 &&
        read_section_length(n, record_bytes, record, &pos2, &L2) && L2 >= 2) {
        FseSectionJob a{first, n, record + pos1, L1, 0};
        FseSectionJob b{second, n, record + pos2, L2, 0};
        decompress_pair(a, b, tables);
        *first_position = pos1 + L1;
        *second_position = pos2 + L2;
        bool intact = true;
        // Each result is judged by itself, so a damaged section zeroes its own plane and leaves
        // the other as decoded.
        for (const FseSectionJob* job : {&a, &b}) {
            if (FSE_isError(job->result) || job->result != n) {
                fill_plane(static_cast<std::uint8_t*>(job->dst), 0, n);
                intact = false;
            }
        }
        return intact;
    }
    bool intact = unpack_fse(first, n, record, record_bytes, first_position, decompress);
    // &= evaluates its right side even when the first section failed, whereas && would leave
    // second unfilled and its position unmoved.
    intact &= unpack_fse(second, n, record, record_bytes, second_position, decompress);
    return intact;
}

bool unpack_huf(std::uint8_t* dst, std::uint32_t n, const std::uint8_t* record,
                std::uint32_t record_bytes, std::uint32_t* position, KitCoder decompress) {
    // The error test must belong to the same kit as decompress, whose result it interprets.
    return unpack_section(dst, n, record, record_bytes, position, decompress, HUF_isError);
}

} // namespace torva
