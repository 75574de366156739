// kit/huf_decompress_template.h: the Huff0 decompressor, compiled once per
// instruction set into the sources that include it: the plain build
// (huf_decompress.cpp, HUF_decompress) and the BMI2 build
// (x86/huf_decompress_bmi2.cpp, huf_decompress_bmi2). Everything defined
// here has internal linkage, so the linker never swaps one build's copy for
// the other's. Not part of the kit's public face; nothing outside kit/
// includes this.
//
// The decompressor reads the tree description, builds a lookup table and
// decodes the four streams together. Two decoders share the stream readers
// (kit/bitstream.h): one symbol per lookup (any plane), and runs of up to 8
// symbols per lookup for planes of short codes, the high bytes of most audio,
// where it is several times faster, table building included. Each section
// goes to the one its stream sizes say is cheaper (runs_pay).
//
// Safety: every read is checked against the section (the stream readers
// never load below their own first byte nor above their last), every write
// stays inside the segment being decoded, and every loop is bounded by the
// symbol count. Damage is reported as kit_error_corrupt; the plane then
// holds whatever was decoded before the damage showed.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/byte_order.h"
#include "kit/bitstream.h"
#include "kit/error.h"
#include "kit/fse_internal.h"
#include "kit/huf_internal.h"

namespace torva {

namespace {

// The lookup table: row r (table_log bits) gives the symbol whose code is a
// prefix of r, and the length of that code. Two byte arrays rather than one
// array of pairs: the decoder then loads each straight into the register
// that needs it, which is faster than unpacking a 16-bit entry.
struct DecodeTable {
    unsigned table_log;
    uint8_t symbol[(1u << huf_max_table_log) + 8]; // 8 bytes of padding for
    uint8_t length[(1u << huf_max_table_log) + 8]; // the 8-row stores
};

} // namespace

// Reads the weights into weight[0 .. *count - 1]; returns the description
// size or an error.
static size_t read_weights(const uint8_t* src, size_t size, uint8_t* weight, unsigned* count) {
    const unsigned h = src[0];
    if (h >= 128) {
        const unsigned k = h - 127;
        const size_t bytes = (k + 1) / 2;
        if (1 + bytes > size)
            return kit_error_corrupt;
        for (unsigned i = 0; i < k; i += 2) {
            weight[i] = src[1 + i / 2] >> 4;
            weight[i + 1] = src[1 + i / 2] & 15;
        }
        *count = k;
        return 1 + bytes;
    }
    if (1 + size_t{h} > size)
        return kit_error_corrupt;
    const size_t k =
        fse_decompress_unknown_count(weight, huf_max_symbol, src + 1, h, fse_weights_table_log);
    if (is_kit_error(k) || k > huf_max_symbol)
        return kit_error_corrupt;
    *count = static_cast<unsigned>(k);
    return 1 + size_t{h};
}

// Checks the weights, adds the implied one of symbol `count`, and fills the
// table: by increasing weight, then symbol, each symbol takes 2^(weight-1)
// consecutive rows.
static bool build_decode_table(uint8_t* weight, unsigned count, DecodeTable* table) {
    // Two tallies, so that runs of one weight do not wait on one counter;
    // weights are checked once at the end (anything above 15 shows in
    // `largest`; the tally has room for 15).
    static constexpr uint32_t rows_of_weight[16] = {0,   1,   2,   4,    8,    16,   32,   64,
                                                    128, 256, 512, 1024, 2048, 4096, 8192, 16384};
    uint32_t tally[2][16] = {};
    uint32_t total = 0;
    unsigned largest = 0;
    for (unsigned s = 0; s < count; ++s) {
        const unsigned w = weight[s];
        largest |= w;
        ++tally[s & 1][w & 15];
        total += rows_of_weight[w & 15];
    }
    if (largest > 15)
        return false;
    uint32_t rank[16];
    for (unsigned w = 0; w < 16; ++w) {
        rank[w] = tally[0][w] + tally[1][w];
        if (w > huf_max_code_length && rank[w] != 0)
            return false;
    }
    if (total == 0)
        return false;
    const unsigned table_log = highest_bit(total) + 1;
    if (table_log > huf_max_table_log)
        return false;
    const uint32_t rest = (1u << table_log) - total;
    if ((rest & (rest - 1)) != 0)
        return false;
    const unsigned implied = highest_bit(rest) + 1;
    weight[count] = static_cast<uint8_t>(implied);
    ++rank[implied];
    if (rank[1] < 2 || (rank[1] & 1) != 0)
        return false;

    // Symbols in row order: by weight, then by value (a counting sort; the
    // absent ones go last and are not used).
    uint32_t start[16];
    uint32_t position = 0;
    for (unsigned w = 1; w <= table_log; ++w) {
        start[w] = position;
        position += rank[w];
    }
    start[0] = position;
    const uint32_t present = position;
    uint8_t order[256];
    for (unsigned s = 0; s <= count; ++s)
        order[start[weight[s]]++] = static_cast<uint8_t>(s);

    // Filling in row order lets every symbol store 8 rows at once: rows
    // past its own are rewritten by the next symbols (or fall in the
    // table's padding).
    table->table_log = table_log;
    uint32_t row = 0;
    for (uint32_t i = 0; i < present; ++i) {
        const unsigned s = order[i];
        const unsigned w = weight[s];
        const uint32_t rows = 1u << (w - 1);
        const uint64_t symbols = s * 0x0101010101010101ull;
        const uint64_t lengths = (table_log + 1 - w) * 0x0101010101010101ull;
        uint32_t r = 0;
        do {
            store_le64(table->symbol + row + r, symbols);
            store_le64(table->length + row + r, lengths);
            r += 8;
        } while (r < rows);
        row += rows;
    }
    return true;
}

// Four streams in lock step once a window may reach below a stream's first
// byte: checked reloads, and explicit bit counts (a damaged stream may count
// past its first bit; its window then reads as zeros and the end test fails).
// A window reloaded with bytes left below it has at most 7 bits used, so it
// holds all the bits of the round; one reloaded at the first byte holds all
// the stream has left.
template <unsigned table_log, unsigned per_round>
static size_t decode_four_near_start(BitReader* r, uint8_t* out, size_t seg, size_t count,
                                     size_t done, const DecodeTable& table) {
    constexpr unsigned shift = 64 - table_log;
    for (; count - done >= per_round; done += per_round) {
        // The loops over the four streams are unrolled (also at -O2), so
        // that the windows stay in registers.
        uint64_t b[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            reload_bits(r[k]);
            b[k] = unused_bits(r[k]);
        }
        uint8_t* op = out + done;
        for (unsigned j = 0; j < per_round; ++j)
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                const uint64_t i = b[k] >> shift;
                op[j + static_cast<size_t>(k) * seg] = table.symbol[i];
                b[k] <<= table.length[i];
                r[k].consumed += table.length[i];
            }
    }
    return done;
}

