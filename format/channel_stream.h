// format/channel_stream.h: the fields of a channel stream.
//
// A block of n pairs is two channel streams, side then mid. One stream is
//   P coefficient bytes     b, standing for the coefficient (b - 128) / 50
//   1 header byte           bit 0 second-order difference stage,
//                           bits 1-5 width W of the largest zigzag code,
//                           bit 6 low plane packed with FSE (Normal, 9 <= W <= 16),
//                           bit 7 zero
//   u16 escape count E      only when W >= 17
//   E u32 escape entries    only when W >= 17: z - 65535 of every code z >= 65535
//   first packed plane      z (W <= 8) or z >> 8
//   second packed plane     z & 255, only when W >= 9
// P is 8 in Normal mode and 2 in Fast mode.
#pragma once

#include <cstdint>

#include "format/cut_rule.h"

namespace torva {

// A packed plane of n bytes is a section: a u16 length L, then
//   L == 0   the n plane bytes, raw
//   L == 1   one byte; the plane is n copies of it
//   L >= 2   L bytes of FSE or Huff0 data (which coder: the stream header and mode)
constexpr std::uint32_t section_length_bytes = 2;
constexpr std::uint16_t section_raw = 0;
constexpr std::uint16_t section_repeated = 1;

constexpr std::uint32_t normal_order = 8;
constexpr std::uint32_t fast_order = 2;
constexpr std::uint32_t max_order = 8;

// Predictor order of a mode: exactly mode 1 is Fast, every other value Normal.
inline std::uint32_t predictor_order(std::uint8_t mode) {
    return mode == mode_fast ? fast_order : normal_order;
}

constexpr std::uint8_t header_second_order = 0x01;
constexpr int header_width_shift = 1;
constexpr std::uint8_t header_width_mask = 0x1f;
constexpr std::uint8_t header_low_plane_fse = 0x40;

// Widths up to 8 use one plane, up to 16 two planes, above that two planes
// plus the escape list.
constexpr std::uint32_t max_one_plane_width = 8;
constexpr std::uint32_t max_two_plane_width = 16;

// Codes of this value and above are escaped when W >= 17; both plane bytes are 255.
constexpr std::uint32_t escape_code = 65535;

// The coefficient byte for 0.
constexpr std::uint8_t neutral_coefficient = 128;

// Worst-case coded size of a block of n pairs: two channel streams of P
// coefficients, a header, an escape count, 4n escape bytes and two raw
// planes with their lengths, so 12n + 30 (Normal) or 12n + 18 (Fast).
inline std::uint32_t block_bound(std::uint32_t n, std::uint8_t mode) {
    return 12 * n + 2 * (predictor_order(mode) + 1 + 2 + 2 + 2);
}

// Smallest coded size of a block of n pairs: two channel streams of P
// coefficients, a header and one section of the shortest form that can
// carry n plane bytes: a length and one repeated byte (n >= 1), or an
// empty raw plane (n = 0). So 2P + 8 bytes (24 Normal, 12 Fast), or 2P + 6
// for the empty block. Every encoder writes at least this; a record too
// short for its blocks' floors is damage in its length word.
inline std::uint32_t block_floor(std::uint32_t n, std::uint8_t mode) {
    return 2 * (predictor_order(mode) + 1 + 2 + (n == 0 ? 0 : 1));
}

} // namespace torva
