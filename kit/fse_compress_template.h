// kit/fse_compress_template.h: the FSE compressor, compiled once per
// instruction set into the sources that include it: the plain build
// (fse_compress.cpp: FSE_compress and the Huffman-weight variant) and the
// BMI2 build (x86/fse_compress_bmi2.cpp). Everything defined here has
// internal linkage, so the linker never swaps one build's copy for the
// other's. The including source passes the processor level whose byte
// counts the compressor uses (kit/histogram.h). Not part of the kit's public
// face; nothing outside kit/ includes this.
//
// Outline: count the bytes, pick the table log, turn the counts into
// normalized counts that add up to the table size, write them as the section
// header, build the encoding table, then run the two state chains from the
// last symbol to the first, writing the bitstream from its bottom up.
//
// Every choice below (table log, rounding of the counts, start states, the
// order of the chains, when to give up) is made as the public FSE library
// makes it, so the sections are byte for byte the ones that library writes;
// a decoder needs none of these choices to read them.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__BMI2__)
#include <immintrin.h>
#endif

#include "common/byte_order.h"
#include "common/cpu_features.h"
#include "kit/bitstream.h"
#include "kit/error.h"
#include "kit/fse_format.h"
#include "kit/fse_internal.h"
#include "kit/histogram.h"
#include "kit/table_log.h"

