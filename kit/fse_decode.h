// kit/fse_decode.h: the FSE decoding table, the backward bit reader and the
// decoding loop for a known symbol count.
//
// The loop is compiled into every source that includes this header: the
// plain build (fse_decompress.cpp, FSE_decompress) and the BMI2 build
// (fse_decompress_bmi2.cpp, fse_decompress_bmi2). Everything defined here
// has internal linkage, so the linker never swaps one build's copy for the
// other's. Not part of the kit's public face; nothing outside kit/ includes
// this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "kit/fse_format.h"

// Decoding table. The state yields a symbol; the next state is a base plus
// the next k bits of the stream. The table keeps every state twice, at 2u
// and 2u + 1, and the decoder keeps its states doubled: it reads k + 1 bits,
// the k it needs and one more, which only picks one of the two copies. That
// way a read of k = 0 bits needs no special case, and the fast loop saves a
// shift on its longest chain of dependent steps. One 32-bit word per entry:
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

// Reads the normalized-count header of the section src[0 .. size) and
// builds its decoding table; table logs above max_log are rejected. Returns
// the header size, or an error code (FSE_isError) for a malformed header.
std::size_t fse_read_table(FseDecodeTable* table, const std::uint8_t* src, std::size_t size,
                           unsigned max_log);

// Decodes exactly n symbols of the bitstream stream[0 .. len) into dst with
// the table; returns n or an error code.
using FseStreamDecoder = std::size_t (*)(std::uint8_t* dst, std::size_t n,
                                         const FseDecodeTable& table, const std::uint8_t* stream,
                                         std::size_t len);

// FSE_decompress with the given stream decoder: reads the header, builds the
// table, decodes, and zeroes dst on any error.
std::size_t fse_decompress_using(void* dst, std::size_t capacity, const void* src, std::size_t size,
                                 FseStreamDecoder decode_stream);