// Four streams in lock step, while every window lies wholly inside its
// stream. A round decodes `per_round` symbols per stream without checks,
// then moves each window down by the whole bytes used (at most max_step).
// The window is kept left-aligned, so the next code is always in its top
// bits, with a marker bit below the loaded bytes: the marker's position tells
// how many bits are used. A round starts with at most 7 bits used and uses
// at most 56 more, so it never reaches the marker's own place and every bit
// decoded is a real stream bit. The round count is bounded up front by the
// output left and by how far each window can still move. The table log is
// fixed per instance so the index is a shift by a constant.
template <unsigned table_log>
static size_t decode_four(BitReader* r, uint8_t* out, size_t seg, size_t count,
                          const DecodeTable& table) {
    constexpr unsigned per_round = std::min(56 / table_log, 8u);
    constexpr unsigned shift = 64 - table_log;
    constexpr size_t max_step = (7 + per_round * table_log) / 8;
    const uint8_t* const symbol = table.symbol;
    const uint8_t* const length = table.length;
    size_t done = 0;
    for (;;) {
        size_t rounds = (count - done) / per_round;
        for (int k = 0; k < 4; ++k)
            rounds = std::min(rounds, r[k].pos / max_step);
        if (rounds == 0)
            break;
        const uint8_t* p0 = r[0].start + r[0].pos;
        const uint8_t* p1 = r[1].start + r[1].pos;
        const uint8_t* p2 = r[2].start + r[2].pos;
        const uint8_t* p3 = r[3].start + r[3].pos;
        uint64_t b0 = open_window(p0, r[0].consumed);
        uint64_t b1 = open_window(p1, r[1].consumed);
        uint64_t b2 = open_window(p2, r[2].consumed);
        uint64_t b3 = open_window(p3, r[3].consumed);
        uint8_t* op = out + done;
        uint8_t* const op_end = op + rounds * per_round;
        const size_t seg3 = 3 * seg;
        do {
#pragma GCC unroll 8
            for (unsigned j = 0; j < per_round; ++j) {
                const uint64_t i0 = b0 >> shift;
                const uint64_t i1 = b1 >> shift;
                const uint64_t i2 = b2 >> shift;
                const uint64_t i3 = b3 >> shift;
                op[j] = symbol[i0];
                op[j + seg] = symbol[i1];
                op[j + 2 * seg] = symbol[i2];
                op[j + seg3] = symbol[i3];
                b0 <<= length[i0];
                b1 <<= length[i1];
                b2 <<= length[i2];
                b3 <<= length[i3];
            }
            op += per_round;
            slide_window(p0, b0);
            slide_window(p1, b1);
            slide_window(p2, b2);
            slide_window(p3, b3);
        } while (op != op_end);
        // Back to the reader's form, with at most 7 bits used.
        const uint8_t* p[4] = {p0, p1, p2, p3};
        const uint64_t b[4] = {b0, b1, b2, b3};
        for (int k = 0; k < 4; ++k) {
            r[k].pos = static_cast<size_t>(p[k] - r[k].start);
            r[k].consumed = static_cast<unsigned>(std::countr_zero(b[k]));
            r[k].bits = load_le64(p[k]);
        }
        done += rounds * per_round;
    }
    return decode_four_near_start<table_log, per_round>(r, out, seg, count, done, table);
}

