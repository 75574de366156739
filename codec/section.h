// codec/section.h: packed planes.
//
// A plane of n bytes is stored as a section: a u16 length L, then
//   L == 0   the n bytes, raw
//   L == 1   one byte; the plane is n copies of it
//   L >= 2   L bytes of FSE data (pack_fse) or Huff0 data (pack_huf)
// The kits never produce L >= 2 unless it is shorter than n - 1, so L stays
// below 12,288.
//
// pack_* append one section to the record being built at slot.output +
// slot.position and advance it; they cannot fail. The caller provides room
// for n + 3 bytes there and
// pack_scratch_bytes(n) bytes of scratch space, where the kit output goes
// first (the encoder hands over the scratch region of its work area,
// work_area.h).
//
// unpack_* read one section at record[*position] into dst (exactly n bytes)
// and move *position past it. They never read at or past record_bytes. They
// return false for a damaged section: a length or raw plane running past
// the record (dst is zeroed and *position set to record_bytes), or data the
// kit rejects (dst is zeroed, *position moves past the L bytes). A Huff0
// section of L == n bytes is the raw plane, as the kit reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/slot.h"
#include "kit/fse.h"

namespace torva {

// One of the kit's plane calls, which all have this shape: FSE_compress,
// HUF_compress, FSE_decompress, HUF_decompress (kit/fse.h, kit/huf.h), the
// plain builds or those for particular processors. Output and its capacity,
// input and its size; the size written or an error code.
using KitCoder = std::size_t (*)(void* dst, std::size_t capacity, const void* src,
                                 std::size_t size);

// The kit's compressors that take the counts of a plane's first bytes
// (fse_compress_with_head_counts, huf_compress_with_head_counts, or their
// builds for particular processors).
using KitHeadCoder = std::size_t (*)(void* dst, std::size_t capacity, const void* src,
                                     std::size_t size, const std::uint32_t* head_count,
                                     std::size_t head);

// The counts of a plane's first `bytes` bytes, taken by the caller.
struct PlaneHead {
    const std::uint32_t* count;
    std::uint32_t bytes;
};

// Bytes of scratch space pack_fse and pack_huf need for a plane of n bytes:
// the larger of the kit compressors' bounds.
std::size_t pack_scratch_bytes(std::uint32_t n);

// compress: FSE_compress or a build of it; for pack_huf, of HUF_compress.
void pack_fse(const std::uint8_t* plane, std::uint32_t n, Slot& slot, std::uint8_t* scratch,
              KitCoder compress);
void pack_huf(const std::uint8_t* plane, std::uint32_t n, Slot& slot, std::uint8_t* scratch,
              KitCoder compress);
// The same sections from the compressors that take the counts of the
// plane's head (the kit then does not count those bytes again).
void pack_fse(const std::uint8_t* plane, std::uint32_t n, Slot& slot, std::uint8_t* scratch,
              KitHeadCoder compress, PlaneHead head);
void pack_huf(const std::uint8_t* plane, std::uint32_t n, Slot& slot, std::uint8_t* scratch,
              KitHeadCoder compress, PlaneHead head);

// decompress: FSE_decompress or a build of it; for unpack_huf, of
// HUF_decompress.
bool unpack_fse(std::uint8_t* dst, std::uint32_t n, const std::uint8_t* record,
                std::uint32_t record_bytes, std::uint32_t* position, KitCoder decompress);
bool unpack_huf(std::uint8_t* dst, std::uint32_t n, const std::uint8_t* record,
                std::uint32_t record_bytes, std::uint32_t* position, KitCoder decompress);

// The kit's call that decodes two FSE sections at once (fse_decompress_pair
// or a build of it), with room for their tables (fse_pair_tables_bytes).
using KitPairCoder = void (*)(FseSectionJob& first, FseSectionJob& second, void* tables);

// Two FSE sections of n bytes each, at record[*first_position] and
// record[*second_position], into first and second: the same planes, result
// and positions as unpack_fse for each, with the two decoded together by
// decompress_pair when both hold FSE data (L >= 2), their tables in
// `tables` (fse_pair_tables_bytes), else one by one with decompress.
bool unpack_fse_pair(std::uint8_t* first, std::uint32_t* first_position, std::uint8_t* second,
                     std::uint32_t* second_position, std::uint32_t n, const std::uint8_t* record,
                     std::uint32_t record_bytes, KitCoder decompress, KitPairCoder decompress_pair,
                     void* tables);

// True when the section at record[position] holds coded data (L >= 2)
// that lies within the record.
bool holds_coded_section(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                         std::uint32_t position);

// Moves *position past the section at record[*position] of a plane of n
// bytes exactly as unpack_fse and unpack_huf move it, without decoding the
// section: to record_bytes when its length or body runs past the record.
void skip_section(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                  std::uint32_t* position);

} // namespace torva
