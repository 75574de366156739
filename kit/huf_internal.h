// kit/huf_internal.h: pieces shared by the Huff0 compressor and decompressor,
// the plain compressor with the byte counts of a level, and the code-length
// builder, which the tests exercise on its own. Nothing outside kit/ and its
// tests (unit and fuzz) includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu_features.h"

namespace torva {

// The Huff0 sources write these types unqualified.
using std::size_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

constexpr unsigned huf_max_symbol = 255;
// Longest code the compressor writes; the decompressor accepts one more.
constexpr unsigned huf_max_code_length = 11;
constexpr unsigned huf_max_table_log = 12;
// Larger planes are never coded (the result is 0 or 1): the 16-bit jump
// table and the 32-bit counters are sized for planes well below this.
constexpr std::size_t huf_max_plane = 128 * 1024;

// The two decoders of a Huff0 section: one symbol per table lookup, or runs
// of up to 8 symbols per lookup. HUF_decompress picks one by their costs
// (by_cost); tests and fuzz targets run each of them on the same sections,
// which must give the same results.
enum class HufDecoder { by_cost, one_symbol, runs };
std::size_t huf_decompress_using(void* dst, std::size_t n, const void* src, std::size_t size,
                                 HufDecoder decoder);

// The plain build of HUF_compress (no BMI2) with the byte counts of `level`
// (kit/histogram.h) and the head counts of huf_compress_with_head_counts
// (head 0: none); huf_compress_at's choice below the avx2 level.
std::size_t huf_compress_plain_build(CpuLevel level, void* dst, std::size_t capacity,
                                     const void* src, std::size_t n,
                                     const std::uint32_t* head_count, std::size_t head);

// The longest code allowed for a plane of n bytes whose largest symbol is m
// (5 to 11: short planes and small alphabets get shorter limits).
unsigned huf_code_length_limit(std::size_t n, unsigned m);

// Huffman code lengths for count[0 .. m] (at least two counts non-zero,
// their sum below 2^31). Ties are broken in a fixed way (by symbol value),
// and codes longer than `limit` are shortened by moving their cost onto
// shorter codes, so that the lengths still fill the code space exactly.
// Writes lengths[0 .. m] (0 for an absent symbol) and returns the longest
// length, at most `limit`.
unsigned huf_build_code_lengths(const std::uint32_t* count, unsigned m, unsigned limit,
                                std::uint8_t* lengths);

} // namespace torva