using FourStreamDecoder = size_t (*)(BitReader*, uint8_t*, size_t, size_t, const DecodeTable&);

template <unsigned... logs>
static constexpr FourStreamDecoder four_stream_decoders[] = {nullptr, decode_four<logs>...};

// --- several symbols per lookup ------------------------------------------

// Planes of short codes (table log up to 8, a few bits per symbol: the high
// bytes of most audio) are decoded a run at a time: an 8-bit lookup gives
// every symbol whose code lies wholly within those 8 bits, up to 8 of them.
constexpr unsigned run_bits = 8;

// Rows for every width w = 0 .. 8 (row x of width w at (1 << w) - 1 + x):
// the symbols coded in the w bits x (first symbol in the low byte), their
// number and their total length. Width 8 is the lookup table; the narrower
// ones are what is left after a first symbol.
struct RunTable {
    uint64_t symbols[(2u << run_bits) - 1];
    uint8_t count[(2u << run_bits) - 1];
    uint8_t bits[(2u << run_bits) - 1];
};

// Rows `to` = the symbol, then the rows `from` (a narrower width, so the
// two never overlap). `rows` is a power of two; from 8 rows on, the counts
// and bit totals of 8 rows are moved on in one 64-bit addition each (no
// byte carries: counts and bit totals stay at most 8). -O3 builds
// vectorise the plain loop; this keeps -O2 builds as quick (the plain loop
// made -O2 builds decode speech planes markedly slower).
static void append_rows(uint64_t* __restrict to_symbols, uint8_t* __restrict to_count,
                        uint8_t* __restrict to_bits, const uint64_t* __restrict from_symbols,
                        const uint8_t* __restrict from_count, const uint8_t* __restrict from_bits,
                        uint32_t rows, uint8_t symbol, unsigned length) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    uint32_t y = 0;
    for (; y + 8 <= rows; y += 8) {
        store_le64(to_count + y, load_le64(from_count + y) + ones);
        store_le64(to_bits + y, load_le64(from_bits + y) + length * ones);
        to_symbols[y] = symbol | from_symbols[y] << 8;
        to_symbols[y + 1] = symbol | from_symbols[y + 1] << 8;
        to_symbols[y + 2] = symbol | from_symbols[y + 2] << 8;
        to_symbols[y + 3] = symbol | from_symbols[y + 3] << 8;
        to_symbols[y + 4] = symbol | from_symbols[y + 4] << 8;
        to_symbols[y + 5] = symbol | from_symbols[y + 5] << 8;
        to_symbols[y + 6] = symbol | from_symbols[y + 6] << 8;
        to_symbols[y + 7] = symbol | from_symbols[y + 7] << 8;
    }
    for (; y < rows; ++y) {
        to_symbols[y] = symbol | from_symbols[y] << 8;
        to_count[y] = static_cast<uint8_t>(from_count[y] + 1);
        to_bits[y] = static_cast<uint8_t>(from_bits[y] + length);
    }
}

