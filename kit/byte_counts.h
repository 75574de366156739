// kit/byte_counts.h: byte counts for the compressors, with a fast path for
// planes of small values. Not part of the kit's public face; nothing outside
// kit/ includes this.
//
// The high plane of audio residuals holds mostly values below 8, with few or
// no larger ones. For such planes comparing 16 bytes at once against each of
// 0 ... 7 is about twice as fast as the table increments of a general count,
// which every byte pays. Both paths give the same counts for every plane.
#pragma once

#include <cstddef>
#include <cstdint>

// Values counted by comparison: 0 ... small_value_count - 1.
constexpr unsigned small_value_count = 8;

// Adds to count[0 ... 7] the occurrences of those values in src[0 .. n) and
// returns the number of bytes of 8 or more, which it does not count.
std::size_t count_small_values(const std::uint8_t* src, std::size_t n, std::uint32_t* count);

// Adds to count[8 ... 255] the occurrences of those values in src[0 .. n).
// Costs little more than a read of the plane when such bytes are rare.
void count_large_values(const std::uint8_t* src, std::size_t n, std::uint32_t* count);

// The same two, 32 bytes a step, built for processors with AVX2
// (byte_counts_avx2.cpp): call them only where the processor has AVX2.
std::size_t count_small_values_avx2(const std::uint8_t* src, std::size_t n, std::uint32_t* count);
void count_large_values_avx2(const std::uint8_t* src, std::size_t n, std::uint32_t* count);

// Adds to count[0 ... 255] the occurrences of every value in src[0 .. n):
// the two calls above, the second only when the first found large bytes;
// the AVX2 builds where the processor has AVX2 (asked on every call).
void count_by_comparison(const std::uint8_t* src, std::size_t n, std::uint32_t* count);

// Whether a plane suits count_by_comparison rather than a general count:
// tells from the first bytes (up to 512) whether bytes of 8 or more are rare.
bool small_values_expected(const std::uint8_t* src, std::size_t n);

// The plain definitions, one byte at a time: what the fast paths must match.
std::size_t count_small_values_plainly(const std::uint8_t* src, std::size_t n,
                                       std::uint32_t* count);
void count_large_values_plainly(const std::uint8_t* src, std::size_t n, std::uint32_t* count);
