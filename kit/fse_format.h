// kit/fse_format.h: the FSE section layout, shared by the compressor and the
// decompressor.
//
// A section is a normalized-count header followed by a backward bitstream
// that runs to the end of the section.
//
// Header, as bit fields from bit 0 of byte 0 upward, padded with zero bits to
// a whole byte:
//   4 bits        table log t minus 5 (t = 5 .. 12 is accepted, 5 .. 11 is written)
//   per symbol    its normalized count c, from symbol 0 up to the largest
//                 symbol present. The counts add up to 2^t, a count of -1
//                 taking one cell like a count of 1 (placed apart). With
//                 remaining = 1 + the cells not yet given out (2^t + 1 at
//                 first), threshold = the largest power of two not above it,
//                 nb = log2(threshold) + 1 and max = 2 threshold - 1 -
//                 remaining, the value v = c + 1 is stored in nb - 1 bits if
//                 v < max, else in nb bits as v, plus max if v >= threshold.
//                 The header ends when remaining reaches 1.
//   zero runs     after a symbol of count 0, 2-bit codes tell how many more
//                 symbols are absent: 3 means three more and another code
//                 follows, 0 to 2 that many more and the end of the run
//
// Bitstream: read from its last bit down. Its last byte is never 0: the
// highest 1 bit of that byte is an end mark, and reading starts just below
// it. The first 2t bits read are the start states of chain A (symbols 0, 2,
// 4, ...) and chain B (1, 3, 5, ...); after every symbol but the last two the
// chain that produced it reads its next state. A well-formed stream is used
// up exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torva {

constexpr unsigned fse_max_symbol = 255;
constexpr unsigned fse_alphabet_size = fse_max_symbol + 1;
constexpr unsigned fse_min_table_log = 5;
// Largest table a section may declare; the compressor stays at or below 11.
constexpr unsigned fse_max_table_log = 12;
constexpr unsigned fse_plane_table_log = 11;
constexpr unsigned fse_max_table_size = 1u << fse_max_table_log;
constexpr unsigned fse_table_log_field_bits = 4;
constexpr unsigned fse_zero_run_code_bits = 2;

// Places the symbols in the 2^t cells of the table: each symbol of count -1
// takes one cell at the top (the smallest symbol at the very top), then the
// symbols of positive count, in increasing order, fill the other cells one
// after another along a walk of step 2^t/2 + 2^t/8 + 3 that skips the top
// cells. norm[0 .. m] must add up to 2^t (|-1| = 1); `cell` receives 2^t
// bytes.
void fse_spread_symbols(std::uint8_t* cell, const std::int16_t* norm, unsigned m, unsigned t);

// Walks the cells of a spread table in increasing order, numbering each
// symbol's cells as they come: visit(u, s, x) gets cell u, its symbol s and
// x = next[s] before next[s] moves on. Four cells at a time: their counters
// are all read before any is moved on, and equal symbols within the four are
// counted directly, so a symbol that fills most of the table waits on memory
// once per four cells instead of once per cell. size is a multiple of 4.
template <class Visit>
inline void fse_number_cells(const std::uint8_t* cell, std::uint16_t* next, unsigned size,
                             Visit visit) {
    for (unsigned u = 0; u < size; u += 4) {
        const unsigned s0 = cell[u], s1 = cell[u + 1], s2 = cell[u + 2], s3 = cell[u + 3];
        const unsigned n0 = next[s0], n1 = next[s1], n2 = next[s2], n3 = next[s3];
        const unsigned x0 = n0;
        const unsigned x1 = n1 + (s1 == s0);
        const unsigned x2 = n2 + (s2 == s0) + (s2 == s1);
        const unsigned x3 = n3 + (s3 == s0) + (s3 == s1) + (s3 == s2);
        // In cell order, so the last store of a symbol holds its final count.
        next[s0] = static_cast<std::uint16_t>(x0 + 1);
        next[s1] = static_cast<std::uint16_t>(x1 + 1);
        next[s2] = static_cast<std::uint16_t>(x2 + 1);
        next[s3] = static_cast<std::uint16_t>(x3 + 1);
        visit(u, s0, x0);
        visit(u + 1, s1, x1);
        visit(u + 2, s2, x2);
        visit(u + 3, s3, x3);
    }
}

} // namespace torva