// Width w is built from the narrower ones: the rows starting with a given
// code of length L <= w form one span of 2^(w-L) rows, which is that code's
// symbol followed by the whole of width w - L. Rows whose first code is
// longer than w hold nothing.
static void build_run_table(const DecodeTable& table, RunTable* run) {
    const unsigned log = table.table_log;
    run->symbols[0] = 0;
    run->count[0] = 0;
    run->bits[0] = 0;
    for (unsigned w = 1; w <= run_bits; ++w) {
        uint64_t* symbols = run->symbols + (1u << w) - 1;
        uint8_t* count = run->count + (1u << w) - 1;
        uint8_t* bits = run->bits + (1u << w) - 1;
        for (uint32_t x = 0; x < (1u << w);) {
            const uint32_t row = w >= log ? x >> (w - log) : x << (log - w);
            const unsigned length = table.length[row];
            if (length > w) {
                symbols[x] = 0;
                count[x] = 0;
                bits[x] = 0;
                ++x;
                continue;
            }
            const unsigned rest = w - length;
            const uint32_t span = 1u << rest;
            append_rows(symbols + x, count + x, bits + x, run->symbols + span - 1,
                        run->count + span - 1, run->bits + span - 1, span, table.symbol[row],
                        length);
            x += span;
        }
    }
}

// One lookup: a run of symbols, or, when the first code is longer than the
// run table's 8 bits (rare codes of a table log above 8), that one symbol
// from the single-symbol table.
template <unsigned long_log>
static inline void decode_lookup(uint64_t& b, uint8_t*& o, const RunTable& run,
                                 const DecodeTable& table) {
    constexpr uint32_t base = (1u << run_bits) - 1;
    const uint32_t i = base + static_cast<uint32_t>(b >> (64 - run_bits));
    if (long_log > run_bits && run.count[i] == 0) {
        const uint64_t j = b >> (64 - long_log);
        *o++ = table.symbol[j];
        b <<= table.length[j];
        return;
    }
    store_le64(o, run.symbols[i]);
    o += run.count[i];
    b <<= run.bits[i];
}

// Four streams side by side, each with its own output position: a lookup
// stores 8 bytes (the run and leftovers that later runs overwrite) and moves
// on by the run's length. A round of lookups uses at most 56 bits (the
// marker-bit windows of decode_four) and writes at most 8 bytes per lookup,
// and the round count is bounded by both, so stores stay inside each
// segment. `long_log` is the table log when it exceeds 8, else 0.
template <unsigned long_log>
static void decode_four_runs(BitReader* r, uint8_t** out, uint8_t* const* out_end,
                             const RunTable& run, const DecodeTable& table) {
    constexpr unsigned per_round = 56 / std::max(run_bits, long_log);
    constexpr size_t max_step = 7;
    constexpr size_t max_write = 8 * per_round;
    for (;;) {
        size_t rounds = std::numeric_limits<size_t>::max();
        for (int k = 0; k < 4; ++k)
            rounds = std::min({rounds, r[k].pos / max_step,
                               static_cast<size_t>(out_end[k] - out[k]) / max_write});
        if (rounds == 0)
            return;
        const uint8_t* p0 = r[0].start + r[0].pos;
        const uint8_t* p1 = r[1].start + r[1].pos;
        const uint8_t* p2 = r[2].start + r[2].pos;
        const uint8_t* p3 = r[3].start + r[3].pos;
        uint64_t b0 = open_window(p0, r[0].consumed);
        uint64_t b1 = open_window(p1, r[1].consumed);
        uint64_t b2 = open_window(p2, r[2].consumed);
        uint64_t b3 = open_window(p3, r[3].consumed);
        uint8_t* o0 = out[0];
        uint8_t* o1 = out[1];
        uint8_t* o2 = out[2];
        uint8_t* o3 = out[3];
        for (size_t round = 0; round < rounds; ++round) {
#pragma GCC unroll 8
            for (unsigned j = 0; j < per_round; ++j) {
                decode_lookup<long_log>(b0, o0, run, table);
                decode_lookup<long_log>(b1, o1, run, table);
                decode_lookup<long_log>(b2, o2, run, table);
                decode_lookup<long_log>(b3, o3, run, table);
            }
            slide_window(p0, b0);
            slide_window(p1, b1);
            slide_window(p2, b2);
            slide_window(p3, b3);
        }
        const uint8_t* p[4] = {p0, p1, p2, p3};
        const uint64_t b[4] = {b0, b1, b2, b3};
        uint8_t* o[4] = {o0, o1, o2, o3};
        for (int k = 0; k < 4; ++k) {
            r[k].pos = static_cast<size_t>(p[k] - r[k].start);
            r[k].consumed = static_cast<unsigned>(std::countr_zero(b[k]));
            r[k].bits = load_le64(p[k]);
            out[k] = o[k];
        }
    }
}

