// kit/fse_internal.h: the FSE pieces the kit's sources share: the decoding
// table (built by fse_decompress.cpp, read by the decoding loop of each
// build), the plain compressor with the byte counts of a level, and what
// the Huff0 coder reuses for its tree description (the list of Huffman
// weights, symbols 0 to 12). Not part of the kit's public face; nothing
// outside kit/ and its tests includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu_features.h"
#include "kit/fse.h"
#include "kit/fse_format.h"

namespace torva {

// ---- Decoding table ---------------------------------------------------------

// The state yields a symbol; the next state is a base plus the next k bits
// of the stream. The table keeps every state twice, at 2u and 2u + 1, and
// the decoder keeps its states doubled: it reads k + 1 bits, the k it needs
// and one more, which only picks one of the two copies. That way a read of
// k = 0 bits needs no special case, and the fast loop saves a shift on its
// longest chain of dependent steps. One 32-bit word per entry:
//   bits 0-7    63 - k, the shift that takes k + 1 bits from the top of a
//               64-bit window (x86 shifts take it as it is)
//   bits 8-15   symbol
//   bits 16-31  2 * base (base below 2^12)
using FseDecodeEntry = std::uint32_t;
constexpr unsigned fse_decode_table_entries = 2 * fse_max_table_size;

struct FseDecodeTable {
    FseDecodeEntry entry[fse_decode_table_entries];
    unsigned t; // table log
};

// Where the symbol and the doubled base lie in an entry in memory (the
// kit's targets are little-endian).
constexpr unsigned fse_entry_symbol_byte = 1;
constexpr unsigned fse_entry_base_byte = 2;

static inline std::uint8_t fse_entry_symbol(FseDecodeEntry e) {
    return static_cast<std::uint8_t>(e >> 8);
}
static inline unsigned fse_entry_shift(FseDecodeEntry e) { return e & 63; }
static inline unsigned fse_entry_bits(FseDecodeEntry e) { return 63 - (e & 0xff); }
static inline unsigned fse_entry_doubled_base(FseDecodeEntry e) { return e >> 16; }

// The 2^(t+1) entries of the decoding table of the normalized counts
// norm[0 .. m] (adding up to 2^t), built two ways with the same result:
// fse_build_table, which the decoders use, with room for 2^(t+1) entries of
// working storage at by_x apart from the table, and fse_build_table_plain,
// cell by cell from the rule, for tables that leave no such room and to
// check the other against.
void fse_build_table(FseDecodeEntry* table, FseDecodeEntry* by_x, const std::int16_t* norm,
                     unsigned m, unsigned t);
void fse_build_table_plain(FseDecodeEntry* table, const std::int16_t* norm, unsigned m, unsigned t);

// Reads the normalized-count header of the section src[0 .. size) and
// builds its decoding table; table logs above max_log are rejected. Returns
// the header size, or an error code (kit/error.h) for a malformed header.
std::size_t fse_read_table(FseDecodeTable* table, const std::uint8_t* src, std::size_t size,
                           unsigned max_log);

// Decodes exactly n symbols of the bitstream stream[0 .. len) into dst with
// the table; returns n or an error code. Each build has its own
// (fse_decompress_template.h).
using FseStreamDecoder = std::size_t (*)(std::uint8_t* dst, std::size_t n,
                                         const FseDecodeTable& table, const std::uint8_t* stream,
                                         std::size_t len);

// FSE_decompress with the given stream decoder: reads the header, builds the
// table, decodes, and zeroes dst on any error.
std::size_t fse_decompress_using(void* dst, std::size_t capacity, const void* src, std::size_t size,
                                 FseStreamDecoder decode_stream);

// One of the two streams of an FseStreamPairDecoder: n symbols of
// stream[0 .. len) into dst.
struct FseStreamJob {
    std::uint8_t* dst;
    std::size_t n;
    const std::uint8_t* stream;
    std::size_t len;
};

// Decodes stream k of job[0 .. 2) with table[k] (the two tables in a row,
// so that a loop reaches both from one register); each result[k] is what
// the build's FseStreamDecoder gives for that stream alone.
using FseStreamPairDecoder = void (*)(const FseDecodeTable* table, const FseStreamJob* job,
                                      std::size_t* result);

// fse_decompress_pair with the given decoders: the headers and tables of
// both sections, then the two streams through decode_pair, or the one with
// a usable header through decode_stream; dst zeroed on any error.
void fse_decompress_pair_using(FseSectionJob& first, FseSectionJob& second, void* tables,
                               FseStreamDecoder decode_stream, FseStreamPairDecoder decode_pair);

// ---- Compressor ---------------------------------------------------------------

// The plain build of FSE_compress (no BMI2) with the byte counts of `level`
// (kit/histogram.h), for a plane whose first `head` bytes are counted in
// head_count (head 0: none); fse_compress_at's choice below the avx2 level.
std::size_t fse_compress_plain_build(CpuLevel level, void* dst, std::size_t capacity,
                                     const void* src, std::size_t n,
                                     const std::uint32_t* head_count, std::size_t head);
// fse_compress_two of the plain build with the byte counts of `level`.
struct FsePlane;
void fse_compress_two_plain_build(CpuLevel level, const FsePlane* planes, std::size_t* result);

// ---- Huffman weights ------------------------------------------------------------

// Compresses `count` weights (each 0 to huffman_max_weight) as an FSE section the way the
// Huffman tree description does: table log chosen with a maximum of 6, no
// "too small to be worth it" tests. Returns the section size, or 0 when FSE
// gives up (count <= 1, all weights equal, every weight distinct, or the
// section does not fit in `capacity`).
std::size_t fse_compress_weights(std::uint8_t* dst, std::size_t capacity,
                                 const std::uint8_t* weights, std::size_t count);

// Decodes an FSE section whose symbol count is not known, stopping where the
// bitstream ends (the decoder updates its state after every symbol; when an
// update would read below the first bit it emits one last symbol from the
// other chain and stops). Table logs above max_table_log are rejected.
// Returns the number of symbols written (at most capacity), or an error code
// (kit/error.h).
std::size_t fse_decompress_unknown_count(std::uint8_t* dst, std::size_t capacity,
                                         const std::uint8_t* src, std::size_t size,
                                         unsigned max_table_log);

// Largest table log of an FSE-compressed Huffman tree description.
constexpr unsigned fse_weights_table_log = 6;
// Largest Huffman weight (a code length of 1 in a table of log 12).
constexpr unsigned huffman_max_weight = 12;

} // namespace torva