namespace torva {

// Largest table the compressor builds (the table log rule never picks more).
constexpr unsigned max_encode_table_size = 1u << fse_plane_table_log;

namespace {

// Encoding table. The state of a chain is a cell u of the table, and
// encoding works on V = 2^t + u (2^t <= V < 2^(t+1)).
//
// Encoding symbol s (count c, c = 1 for -1) from state V writes the low b
// bits of V and moves to the j-th cell of s (in increasing cell order), where
// with k = t - highbit(c - 1) (k = t for c = 1):
//   b = k if V >= c * 2^k, else k - 1;   j = (V >> b) - c.
// Both depend only on V >> (k - 1), that is on q = u >> (k - 1), which takes
// r = 2^(t - k + 1) values: every symbol gets a row of r entries indexed by
// q, 2c entries at most, so the rows take at most 2^(t+1) entries in all.
// (The low b bits of V are those of u, as b <= t.)
//
// A row entry is two 16-bit words a fixed distance apart: the next state,
// and the code of b (code_of_bits below), from which state_bits takes the
// low b bits of u.
constexpr unsigned rows_size = 2 * max_encode_table_size;

struct EncodeTable {
    std::uint16_t word[2 * rows_size];           // next states, then codes
    const std::uint16_t* row[fse_alphabet_size]; // the symbol's row among the next states
    std::uint8_t shift[fse_alphabet_size];       // k - 1
    std::uint16_t start[fse_alphabet_size];      // the symbol's lowest cell
    // 2^i for i = 0 .. 63, for the bit writing of the unchecked loop
    // (filled only where it multiplies, see shift_by_register): kept beside
    // the rows, so that the loop reaches it without a register of its own.
    std::uint64_t power[64];
};

} // namespace

// 2^i for i = 0 .. 63.
static constexpr auto powers_of_two = [] {
    std::array<std::uint64_t, 64> p{};
    for (unsigned i = 0; i < 64; ++i)
        p[i] = std::uint64_t{1} << i;
    return p;
}();

// Shifts by a count in any register (BMI2) are one plain instruction; without
// BMI2 the count must sit in CL and the shift costs several, so the encoding
// loops multiply by a power of two from a table instead.
constexpr bool shift_by_register =
#if defined(__BMI2__)
    true;
#else
    false;
#endif

// value << count for the encoding loops, as a product with power[count]
// (2^count) where shifts by a register are slow: the shift units are then
// busy with the state arithmetic.
static inline std::uint64_t bits_at(std::uint64_t value, unsigned count,
                                    const std::uint64_t* power) {
    if constexpr (shift_by_register)
        return value << count;
    else
        return value * power[count];
}

// The code word of a row entry that writes b bits: b << 12 | (2^b - 1),
// whose AND with the state is its low b bits; in the BMI2 build b alone, as
// one instruction (BZHI) clears the state's bits from b up, which saves the
// loops a shift and a copy per symbol.
static inline std::uint16_t code_of_bits(unsigned b) {
    if constexpr (shift_by_register)
        return static_cast<std::uint16_t>(b);
    else
        return static_cast<std::uint16_t>(b << 12 | low_bits(b));
}

// The bits a state writes with a row entry's code, and their number.
static inline std::uint64_t state_bits(std::uint32_t state, std::uint32_t code) {
#if defined(__BMI2__)
    if constexpr (shift_by_register)
        return _bzhi_u64(state, code);
#endif
    return state & code;
}
static inline unsigned bit_count_of(std::uint32_t code) {
    if constexpr (shift_by_register)
        return code;
    else
        return code >> 12;
}

// put_bits for the encoding loops.
static inline void put_state_bits(BitWriter& w, std::uint64_t value, unsigned nb) {
    w.bits |= bits_at(value, w.count, powers_of_two.data());
    w.count += nb;
}

// The fast flush (one 8-byte store, the position stopping at the window's
// end) or the exact one (nothing stored past the window, the position
// counting on).
template <bool exact> static inline void flush_stream_bits(BitWriter& w) {
    if constexpr (exact)
        flush_bits_exact(w);
    else
        flush_bits_fast(w);
}

// Pads the last byte with zeros and flushes it; returns the size in bytes.
template <bool exact> static std::size_t close_stream_bits(BitWriter& w) {
    pad_bits(w);
    flush_stream_bits<exact>(w);
    return w.pos;
}

// Byte counts of the plane with the byte counts of `level`
// (kit/histogram.h). The first `head` bytes are already counted in
// head_count (none when head is 0).
static ByteCountExtent count_plane(CpuLevel level, std::uint32_t* count, const std::uint8_t* src,
                                   std::size_t n, const std::uint32_t* head_count,
                                   std::size_t head) {
    if (head > 0)
        std::copy(head_count, head_count + fse_alphabet_size, count);
    else
        std::fill(count, count + fse_alphabet_size, 0);
    add_byte_counts(level, src + head, n - head, count);
    return byte_count_extent(count);
}

// The table log rule (kit/table_log.h) with FSE's margin of 2: a table of at
// most 2^(highest_bit(n - 1) - 2) cells.
static unsigned fse_table_log(std::size_t n, unsigned m, unsigned max_log) {
    return choose_table_log(n, m, max_log, 2);
}

// Slower rounding, used when the proportional one leaves too much to give
// to the commonest symbol: counts at or below n/2^t become -1, counts up to
// 1.5 n/2^t become 1, and the other symbols share the rest in proportion.
// Returns false if some symbol would get no cell.
static bool normalize_evenly(std::int16_t* norm, const std::uint32_t* count, std::size_t n,
                             unsigned m, unsigned t) {
    constexpr std::int16_t unassigned = -2;
    const std::uint64_t low_threshold = n >> t;
    std::uint64_t low_one = (static_cast<std::uint64_t>(n) * 3) >> (t + 1);
    unsigned distributed = 0;
    std::uint64_t rest = n;
    for (unsigned s = 0; s <= m; ++s) {
        const std::uint64_t c = count[s];
        if (c == 0) {
            norm[s] = 0;
        } else if (c <= low_threshold) {
            norm[s] = -1;
            ++distributed;
            rest -= c;
        } else if (c <= low_one) {
            norm[s] = 1;
            ++distributed;
            rest -= c;
        } else {
            norm[s] = unassigned;
        }
    }
    std::uint64_t to_distribute = (std::uint64_t{1} << t) - distributed;
    if (to_distribute == 0)
        return true;

    if (rest / to_distribute > low_one) {
        low_one = (rest * 3) / (to_distribute * 2);
        for (unsigned s = 0; s <= m; ++s) {
            if (norm[s] == unassigned && count[s] <= low_one) {
                norm[s] = 1;
                ++distributed;
                rest -= count[s];
            }
        }
        to_distribute = (std::uint64_t{1} << t) - distributed;
    }

    if (distributed == m + 1) {
        // Everything is assigned: the commonest symbol (the first one) takes the rest.
        unsigned commonest = 0;
        for (unsigned s = 1; s <= m; ++s)
            if (count[s] > count[commonest])
                commonest = s;
        norm[commonest] =
            static_cast<std::int16_t>(static_cast<std::uint64_t>(norm[commonest]) + to_distribute);
        return true;
    }

    if (rest == 0) {
        // Only possible when nothing is unassigned: hand out the cells one by
        // one, round robin over the symbols of positive count.
        bool any_positive = false;
        for (unsigned s = 0; s <= m; ++s)
            any_positive = any_positive || norm[s] > 0;
        if (!any_positive)
            return false;
        for (unsigned s = 0; to_distribute > 0; s = s == m ? 0 : s + 1) {
            if (norm[s] > 0) {
                ++norm[s];
                --to_distribute;
            }
        }
        return true;
    }

    // Share to_distribute among the unassigned symbols by cumulative
    // rounding in 62 - t bits of fraction.
    const unsigned v_log = 62 - t;
    const std::uint64_t mid = (std::uint64_t{1} << (v_log - 1)) - 1;
    const std::uint64_t r_step = ((to_distribute << v_log) + mid) / rest;
    std::uint64_t total = mid;
    for (unsigned s = 0; s <= m; ++s) {
        if (norm[s] != unassigned)
            continue;
        const std::uint64_t end = total + count[s] * r_step;
        const std::uint64_t share = (end >> v_log) - (total >> v_log);
        if (share < 1)
            return false;
        norm[s] = static_cast<std::int16_t>(share);
        total = end;
    }
    return true;
}

// Turns counts (adding up to n) into normalized counts adding up to 2^t.
// Each symbol gets its share rounded down, nudged up when the remainder is
// large for small shares; counts at or below n/2^t become -1 (one cell,
// placed apart). What is left over or missing goes to the symbol with the
// largest share, unless that would take half of it, in which case the
// even-handed rounding above is used instead. Returns false if no valid
// table comes out (the plane is then stored raw).
static bool normalize_counts(std::int16_t* norm, const std::uint32_t* count, std::size_t n,
                             unsigned m, unsigned t) {
    // Thresholds on the remainder, in units of 2^-20 of a cell, above which a
    // share below 8 is rounded up.
    static constexpr std::uint32_t round_up_remainder[8] = {0,      473195, 504333, 520860,
                                                            550000, 700000, 750000, 830000};
    const unsigned scale = 62 - t;
    const std::uint64_t step = (std::uint64_t{1} << 62) / n;
    const std::uint64_t v_step = std::uint64_t{1} << (scale - 20);
    const std::uint64_t low_threshold = n >> t;
    std::int64_t still = std::int64_t{1} << t;
    unsigned largest = 0;
    std::int16_t largest_share = 0;

    // Written without branches on the count: wide alphabets mix the three
    // cases (absent, -1, share) unpredictably.
    for (unsigned s = 0; s <= m; ++s) {
        const std::uint64_t c = count[s];
        const std::uint64_t scaled = c * step;
        std::uint64_t share = scaled >> scale;
        const std::uint64_t remainder = scaled - (share << scale);
        share += (share < 8) & (remainder > v_step * round_up_remainder[share & 7]);
        const bool low = c <= low_threshold;
        const auto value = static_cast<std::int16_t>(c == 0 ? 0
                                                     : low  ? -1
                                                            : static_cast<std::int64_t>(share));
        norm[s] = value;
        still -= low ? (c != 0) : static_cast<std::int64_t>(share);
        if (value > largest_share) {
            largest_share = value;
            largest = s;
        }
    }
    if (largest_share == 0)
        return false;
    // Here every present symbol has a share of at least 1 (or -1).
    if (-still < (norm[largest] >> 1)) {
        norm[largest] = static_cast<std::int16_t>(norm[largest] + still);
        return true;
    }
    if (!normalize_evenly(norm, count, n, m, t))
        return false;

    // The table must come out whole: every present symbol has a cell and
    // the cells add up to 2^t.
    std::int64_t cells = 0;
    for (unsigned s = 0; s <= m; ++s) {
        if ((norm[s] == 0) != (count[s] == 0) || norm[s] < -1)
            return false;
        cells += std::abs(norm[s]);
    }
    return cells == (std::int64_t{1} << t);
}

// Longest header: 4 bits, at most 13 bits for each of 256 symbols, and the
// zero runs (at most 2/3 bit per absent symbol plus 2 bits per run).
constexpr std::size_t max_header_bytes = 470;

// Writes the normalized-count header into out[0 .. capacity) and returns its
// size, which may exceed capacity (the bytes past it are not written).
static std::size_t write_header(std::uint8_t* out, std::size_t capacity, const std::int16_t* norm,
                                unsigned m, unsigned t) {
    // Written into a local buffer with fast flushes, then copied.
    std::uint8_t buffer[max_header_bytes + 16];
    BitWriter w = start_bit_writer(buffer, max_header_bytes + 8);
    put_bits(w, t - fse_min_table_log, fse_table_log_field_bits);

    const int size = 1 << t;
    int remaining = size + 1;
    int threshold = size;
    unsigned nb = t + 1;
    unsigned s = 0;
    bool previous_zero = false;
    // The counts add up, so the loop ends at symbol m with remaining = 1.
    while (remaining > 1 && s <= m) {
        if (previous_zero) {
            unsigned run = 0;
            while (norm[s] == 0) {
                ++s;
                ++run;
            }
            for (; run >= 24; run -= 24) {
                put_bits(w, 0xffff, 16);
                flush_bits_fast(w);
            }
            for (; run >= 3; run -= 3)
                put_bits(w, 3, fse_zero_run_code_bits);
            put_bits(w, run, fse_zero_run_code_bits);
            flush_bits_fast(w);
        }
        const int c = norm[s++];
        const int max = 2 * threshold - 1 - remaining;
        remaining -= c < 0 ? -c : c;
        int value = c + 1;
        if (value >= threshold)
            value += max;
        put_bits(w, static_cast<std::uint32_t>(value), value < max ? nb - 1 : nb);
        flush_bits_fast(w);
        previous_zero = c == 0;
        // The largest power of two not above remaining, and one bit more.
        threshold = 1 << highest_bit(static_cast<unsigned>(remaining));
        nb = highest_bit(static_cast<unsigned>(remaining)) + 1;
    }
    const std::size_t written = close_stream_bits<false>(w);
    assert(written <= max_header_bytes);
    if (capacity > 0) // out may be null then
        std::memcpy(out, buffer, std::min(written, capacity));
    return written;
}

// Lists the cells of each symbol in increasing order: list[next[cell[u]]++]
// = u for u = 0, 1, ..., size - 1, next[s] starting where the cells of s
// start in the list.
static void list_cells(std::uint16_t* list, std::uint16_t* next, const std::uint8_t* cell,
                       unsigned size) {
    fse_number_cells(cell, next, size, [list](unsigned u, unsigned, unsigned x) {
        list[x] = static_cast<std::uint16_t>(u);
    });
}

static void build_encode_table(EncodeTable* table, const std::int16_t* norm, unsigned m,
                               unsigned t) {
    assert(t <= fse_plane_table_log);
    if constexpr (!shift_by_register)
        std::memcpy(table->power, powers_of_two.data(), sizeof table->power);
    const unsigned size = 1u << t;
    std::uint8_t cell[max_encode_table_size];
    fse_spread_symbols(cell, norm, m, t);

    // The cells of each symbol in increasing order, symbol after symbol.
    std::uint16_t first[fse_alphabet_size];
    std::uint16_t next[fse_alphabet_size];
    unsigned total = 0;
    for (unsigned s = 0; s <= m; ++s) {
        first[s] = next[s] = static_cast<std::uint16_t>(total);
        total += norm[s] == -1 ? 1 : static_cast<unsigned>(norm[s]);
    }
    std::uint16_t cells_of[max_encode_table_size];
    list_cells(cells_of, next, cell, size);

    unsigned offset = 0;
    for (unsigned s = 0; s <= m; ++s) {
        const int count = norm[s];
        const std::uint16_t* cells = cells_of + first[s];
        table->start[s] = cells[0];
        if (count <= 2) {
            // Rows of 2, written without branches, as wide alphabets have
            // many: count -1 or 1 takes cell 0 twice with t bits, count 2
            // its cells 0 and 1 with t - 1 bits. An absent symbol writes the
            // same way but does not advance the offset, so the next row
            // overwrites it.
            const unsigned c = count == 2 ? 2 : 1;
            std::uint16_t* state = table->word + offset;
            table->row[s] = state;
            table->shift[s] = static_cast<std::uint8_t>(t - 1);
            const std::uint16_t code = code_of_bits(t + 1 - c);
            state[0] = cells[0];
            state[1] = cells[c - 1];
            state[rows_size] = code;
            state[1 + rows_size] = code;
            offset += count != 0 ? 2 : 0;
            continue;
        }
        const auto c = static_cast<unsigned>(count);
        const unsigned k = t - highest_bit(c - 1);
        const unsigned r = 1u << (t - k + 1); // entries of the row
        std::uint16_t* state = table->word + offset;
        std::uint16_t* code = state + rows_size;
        table->row[s] = state;
        table->shift[s] = static_cast<std::uint8_t>(k - 1);
        // Entry q - r for V >> (k - 1) = q, r <= q < 2r. Below q = 2c: k - 1
        // bits and cell q - c; from 2c on: k bits and cell q/2 - c.
        const std::uint16_t fewer = code_of_bits(k - 1);
        const std::uint16_t more = code_of_bits(k);
        const unsigned split = std::min(2 * c, 2 * r);
        for (unsigned q = r; q < split; ++q) {
            state[q - r] = cells[q - c];
            code[q - r] = fewer;
        }
        for (unsigned q = split; q < 2 * r; q += 2) {
            state[q - r] = state[q - r + 1] = cells[(q >> 1) - c];
            code[q - r] = code[q - r + 1] = more;
        }
        offset += r;
    }
}

// One symbol of one chain: write the low bits of the state, move on.
static inline void encode_symbol(BitWriter& w, std::uint32_t& state, const EncodeTable& table,
                                 std::uint8_t symbol) {
    const std::uint16_t* row = table.row[symbol];
    const std::uint32_t q = state >> table.shift[symbol];
    const std::uint32_t code = row[q + rows_size];
    put_state_bits(w, state_bits(state, code), bit_count_of(code));
    state = row[q];
}

// Encodes src[left - 1] down to src[0] (left a multiple of 4; src[left - 1]
// has an odd index, so the chains go B, A, B, A) and stores the whole bytes
// at *op onward, with no bound checks: the caller has made sure of room for
// left * 11 bits plus 8 bytes. Everything lives in locals so that all of it
// stays in registers (with the writer's position and bound checks too, gcc
// spilled chain B's state to the stack, which put a store and a reload on
// its chain): the state chains are then a shift and a load per symbol. The
// bits are those of a BitWriter, flushed as flush_bits_fast does.
static inline void encode_run_unchecked(std::uint64_t* bits_io, unsigned* count_io,
                                        std::uint8_t** op_io, std::uint32_t* a_io,
                                        std::uint32_t* b_io, const std::uint8_t* src,
                                        std::size_t left, const EncodeTable& table) {
    std::uint64_t bits = *bits_io;
    unsigned count = *count_io;
    std::uint8_t* op = *op_io;
    std::uint32_t a = *a_io;
    std::uint32_t b = *b_io;
    const std::uint8_t* p = src + left;
    // One symbol: the low bits of the state go to the writer, the state moves on.
    const auto step = [&table, &bits, &count ](std::uint32_t & state, unsigned symbol)
        __attribute__((always_inline)) {
        const std::uint16_t* row = table.row[symbol];
        const std::uint32_t q = state >> table.shift[symbol];
        const std::uint32_t code = row[q + rows_size];
        bits |= bits_at(state_bits(state, code), count, table.power);
        count += bit_count_of(code);
        state = row[q];
    };
    while (p != src) {
        p -= 4;
        step(b, p[3]);
        step(a, p[2]);
        step(b, p[1]);
        step(a, p[0]);
        store_le64(op, bits);
        op += count >> 3;
        bits >>= count & ~7u;
        count &= 7;
    }
    *bits_io = bits;
    *count_io = count;
    *op_io = op;
    *a_io = a;
    *b_io = b;
}

// One plane's two state chains while its bitstream is written: the writer,
// the states of chains A and B, and the number of symbols still to encode
// (src[left - 1] down to src[0]).
namespace {
struct Chains {
    BitWriter w;
    std::uint32_t a;
    std::uint32_t b;
    std::size_t left;
};
} // namespace

// Starts the bitstream of src[0 .. n) (n >= 3) at out: the chain of index
// n - 1 starts in the lowest cell of s[n-1], the other in the lowest cell
// of s[n-2]; then the symbols below are encoded, each by the chain of its
// parity (A even, B odd), until their number is a multiple of 4.
template <bool exact>
__attribute__((always_inline)) static inline Chains
start_chains(std::uint8_t* out, std::size_t limit, const std::uint8_t* src, std::size_t n,
             const EncodeTable& table) {
    assert(n >= 3);
    Chains c{start_bit_writer(out, limit), 0, 0, n - 2};
    std::uint32_t state[2];
    state[(n - 1) & 1] = table.start[src[n - 1]];
    state[(n - 2) & 1] = table.start[src[n - 2]];
    c.a = state[0];
    c.b = state[1];
    for (; (c.left & 3) != 0; --c.left) {
        const std::size_t i = c.left - 1;
        encode_symbol(c.w, (i & 1) ? c.b : c.a, table, src[i]);
    }
    flush_stream_bits<exact>(c.w);
    return c;
}

// Blocks of the unchecked loop: 256 symbols, at most 352 bytes and the
// 8-byte store of the last flush. Four symbols of at most 11 bits fit beside
// the 7 bits a flush may leave.
constexpr std::size_t unchecked_block = 256;
constexpr std::size_t unchecked_block_bytes = unchecked_block * fse_plane_table_log / 8 + 1;

// True while the fast writer of c has room for a whole unchecked block.
static inline bool block_fits(const Chains& c) {
    return c.left >= unchecked_block && c.w.pos + unchecked_block_bytes <= c.w.limit;
}

// The fast writer's unchecked blocks while they fit (left stays a multiple
// of 4, so each block starts with chain B).
__attribute__((always_inline)) static inline void run_blocks(Chains& c, const std::uint8_t* src,
                                                             const EncodeTable& table) {
    while (block_fits(c)) {
        std::uint8_t* op = c.w.out + c.w.pos;
        encode_run_unchecked(&c.w.bits, &c.w.count, &op, &c.a, &c.b, src + c.left - unchecked_block,
                             unchecked_block, table);
        c.w.pos = static_cast<std::size_t>(op - c.w.out);
        c.left -= unchecked_block;
    }
}

// Encodes the symbols left four at a time with the writer's checks, then
// closes the stream with A's and B's final states, B first, so that the
// decoder reads A first, and the end mark; returns the stream's size.
template <bool exact>
__attribute__((always_inline)) static inline std::size_t
finish_chains(Chains& c, const std::uint8_t* src, const EncodeTable& table, unsigned t) {
    for (; c.left > 0; c.left -= 4) {
        encode_symbol(c.w, c.b, table, src[c.left - 1]);
        encode_symbol(c.w, c.a, table, src[c.left - 2]);
        encode_symbol(c.w, c.b, table, src[c.left - 3]);
        encode_symbol(c.w, c.a, table, src[c.left - 4]);
        flush_stream_bits<exact>(c.w);
    }
    put_bits(c.w, c.b & low_bits(t), t);
    put_bits(c.w, c.a & low_bits(t), t);
    put_bits(c.w, 1, 1); // end mark
    return close_stream_bits<exact>(c.w);
}

// Writes the bitstream of src[0 .. n) (n >= 3) at out and returns its size.
// exact: bytes at or past `limit` are not stored and the size is exact.
// fast: out + limit + 8 must be writable; a size of `limit` or more means the
// stream does not fit below `limit`.
template <bool exact>
__attribute__((always_inline)) static inline std::size_t
encode_chains(std::uint8_t* out, std::size_t limit, const std::uint8_t* src, std::size_t n,
              const EncodeTable& table, unsigned t) {
    assert(t <= fse_plane_table_log);
    Chains c = start_chains<exact>(out, limit, src, n, table);
    if constexpr (!exact)
        run_blocks(c, src, table);
    return finish_chains<exact>(c, src, table, t);
}

// One unchecked block of each of two planes in one loop: the planes' four
// state chains are independent, so the processor may follow all four at
// once. Each plane's bits are flushed after each of its groups of four
// symbols as in encode_run_unchecked, so each writes exactly its own loop's
// bytes. The tables lie side by side (tables[0], tables[1]) in the caller's
// frame, reached from the stack pointer.
static inline void encode_runs_unchecked_two(Chains* c, const std::uint8_t* const* src,
                                             const EncodeTable* tables) {
    std::uint64_t bits0 = c[0].w.bits;
    std::uint64_t bits1 = c[1].w.bits;
    unsigned count0 = c[0].w.count;
    unsigned count1 = c[1].w.count;
    std::uint32_t a0 = c[0].a;
    std::uint32_t b0 = c[0].b;
    std::uint32_t a1 = c[1].a;
    std::uint32_t b1 = c[1].b;
    // The two blocks' symbols side by side in a local copy, which the loop
    // reaches from the stack pointer: two registers fewer, which keeps the
    // states out of memory.
    const std::uint8_t* p0 = src[0] + c[0].left - unchecked_block;
    const std::uint8_t* p1 = src[1] + c[1].left - unchecked_block;
    std::uint8_t sym[2 * unchecked_block];
    for (std::size_t j = 0; j < unchecked_block; ++j) {
        sym[2 * j] = p0[j];
        sym[2 * j + 1] = p1[j];
    }
    const auto step = [tables](const unsigned which, std::uint64_t& bits, unsigned& count,
                               std::uint32_t& state, unsigned symbol)
        __attribute__((always_inline)) {
        const EncodeTable& table = tables[which];
        const std::uint16_t* row = table.row[symbol];
        const std::uint32_t q = state >> table.shift[symbol];
        const std::uint32_t code = row[q + rows_size];
        bits |= bits_at(state_bits(state, code), count, table.power);
        count += bit_count_of(code);
        state = row[q];
    };
    // The writers' positions stay in memory (the byte stores make the
    // compiler read them again each time): a load and a store per four
    // symbols, off the state chains, where registers for them would push
    // the states out.
    const auto flush =
        [](BitWriter & w, std::uint64_t & bits, unsigned& count) __attribute__((always_inline)) {
        store_le64(w.out + w.pos, bits);
        w.pos += count >> 3;
        bits >>= count & ~7u;
        count &= 7;
    };
    for (std::size_t i = unchecked_block; i != 0;) {
        i -= 4;
        const std::uint8_t* q = sym + 2 * i;
        step(0, bits0, count0, b0, q[6]);
        step(0, bits0, count0, a0, q[4]);
        step(0, bits0, count0, b0, q[2]);
        step(0, bits0, count0, a0, q[0]);
        flush(c[0].w, bits0, count0);
        step(1, bits1, count1, b1, q[7]);
        step(1, bits1, count1, a1, q[5]);
        step(1, bits1, count1, b1, q[3]);
        step(1, bits1, count1, a1, q[1]);
        flush(c[1].w, bits1, count1);
    }
    c[0].w.bits = bits0;
    c[1].w.bits = bits1;
    c[0].w.count = count0;
    c[1].w.count = count1;
    c[0].a = a0;
    c[0].b = b0;
    c[1].a = a1;
    c[1].b = b1;
    c[0].left -= unchecked_block;
    c[1].left -= unchecked_block;
}

// A plane's work up to its encoding loop (the tests of prepare_counted, its
// header written and its table built), or its result already.
namespace {
struct PreparedPlane {
    bool ready;         // the bitstream is still to be written
    std::size_t result; // the result when not ready
    unsigned t;         // table log
    std::size_t header; // header bytes (written)
};
} // namespace

// The section of n symbols (n >= 3) with counts already taken, up to the
// encoding loop (encode_prepared); fills *table when ready.
//   plane rules: a section of n - 1 bytes or more is not worth it: 0. A
//     section that would fit that test but not capacity is an error.
//   otherwise (weights): a section that does not fit in capacity gives 0.
static PreparedPlane prepare_counted(std::uint8_t* dst, std::size_t capacity,
                                     const std::uint8_t* src, std::size_t n,
                                     const std::uint32_t* count, unsigned m, unsigned max_log,
                                     bool plane_rules, EncodeTable* table) {
    const unsigned t = fse_table_log(n, m, max_log);
    std::int16_t norm[fse_alphabet_size];
    if (!normalize_counts(norm, count, n, m, t))
        return {false, 0, t, 0};
    const std::size_t header = write_header(dst, capacity, norm, m, t);
    // The stream takes at least one byte.
    if (plane_rules ? header + 1 >= n - 1 : header >= capacity)
        return {false, 0, t, header};
    // A plane that cannot come out below n - 1 bytes is known before it is
    // encoded: every symbol costs at least k - 1 bits (t for a single cell),
    // the last two cost nothing, the two final states and the end mark
    // 2t + 1. Noise-like planes stop here.
    if (plane_rules) {
        std::uint8_t least[fse_alphabet_size];
        std::uint64_t bits = 2 * t + 1;
        for (unsigned s = 0; s <= m; ++s) {
            const int c = norm[s];
            least[s] = static_cast<std::uint8_t>(
                c <= 1 ? t : t - highest_bit(static_cast<std::uint64_t>(c - 1)) - 1);
            bits += static_cast<std::uint64_t>(count[s]) * least[s];
        }
        bits -= least[src[n - 1]] + least[src[n - 2]];
        if (header + (bits + 7) / 8 >= n - 1)
            return {false, 0, t, header};
    }
    build_encode_table(table, norm, m, t);
    return {true, 0, t, header};
}

// The longest stream of a plane section worth keeping: n - 2 - header.
static std::size_t stream_room(std::size_t n, std::size_t header) { return n - 2 - header; }

// True when a plane section is written by the fast writer: it stops at room
// + 1 and stores 8 bytes beyond that.
static bool fast_writer_fits(std::size_t capacity, std::size_t n) { return capacity >= n + 7; }

// The result of a plane section whose stream the fast writer wrote.
static std::size_t fast_plane_result(std::size_t n, std::size_t header, std::size_t stream) {
    return stream <= stream_room(n, header) ? header + stream : 0;
}

// Writes the bitstream of a prepared plane and returns the section's result
// (the rules of prepare_counted).
// Inlined where the table is a local, so that the loops reach it from the
// stack pointer and keep a register for the writer's bits (gcc spilled them
// otherwise).
__attribute__((always_inline)) static inline std::size_t
encode_prepared(std::uint8_t* dst, std::size_t capacity, const std::uint8_t* src, std::size_t n,
                const PreparedPlane& p, const EncodeTable& table, bool plane_rules) {
    const std::size_t header = p.header;
    if (!plane_rules) {
        const std::size_t stream =
            encode_chains<true>(dst + header, capacity - header, src, n, table, p.t);
        return header + stream <= capacity ? header + stream : 0;
    }
    const std::size_t room = stream_room(n, header);
    if (fast_writer_fits(capacity, n)) {
        const std::size_t stream = encode_chains<false>(dst + header, room + 1, src, n, table, p.t);
        return fast_plane_result(n, header, stream);
    }
    const std::size_t window = capacity > header ? capacity - header : 0;
    const std::size_t stream =
        encode_chains<true>(dst + std::min(header, capacity), window, src, n, table, p.t);
    if (stream > room)
        return 0;
    return header + stream <= capacity ? header + stream : kit_error_capacity;
}

// FSE_compress of a plane up to its encoding loop, with the byte counts of
// `level`, for a plane whose first `head` bytes are counted in head_count
// already (a head longer than the plane is not used).
static PreparedPlane prepare_plane(CpuLevel level, const FsePlane& plane, EncodeTable* table) {
    const auto* src = static_cast<const std::uint8_t*>(plane.src);
    const std::size_t n = plane.n;
    // The counts are 32-bit.
    if (n <= 1 || n > 0xffffffffu)
        return {false, 0, 0, 0};
    const std::size_t head = plane.head > n ? 0 : plane.head;
    std::uint32_t count[fse_alphabet_size];
    const ByteCountExtent extent = count_plane(level, count, src, n, plane.head_count, head);
    const std::uint32_t largest = extent.largest_count;
    if (largest == n)
        return {false, 1, 0, 0};
    // Every byte distinct, or even the commonest too rare to pay for a table.
    if (largest == 1 || largest < (n >> 7))
        return {false, 0, 0, 0};
    return prepare_counted(static_cast<std::uint8_t*>(plane.dst), plane.capacity, src, n, count,
                           extent.largest_value, fse_plane_table_log, true, table);
}

// FSE_compress of the build that includes this header, with the byte
// counts of `level`, for a plane whose first `head` bytes (head <= n) are
// counted in head_count already.
static std::size_t fse_compress_plane(CpuLevel level, void* dst, std::size_t capacity,
                                      const void* src, std::size_t n,
                                      const std::uint32_t* head_count, std::size_t head) {
    const FsePlane plane{dst, capacity, src, n, head_count, head};
    EncodeTable table;
    const PreparedPlane p = prepare_plane(level, plane, &table);
    if (!p.ready)
        return p.result;
    return encode_prepared(static_cast<std::uint8_t*>(dst), capacity,
                           static_cast<const std::uint8_t*>(src), n, p, table, true);
}

// fse_compress_plane of two planes, their encoding loops side by side while
// both have whole blocks to encode and room for them; each plane then ends
// on its own as fse_compress_plane would.
static void fse_compress_two_planes(CpuLevel level, const FsePlane* planes, std::size_t* result) {
    EncodeTable tables[2];
    PreparedPlane p[2];
    for (unsigned i = 0; i < 2; ++i)
        p[i] = prepare_plane(level, planes[i], &tables[i]);
    const auto* src0 = static_cast<const std::uint8_t*>(planes[0].src);
    const auto* src1 = static_cast<const std::uint8_t*>(planes[1].src);
    auto* dst0 = static_cast<std::uint8_t*>(planes[0].dst);
    auto* dst1 = static_cast<std::uint8_t*>(planes[1].dst);
    const bool together = p[0].ready && p[1].ready &&
                          fast_writer_fits(planes[0].capacity, planes[0].n) &&
                          fast_writer_fits(planes[1].capacity, planes[1].n);
    if (!together) {
        for (unsigned i = 0; i < 2; ++i)
            result[i] =
                p[i].ready
                    ? encode_prepared(static_cast<std::uint8_t*>(planes[i].dst), planes[i].capacity,
                                      static_cast<const std::uint8_t*>(planes[i].src), planes[i].n,
                                      p[i], tables[i], true)
                    : p[i].result;
        return;
    }
    Chains c[2] = {
        start_chains<false>(dst0 + p[0].header, stream_room(planes[0].n, p[0].header) + 1, src0,
                            planes[0].n, tables[0]),
        start_chains<false>(dst1 + p[1].header, stream_room(planes[1].n, p[1].header) + 1, src1,
                            planes[1].n, tables[1])};
    const std::uint8_t* const src[2] = {src0, src1};
    while (block_fits(c[0]) && block_fits(c[1]))
        encode_runs_unchecked_two(c, src, tables);
    // Each plane's own loops from here (written out for each, so that its
    // chains stay in registers).
    run_blocks(c[0], src0, tables[0]);
    const std::size_t stream0 = finish_chains<false>(c[0], src0, tables[0], p[0].t);
    result[0] = fast_plane_result(planes[0].n, p[0].header, stream0);
    run_blocks(c[1], src1, tables[1]);
    const std::size_t stream1 = finish_chains<false>(c[1], src1, tables[1], p[1].t);
    result[1] = fast_plane_result(planes[1].n, p[1].header, stream1);
}

} // namespace torva