using RunDecoder = void (*)(BitReader*, uint8_t**, uint8_t* const*, const RunTable&,
                            const DecodeTable&);

// Indexed by table log: no long codes up to 8.
static constexpr RunDecoder run_decoders[] = {
    nullptr,
    decode_four_runs<0>,
    decode_four_runs<0>,
    decode_four_runs<0>,
    decode_four_runs<0>,
    decode_four_runs<0>,
    decode_four_runs<0>,
    decode_four_runs<0>,
    decode_four_runs<0>,
    decode_four_runs<9>,
    decode_four_runs<10>,
    decode_four_runs<11>,
    decode_four_runs<12>,
};

// One stream with checked reloads, while 8 output bytes are left: a run at
// a time while 8 stream bits are left, a single symbol where the first code
// is longer than 8 bits. The last few symbols are left to decode_rest.
static uint8_t* decode_runs_near_start(BitReader& r, uint8_t* op, uint8_t* end, const RunTable& run,
                                       const DecodeTable& table) {
    const uint32_t base = (1u << run_bits) - 1;
    const unsigned shift = 64 - table.table_log;
    while (end - op >= 8) {
        reload_bits(r);
        if (r.consumed > 64 - run_bits)
            break;
        const uint64_t window = r.bits << r.consumed;
        const uint32_t i = base + static_cast<uint32_t>(window >> (64 - run_bits));
        if (run.count[i] == 0) {
            const uint64_t j = window >> shift;
            *op++ = table.symbol[j];
            r.consumed += table.length[j];
            continue;
        }
        store_le64(op, run.symbols[i]);
        op += run.count[i];
        r.consumed += run.bits[i];
    }
    return op;
}

// The rest of one stream, one symbol at a time with a checked reload, then
// the end test: the stream must be used up to its very first bit.
static bool decode_rest(BitReader& r, uint8_t* op, uint8_t* end, const DecodeTable& table) {
    const unsigned shift = 64 - table.table_log;
    for (; op < end; ++op) {
        reload_bits(r);
        // Every code has at least one bit: a used-up window means damage.
        if (r.consumed >= 64)
            return false;
        const uint64_t i = (r.bits << r.consumed) >> shift;
        *op = table.symbol[i];
        r.consumed += table.length[i];
    }
    reload_bits(r);
    return r.pos == 0 && r.consumed == 64;
}

