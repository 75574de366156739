// kit/histogram.h: byte counts of planes, for the compressors (FSE, Huff0)
// and for whoever else counts planes, with the paths each processor level
// runs (common/cpu_features.h).
//
// Two ways of counting, and the plain definition beside them:
//   - by tables: one increment per byte, spread over several tables of
//     counters so that runs of one value do not make each increment wait
//     for the one before: any plane;
//   - by comparison: each vector of bytes is compared with each of the
//     values 0 ... 7 and the matches are summed in byte lanes; the bytes of
//     8 or more are then counted one by one. The high planes of audio
//     residuals hold mostly values below 8 and few or no larger ones; there
//     this beats the increments every byte pays. Vector code, so from the
//     sse2 level on (16 bytes a step), 32 bytes a step from avx2.
// add_byte_counts picks one of them for a plane. Every path gives the same
// counts for every plane; nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu_features.h"

namespace torva {

constexpr unsigned byte_value_count = 256;

// ---- The plain definition --------------------------------------------------

// Sets count[0 ... 255] to the occurrences of each value in src[0 .. n).
void count_bytes_plainly(const std::uint8_t* src, std::size_t n, std::uint32_t* count);

// ---- Planes ----------------------------------------------------------------

// Adds to count[0 ... 255] the occurrences of each value in src[0 .. n)
// (n below 2^32): by comparison where the level allows it and
// small_values_expected says so, else by tables.
void add_byte_counts(CpuLevel level, const std::uint8_t* src, std::size_t n, std::uint32_t* count);

// The counts of four segments of a plane, src[k * seg ...) for k = 0 ... 3,
// seg bytes each but the last, of last bytes (last <= seg, 4 seg bytes at
// most max_segmented_plane): sets counts[k][0 ... 255] for k = first ... 3
// (first 0 or 1: a caller that has counted the first segment already passes
// 1). The same choice of path as add_byte_counts, made once for the
// segments counted; by tables, the four are counted side by side.
constexpr std::size_t max_segmented_plane = 128 * 1024;
void count_four_segments(CpuLevel level, const std::uint8_t* src, std::size_t seg, std::size_t last,
                         unsigned first, std::uint32_t (*counts)[byte_value_count]);

// The largest of count[0 ... values - 1] (values >= 1) and the largest
// value with a count (both 0 when every count is 0): of all 256 values, or
// of the first few where the caller knows the others are absent.
struct ByteCountExtent {
    std::uint32_t largest_count;
    unsigned largest_value;
};
ByteCountExtent byte_count_extent(const std::uint32_t* count, unsigned values = byte_value_count);

// The counts of four segments added up, count[v] = the sum of counts[k][v]
// (count apart from counts), and their extent, in one pass.
ByteCountExtent add_four_segments(const std::uint32_t (*counts)[byte_value_count],
                                  std::uint32_t* count);

// ---- The paths -------------------------------------------------------------

// By tables: adds to count[0 ... 255]. Eight tables of 16-bit counters, each
// taking every eighth byte, added up every 2^18 bytes before any counter can
// overflow.
void add_byte_counts_by_tables(const std::uint8_t* src, std::size_t n, std::uint32_t* count);

// Values counted by comparison: 0 ... small_value_count - 1.
constexpr unsigned small_value_count = 8;

// Adds to count[0 ... 7] the occurrences of those values in src[0 .. n) and
// returns the number of bytes of 8 or more, which it does not count. Vector
// code from the sse2 level on; the plain loop below it.
std::size_t count_small_values(CpuLevel level, const std::uint8_t* src, std::size_t n,
                               std::uint32_t* count);

// Adds to count[8 ... 255] the occurrences of those values in src[0 .. n):
// costs little more than a read of the plane where such bytes are rare.
void count_large_values(CpuLevel level, const std::uint8_t* src, std::size_t n,
                        std::uint32_t* count);

// By comparison: adds to count[0 ... 255], the two calls above, the second
// only when the first found large bytes.
void add_byte_counts_by_comparison(CpuLevel level, const std::uint8_t* src, std::size_t n,
                                   std::uint32_t* count);

// Whether a plane suits counting by comparison: tells from its first bytes
// (up to 512) whether bytes of 8 or more are rare. The answer does not
// depend on the level, only the time it takes.
bool small_values_expected(CpuLevel level, const std::uint8_t* src, std::size_t n);

// The plain definitions of the two passes, one byte at a time.
std::size_t count_small_values_plainly(const std::uint8_t* src, std::size_t n,
                                       std::uint32_t* count);
void count_large_values_plainly(const std::uint8_t* src, std::size_t n, std::uint32_t* count);

} // namespace torva
