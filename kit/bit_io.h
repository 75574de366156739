// kit/bit_io.h: little-endian loads and stores and bit arithmetic for the
// FSE coder. The bit containers are 64-bit registers loaded and stored in one
// go, so the host must be little-endian (x86-64 is).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "little-endian host expected");

inline std::uint64_t bit_load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void bit_store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Index of the most significant 1 bit; x >= 1 (highbit(1) = 0, highbit(4096) = 12).
// The builtin compiles to a single bsr, where std::bit_width adds a test for 0.
inline unsigned bit_highbit(std::uint64_t x) {
    return 63 ^ static_cast<unsigned>(__builtin_clzll(x));
}

// The low k bits set, for k = 0 to 31.
inline std::uint32_t bit_mask(unsigned k) { return (std::uint32_t{1} << k) - 1; }