// Whether the run decoder beats the one-symbol decoder on this section, by
// their costs estimated from the stream sizes: the constants below, in
// hundredths of a nanosecond where they were measured (bench/huf_bench.cpp
// says how). The one-symbol decoder costs the same per symbol whatever the
// content, the four streams in lock step. The run decoder goes at the pace
// of the bits: one cost per bit of each stream while all four streams run
// side by side, a higher one, once the stream with the fewest bits is done,
// for what the others have left, one stream at a time. Its last few dozen
// symbols per stream go one stream at a time too, at a cost that grows with
// the bits per symbol, and its table takes a fixed time to build. So runs
// win on planes of short codes spread evenly (high bytes of music), and lose
// where the codes are long in some quarters only (speech, whose loud
// syllables fill some streams while the others hold silence: one stream may
// hold four times the bits of another), and on small planes of about 4 bits
// per symbol.
static bool runs_pay(const size_t* stream_size, size_t n) {
    const size_t least =
        8 * std::min({stream_size[0], stream_size[1], stream_size[2], stream_size[3]});
    const size_t total = 8 * (stream_size[0] + stream_size[1] + stream_size[2] + stream_size[3]);
    // Per bit side by side, per bit alone, the last symbols, the table; per
    // symbol for the one-symbol decoder. n >= 11 here (the section is
    // shorter than n).
    const size_t runs = 68 * least + 98 * (total - 4 * least) + 22400 * total / n + 10000;
    return runs < 83 * n;
}

static size_t decode_section(uint8_t* dst, size_t n, const uint8_t* src, size_t size,
                             HufDecoder decoder) {
    uint8_t weight[256];
    unsigned count = 0;
    const size_t used = read_weights(src, size, weight, &count);
    if (is_kit_error(used))
        return used;
    DecodeTable table;
    if (!build_decode_table(weight, count, &table))
        return kit_error_corrupt;

    // Jump table and the four streams, each at least one byte.
    if (size - used < 6 + 4)
        return kit_error_corrupt;
    const uint8_t* jump = src + used;
    const size_t length[3] = {read_le16(jump), read_le16(jump + 2), read_le16(jump + 4)};
    const size_t streams = size - used - 6;
    if (length[0] == 0 || length[1] == 0 || length[2] == 0 ||
        length[0] + length[1] + length[2] >= streams)
        return kit_error_corrupt;
    const uint8_t* start[4] = {jump + 6, jump + 6 + length[0], jump + 6 + length[0] + length[1],
                               jump + 6 + length[0] + length[1] + length[2]};
    const size_t stream_size[4] = {length[0], length[1], length[2],
                                   streams - length[0] - length[1] - length[2]};

    const size_t seg = (n + 3) / 4;
    if (3 * seg > n)
        return kit_error_corrupt;
    uint8_t* out[4] = {dst, dst + seg, dst + 2 * seg, dst + 3 * seg};
    uint8_t* out_end[4] = {dst + seg, dst + 2 * seg, dst + 3 * seg, dst + n};

    BitReader r[4];
    std::uint8_t padding[4][8];
    for (int k = 0; k < 4; ++k)
        if (!open_bit_reader(r[k], padding[k], start[k], stream_size[k]))
            return kit_error_corrupt;
    const bool runs =
        decoder == HufDecoder::by_cost ? runs_pay(stream_size, n) : decoder == HufDecoder::runs;
    if (runs) {
        RunTable run;
        build_run_table(table, &run);
        run_decoders[table.table_log](r, out, out_end, run, table);
        bool ok = true;
        for (int k = 0; k < 4; ++k) {
            uint8_t* op = decode_runs_near_start(r[k], out[k], out_end[k], run, table);
            ok &= decode_rest(r[k], op, out_end[k], table);
        }
        return ok ? n : kit_error_corrupt;
    }

    // The fourth segment is the shortest.
    const size_t together = n - 3 * seg;
    const size_t done =
        four_stream_decoders<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12>[table.table_log](
            r, dst, seg, together, table);
    bool ok = true;
    for (int k = 0; k < 4; ++k)
        ok &= decode_rest(r[k], out[k] + done, out_end[k], table);
    return ok ? n : kit_error_corrupt;
}

// huf_decompress_using of the build that includes this header.
static size_t huf_decompress_plane(void* dst, size_t n, const void* src, size_t size,
                                   HufDecoder decoder) {
    if (size == 1) {
        if (n != 0)
            std::memset(dst, *static_cast<const uint8_t*>(src), n);
        return n;
    }
    if (size == n) {
        if (n != 0)
            std::memcpy(dst, src, n);
        return n;
    }
    if (size == 0 || size > n)
        return kit_error_corrupt;
    return decode_section(static_cast<uint8_t*>(dst), n, static_cast<const uint8_t*>(src), size,
                          decoder);
}

} // namespace torva
