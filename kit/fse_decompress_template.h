// kit/fse_decompress_template.h: the FSE decoding loop for a known symbol
// count, compiled once per instruction set into the sources that include
// it: the plain build (fse_decompress.cpp, FSE_decompress) and the BMI2
// build (x86/fse_decompress_bmi2.cpp, fse_decompress_bmi2). Everything
// defined here has internal linkage, so the linker never swaps one build's
// copy for the other's. Not part of the kit's public face; nothing outside
// kit/ includes this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/byte_order.h"
#include "kit/bitstream.h"
#include "kit/error.h"
#include "kit/fse_format.h"
#include "kit/fse_internal.h"

namespace torva {

namespace {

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
// longer move back and its bits run out: the loop stops before a read could
// leave it, and the checked loop after it finishes, reporting a stream that
// runs out.
std::size_t fse_decode_known_count(std::uint8_t* dst, std::size_t n, const FseDecodeTable& table,
                                   const std::uint8_t* stream, std::size_t len) {
    const FseDecodeEntry* const entry = table.entry;
    const unsigned t = table.t;
    // The last symbol of the chain that is not the last to finish is followed
    // by an update that an encoder makes read at least one bit, so a stream
    // ends in symbols n - 2 and n - 1: at least two.
    if (n < 2)
        return kit_error_corrupt;
    BitReader r;
    std::uint8_t padding[8];
    if (!open_bit_reader(r, padding, stream, len) || bits_left(r) < 2 * static_cast<int>(t))
        return kit_error_corrupt;
    // States are kept doubled (see FseDecodeEntry).
    std::size_t a = 2 * read_bits(r, t);
    std::size_t b = 2 * read_bits(r, t);

    // Every symbol but the last two is followed by a state update.
    const std::size_t updates = n - 2;
    std::size_t i = 0;
    {
        const std::uint8_t* const start = r.start;
        const std::uint8_t* ptr = r.start + r.pos;
        std::uint64_t container = r.bits;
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
        r.pos = static_cast<std::size_t>(ptr - start);
        r.bits = container;
        r.consumed = static_cast<unsigned>(consumed);
    }

    // The rest one symbol at a time, checking every read.
    std::size_t state[2] = {a, b};
    for (; i < n; ++i) {
        std::size_t& s = state[i & 1];
        const FseDecodeEntry e = entry[s];
        dst[i] = fse_entry_symbol(e);
        if (i < updates) {
            reload_bits(r);
            if (fse_entry_bits(e) > bits_left(r))
                return kit_error_corrupt;
            s = fse_entry_doubled_base(e) + 2 * read_bits(r, fse_entry_bits(e));
        }
    }
    // End rule: every bit is used, and the state that gave symbol n - 2
    // would read at least one more bit. An encoder starts that chain in a
    // cell that reads at least one bit, which is how a reader that does not
    // know n finds the end; a stream whose last update would read nothing
    // cannot come from an encoder.
    reload_bits(r);
    if (bits_left(r) != 0 || fse_entry_bits(entry[state[n & 1]]) == 0)
        return kit_error_corrupt;
    return n;
}

} // namespace

} // namespace torva
