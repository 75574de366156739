// common/byte_order.h: little-endian loads and stores and bit arithmetic.
//
// Every multi-byte integer of a .torva file, a WAV header, a frame payload
// and the entropy coders' sections goes through these. The 64-bit loads and
// stores move whole registers, so the host must be little-endian (x86-64 is).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace torva {

static_assert(std::endian::native == std::endian::little, "little-endian host expected");

inline std::uint16_t read_le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t read_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void write_le16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void write_le32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Eight bytes as one little-endian word, in one unaligned access.
inline std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store_le64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Index of the most significant 1 bit; x >= 1 (highest_bit(1) = 0,
// highest_bit(4096) = 12). The builtin compiles to a single bsr, where
// std::bit_width adds a test for 0.
inline unsigned highest_bit(std::uint64_t x) {
    return 63 ^ static_cast<unsigned>(__builtin_clzll(x));
}

// The low k bits set, for k = 0 to 31.
inline std::uint32_t low_bits(unsigned k) { return (std::uint32_t{1} << k) - 1; }

} // namespace torva