namespace {

inline std::uint8_t fse_entry_symbol(FseDecodeEntry e) { return static_cast<std::uint8_t>(e >> 8); }
inline unsigned fse_entry_shift(FseDecodeEntry e) { return e & 63; }
inline unsigned fse_entry_bits(FseDecodeEntry e) { return 63 - (e & 0xff); }
inline unsigned fse_entry_doubled_base(FseDecodeEntry e) { return e >> 16; }

// Backward bit reader. The 64-bit container holds the bytes ptr[0 .. 8) and
// `consumed` bits have been taken from its top. Streams shorter than 8 bytes
// are copied to the top of a zeroed 8-byte buffer, with `floor` zero bits
// below them. The number of bits left above bit 0 of the stream is
//   8 * (ptr - start) + 64 - consumed - floor.
struct FseBitReader {
    const std::uint8_t* start;
    const std::uint8_t* ptr;
    std::uint64_t container;
    unsigned consumed;
    unsigned floor;
};

// Starts reading a stream of len >= 1 bytes, using `padding` (8 bytes) for
// streams shorter than 8 bytes; false if its last byte is 0 (no end mark).
inline bool fse_start_reader(FseBitReader& r, std::uint8_t* padding, const std::uint8_t* stream,
                             std::size_t len) {
    const std::uint8_t last = stream[len - 1];
    if (last == 0)
        return false;
    if (len >= 8) {
        r.start = stream;
        r.ptr = stream + len - 8;
        r.floor = 0;
    } else {
        std::memset(padding, 0, 8);
        std::memcpy(padding + 8 - len, stream, len);
        r.start = r.ptr = padding;
        r.floor = static_cast<unsigned>(8 * (8 - len));
    }
    r.container = load_le64(r.ptr);
    // Skip the zero bits above the end mark, and the mark.
    r.consumed = 8 - highest_bit(last);
    return true;
}

// Negative once the reader has gone below bit 0 (into the zero padding of a
// short stream).
inline std::int64_t fse_bits_left(const FseBitReader& r) {
    return 8 * (r.ptr - r.start) + 64 - static_cast<std::int64_t>(r.consumed + r.floor);
}

// Moves the container down by the whole bytes consumed, as far as the start.
inline void fse_reload(FseBitReader& r) {
    const std::size_t back =
        std::min<std::size_t>(r.consumed >> 3, static_cast<std::size_t>(r.ptr - r.start));
    r.ptr -= back;
    r.consumed -= static_cast<unsigned>(back * 8);
    r.container = load_le64(r.ptr);
}

// Takes k <= 16 bits; the caller has checked that they lie in the container.
// The shift in two steps keeps k = 0 defined; `& 63` covers consumed = 64,
// where only k = 0 can follow.
inline std::uint32_t fse_read_bits(FseBitReader& r, unsigned k) {
    const std::uint64_t top = r.container << (r.consumed & 63);
    r.consumed += k;
    return static_cast<std::uint32_t>((top >> 1) >> (63 - k));
}

// Decodes exactly n symbols into dst. Returns n, or an error when the stream
// runs out early, is not used up exactly, or ends in a way no encoder ends
// it (see the end rule below).
//
// Fast part, two symbols (one of each chain) per pass, written out by hand
// so that it does not depend on the compiler's inlining or unrolling: the
// reader lives in locals, which stay in registers. The container for the
// next pass is loaded at the start of this one, from the position before
// this pass's reads: the load then overlaps with the two decodes instead of
// waiting for their bit counts. A container serves two passes: at most 7
// bits left over, 2 * 12 bits read in the first pass, 2 * 13 bits looked at
// in the second. Down at the first bytes of the stream the container can no
// longer move back and its bits run out: the loops stop before a read could
// leave it. Until then the reads may dip into the zero padding below a short
// stream: that leaves the count of bits left negative, which the checks
// below report.
std::size_t fse_decode_known_count(std::uint8_t* dst, std::size_t n, const FseDecodeTable& table,
                                   const std::uint8_t* stream, std::size_t len) {
    const FseDecodeEntry* const entry = table.entry;
    const unsigned t = table.t;
    // The last symbol of the chain that is not the last to finish is followed
    // by an update that an encoder makes read at least one bit, so a stream
    // ends in symbols n - 2 and n - 1: at least two.
    if (n < 2)
        return fse_error_corrupt;
    FseBitReader r;
    std::uint8_t padding[8];
    if (!fse_start_reader(r, padding, stream, len) || fse_bits_left(r) < 2 * static_cast<int>(t))
        return fse_error_corrupt;
    // States are kept doubled (see FseDecodeEntry).
    std::size_t a = 2 * fse_read_bits(r, t);
    std::size_t b = 2 * fse_read_bits(r, t);

    // Every symbol but the last two is followed by a state update.
    const std::size_t updates = n - 2;
    std::size_t i = 0;
    {
        const std::uint8_t* const start = r.start;
        const std::uint8_t* ptr = r.ptr;
        std::uint64_t container = r.container;
        std::size_t consumed = r.consumed;
        const std::size_t room = 63 - 2 * t; // two reads of k + 1 <= t + 1 bits
        for (;;) {
            if (i + 2 > updates)
                break;
            const FseDecodeEntry ea = entry[a];
            const FseDecodeEntry eb = entry[b];
            // When the container runs low, passes go on while the two reads
            // at hand (and the one bit more of the second) still fit: a plane
            // that compresses very well may have most of its symbols in the
            // last few bytes.
            if (consumed > room && consumed + fse_entry_bits(ea) + fse_entry_bits(eb) >= 64)
                break;
            const std::size_t back =
                std::min<std::size_t>(consumed >> 3, static_cast<std::size_t>(ptr - start));
            const std::uint8_t* const next_ptr = ptr - back;
            const std::uint64_t next_container = load_le64(next_ptr);
            dst[i] = fse_entry_symbol(ea);
            const std::uint64_t top_a = container << consumed;
            a = fse_entry_doubled_base(ea) + (top_a >> fse_entry_shift(ea));
            consumed += fse_entry_bits(ea);
            dst[i + 1] = fse_entry_symbol(eb);
            const std::uint64_t top_b = container << consumed;
            b = fse_entry_doubled_base(eb) + (top_b >> fse_entry_shift(eb));
            consumed += fse_entry_bits(eb);
            ptr = next_ptr;
            container = next_container;
            consumed -= back * 8;
            i += 2;
        }
        r.ptr = ptr;
        r.container = container;
        r.consumed = static_cast<unsigned>(consumed);
    }

    // The rest one symbol at a time, checking every read.
    std::size_t state[2] = {a, b};
    for (; i < n; ++i) {
        std::size_t& s = state[i & 1];
        const FseDecodeEntry e = entry[s];
        dst[i] = fse_entry_symbol(e);
        if (i < updates) {
            fse_reload(r);
            if (fse_entry_bits(e) > fse_bits_left(r))
                return fse_error_corrupt;
            s = fse_entry_doubled_base(e) + 2 * fse_read_bits(r, fse_entry_bits(e));
        }
    }
    // End rule: every bit is used, and the state that gave symbol n - 2
    // would read at least one more bit. An encoder starts that chain in a
    // cell that reads at least one bit, which is how a reader that does not
    // know n finds the end; a stream whose last update would read nothing
    // cannot come from an encoder.
    fse_reload(r);
    if (fse_bits_left(r) != 0 || fse_entry_bits(entry[state[n & 1]]) == 0)
        return fse_error_corrupt;
    return n;
}

} // namespace
