// kit/fse_decompress.cpp: FSE_decompress and the unknown-length variant the
// Huffman tree description needs.
//
// Outline: read the normalized-count header, build the decoding table (one
// entry per state: its symbol, how many bits to read next and the base the
// bits are added to), then run the two chains from the top of the bitstream
// down (the loop is fse_decompress_template.h's, built here and for BMI2).
//
// Nothing here trusts the input: the header reader never looks past the
// section, the table is built only from counts that add up exactly, the
// stream reader never loads a byte outside the stream, and every loop is
// bounded by the number of symbols to write.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "kit/bitstream.h"
#include "kit/error.h"
#include "kit/fse.h"
#include "kit/fse_decompress_template.h"
#include "kit/fse_format.h"
#include "kit/fse_internal.h"

namespace torva {

namespace {

struct Header {
    std::int16_t norm[fse_alphabet_size];
    unsigned m;       // largest symbol
    unsigned t;       // table log
    std::size_t size; // bytes taken by the header
};

} // namespace

static inline FseDecodeEntry make_entry(unsigned symbol, unsigned k, unsigned base) {
    return (63 - k) | symbol << 8 | (2 * base) << 16;
}

// Parses the normalized counts; returns the header size, or an error for
// anything malformed: a table log above max_log, a symbol past 255, or a
// header running past the section. (The counts always add up to the table:
// each field is read within what remains.)
static std::size_t read_header(Header* h, const std::uint8_t* src, std::size_t size,
                               unsigned max_log) {
    if (size == 0)
        return kit_error_corrupt;
    std::size_t pos = 0;
    const unsigned t = (peek_bits_forward(src, size, pos) & 15) + fse_min_table_log;
    if (t > max_log)
        return kit_error_table_log;
    pos += fse_table_log_field_bits;
    std::fill(h->norm, h->norm + fse_alphabet_size, 0);

    const std::size_t size_bits = size * 8;
    const int table_size = 1 << t;
    int remaining = table_size + 1;
    int threshold = table_size;
    unsigned nb = t + 1;
    unsigned s = 0;
    bool previous_zero = false;
    while (remaining > 1) {
        if (previous_zero) {
            // Codes of 3 continue the run; each takes 2 bits and moves past
            // 3 symbols, so a run ends within 86 codes or fails below.
            for (;;) {
                const unsigned code = peek_bits_forward(src, size, pos) & 3;
                pos += fse_zero_run_code_bits;
                s += code;
                if (code != 3 || s > fse_max_symbol)
                    break;
            }
        }
        if (s > fse_max_symbol || pos > size_bits)
            return kit_error_corrupt;
        // Field of nb - 1 bits for values below max, nb bits otherwise (the
        // upper values shifted by max).
        const int max = 2 * threshold - 1 - remaining;
        const std::uint32_t field = peek_bits_forward(src, size, pos);
        int value = static_cast<int>(field & static_cast<std::uint32_t>(threshold - 1));
        if (value < max) {
            pos += nb - 1;
        } else {
            value = static_cast<int>(field & static_cast<std::uint32_t>(2 * threshold - 1));
            if (value >= threshold)
                value -= max;
            pos += nb;
        }
        // value <= remaining always holds, so remaining stays at 1 or more.
        const int c = value - 1;
        h->norm[s++] = static_cast<std::int16_t>(c);
        remaining -= c < 0 ? -c : c;
        previous_zero = c == 0;
        // The largest power of two not above remaining, and one bit more.
        threshold = 1 << highest_bit(static_cast<unsigned>(remaining));
        nb = highest_bit(static_cast<unsigned>(remaining)) + 1;
    }
    if (pos > size_bits)
        return kit_error_corrupt;
    // The header is padded with zero bits to a whole byte.
    const unsigned padding = static_cast<unsigned>(-pos & 7);
    if ((peek_bits_forward(src, size, pos) & low_bits(padding)) != 0)
        return kit_error_corrupt;
    h->m = s - 1;
    h->t = t;
    h->size = (pos + 7) / 8;
    return h->size;
}

// Fills the 2^(t+1) entries of the table (each state twice), cell by cell
// from the rule.
void fse_build_table_plain(FseDecodeEntry* table, const std::int16_t* norm, unsigned m,
                           unsigned t) {
    const unsigned size = 1u << t;
    std::uint8_t cell[fse_max_table_size];
    fse_spread_symbols(cell, norm, m, t);

    // The cells of a symbol of count c, in increasing order, take x = c,
    // c + 1, ..., 2c - 1: read k = t - highbit(x) bits, base x * 2^k - 2^t.
    std::uint16_t next[fse_alphabet_size];
    for (unsigned s = 0; s <= m; ++s)
        next[s] = static_cast<std::uint16_t>(norm[s] == -1 ? 1 : norm[s]);
    const auto entry = [t, size](unsigned s, unsigned x) -> FseDecodeEntry {
        const unsigned k = t - highest_bit(x);
        return make_entry(s, k, (x << k) - size);
    };
    fse_number_cells(cell, next, size, [table, &entry](unsigned u, unsigned s, unsigned x) {
        table[2 * u] = table[2 * u + 1] = entry(s, x);
    });
}

// The same table with less work per cell. All of an entry but the symbol
// depends on x alone, so it is worked out once per x, for the x the counts
// reach, in one loop per power of two (where k stays the same, so the loop
// has no bit scan and the compiler runs it on vectors); a cell then takes
// its x's part and adds its symbol.
void fse_build_table(FseDecodeEntry* table, FseDecodeEntry* by_x, const std::int16_t* norm,
                     unsigned m, unsigned t) {
    const unsigned size = 1u << t;
    std::uint8_t cell[fse_max_table_size];
    fse_spread_symbols(cell, norm, m, t);

    std::uint16_t next[fse_alphabet_size];
    unsigned top = 2; // above the largest x, 2c - 1 for the largest count c
    for (unsigned s = 0; s <= m; ++s) {
        const unsigned c = norm[s] == -1 ? 1 : static_cast<unsigned>(norm[s]);
        next[s] = static_cast<std::uint16_t>(c);
        top = std::max(top, 2 * c);
    }
    // x < 2^(t+1), so k = t - j >= 0.
    for (unsigned j = 0; (1u << j) < top; ++j) {
        const unsigned k = t - j;
        const unsigned end = std::min(top, 2u << j);
        for (unsigned x = 1u << j; x < end; ++x)
            by_x[x] = make_entry(0, k, (x << k) - size);
    }
    fse_number_cells(cell, next, size, [table, by_x](unsigned u, unsigned s, unsigned x) {
        table[2 * u] = table[2 * u + 1] = by_x[x] | s << 8;
    });
}

// Reads a table description from src and fills entries (room for
// 2^(max_log + 1) of them); *t receives the table log. Returns the header's
// size or an error code.
static std::size_t read_table(FseDecodeEntry* entries, unsigned* t, const std::uint8_t* src,
                              std::size_t size, unsigned max_log) {
    Header h;
    const std::size_t header = read_header(&h, src, size, max_log);
    if (is_kit_error(header))
        return header;
    *t = h.t;
    // The list per x goes in the half of the room the table does not use
    // (the room is for max_log, the plane tables' log is at most 11), so it
    // takes no stack; a table that fills the room is built cell by cell.
    if (h.t < max_log)
        fse_build_table(entries, entries + (2u << h.t), h.norm, h.m, h.t);
    else
        fse_build_table_plain(entries, h.norm, h.m, h.t);
    return header;
}

std::size_t fse_read_table(FseDecodeTable* table, const std::uint8_t* src, std::size_t size,
                           unsigned max_log) {
    return read_table(table->entry, &table->t, src, size, max_log);
}

std::size_t fse_decompress_using(void* dst, std::size_t capacity, const void* src, std::size_t size,
                                 FseStreamDecoder decode_stream) {
    auto* out = static_cast<std::uint8_t*>(dst);
    const auto* in = static_cast<const std::uint8_t*>(src);
    std::size_t result = kit_error_corrupt;
    if (capacity > 0 && size > 0) {
        FseDecodeTable table;
        const std::size_t header = fse_read_table(&table, in, size, fse_max_table_log);
        if (is_kit_error(header))
            result = header;
        else if (header < size)
            result = decode_stream(out, capacity, table, in + header, size - header);
    }
    // A damaged section leaves zeros, not whatever the buffer held before:
    // the plane then depends on the input alone.
    if (is_kit_error(result) && capacity > 0)
        std::memset(out, 0, capacity);
    return result;
}

std::size_t FSE_decompress(void* dst, std::size_t capacity, const void* src, std::size_t size) {
    return fse_decompress_using(dst, capacity, src, size, fse_decode_known_count);
}

static_assert(2 * sizeof(FseDecodeTable) <= fse_pair_tables_bytes &&
              alignof(FseDecodeTable) <= alignof(std::uint32_t));

// fse_decompress_pair_using with both tables in table[0 .. 2).
static void decompress_pair_with(FseSectionJob& first, FseSectionJob& second, FseDecodeTable* table,
                                 FseStreamDecoder decode_stream, FseStreamPairDecoder decode_pair) {
    FseSectionJob* const job[2] = {&first, &second};
    FseStreamJob stream[2];
    bool ready[2];
    // Each header as fse_decompress_using reads it.
    for (int k = 0; k < 2; ++k) {
        FseSectionJob& j = *job[k];
        const auto* in = static_cast<const std::uint8_t*>(j.src);
        j.result = kit_error_corrupt;
        ready[k] = false;
        if (j.capacity == 0 || j.size == 0)
            continue;
        const std::size_t header = fse_read_table(&table[k], in, j.size, fse_max_table_log);
        if (is_kit_error(header)) {
            j.result = header;
        } else if (header < j.size) {
            stream[k] = {static_cast<std::uint8_t*>(j.dst), j.capacity, in + header,
                         j.size - header};
            ready[k] = true;
        }
    }
    if (ready[0] && ready[1]) {
        std::size_t result[2];
        decode_pair(table, stream, result);
        first.result = result[0];
        second.result = result[1];
    } else {
        for (int k = 0; k < 2; ++k)
            if (ready[k])
                job[k]->result = decode_stream(stream[k].dst, stream[k].n, table[k],
                                               stream[k].stream, stream[k].len);
    }
    for (FseSectionJob* j : job)
        if (is_kit_error(j->result) && j->capacity > 0)
            std::memset(j->dst, 0, j->capacity);
}

// The tables on the stack, in a frame of their own that a caller handing
// its own room never takes.
[[gnu::noinline]] static void decompress_pair_on_stack(FseSectionJob& first, FseSectionJob& second,
                                                       FseStreamDecoder decode_stream,
                                                       FseStreamPairDecoder decode_pair) {
    FseDecodeTable table[2];
    decompress_pair_with(first, second, table, decode_stream, decode_pair);
}

void fse_decompress_pair_using(FseSectionJob& first, FseSectionJob& second, void* tables,
                               FseStreamDecoder decode_stream, FseStreamPairDecoder decode_pair) {
    if (tables == nullptr)
        decompress_pair_on_stack(first, second, decode_stream, decode_pair);
    else
        decompress_pair_with(first, second, static_cast<FseDecodeTable*>(tables), decode_stream,
                             decode_pair);
}

void fse_decompress_pair(FseSectionJob& first, FseSectionJob& second, void* tables) {
    fse_decompress_pair_using(first, second, tables, fse_decode_known_count,
                              fse_decode_known_count_two);
}

// The end is found from the stream: A, B, A, B, ... with an update after
// each symbol; when an update needs bits below the start of the stream, the
// other chain gives one last symbol. An encoder's stream is used up exactly
// at that point, so bits left over there are damage. Every pass writes a
// symbol, so the loop ends by capacity at the latest. `table` has room for
// 2^(max_log + 1) entries.
static std::size_t decode_to_end(std::uint8_t* dst, std::size_t capacity, const std::uint8_t* src,
                                 std::size_t size, unsigned max_log, FseDecodeEntry* table) {
    if (size == 0)
        return kit_error_corrupt;
    unsigned log = 0;
    const std::size_t header = read_table(table, &log, src, size, max_log);
    if (is_kit_error(header))
        return header;
    if (header >= size)
        return kit_error_corrupt;

    BitReader r;
    std::uint8_t padding[8];
    if (!open_bit_reader(r, padding, src + header, size - header) ||
        bits_left(r) < 2 * static_cast<int>(log))
        return kit_error_corrupt;
    std::uint32_t state[2];
    state[0] = 2 * read_bits(r, log);
    state[1] = 2 * read_bits(r, log);

    // Two symbols a pass, A then B, while both updates surely find their
    // bits (at most t each) and room is left for the last symbol: no end
    // test per symbol. The container holds the bits counted as left, or at
    // least 57 of them.
    const std::size_t t = log;
    std::size_t out = 0;
    for (;;) {
        reload_bits(r);
        if (bits_left(r) < static_cast<std::int64_t>(2 * t) || capacity - out < 3)
            break;
        const FseDecodeEntry ea = table[state[0]];
        dst[out] = fse_entry_symbol(ea);
        state[0] = fse_entry_doubled_base(ea) + 2 * read_bits(r, fse_entry_bits(ea));
        const FseDecodeEntry eb = table[state[1]];
        dst[out + 1] = fse_entry_symbol(eb);
        state[1] = fse_entry_doubled_base(eb) + 2 * read_bits(r, fse_entry_bits(eb));
        out += 2;
    }
    for (unsigned chain = 0;; chain ^= 1) {
        if (out == capacity)
            return kit_error_capacity;
        const FseDecodeEntry e = table[state[chain]];
        dst[out++] = fse_entry_symbol(e);
        reload_bits(r);
        if (fse_entry_bits(e) > bits_left(r)) {
            if (bits_left(r) != 0)
                return kit_error_corrupt;
            if (out == capacity)
                return kit_error_capacity;
            dst[out++] = fse_entry_symbol(table[state[chain ^ 1]]);
            return out;
        }
        state[chain] = fse_entry_doubled_base(e) + 2 * read_bits(r, fse_entry_bits(e));
    }
}

// Huffman weights use table logs of at most 6: a table of 128 entries then
// does, and the decoder's caller keeps its own stack for its own tables. The
// two sizes live in separate functions so that the small case does not
// reserve the large table's stack.
[[gnu::noinline]] static std::size_t decode_to_end_small(std::uint8_t* dst, std::size_t capacity,
                                                         const std::uint8_t* src, std::size_t size,
                                                         unsigned max_log) {
    FseDecodeEntry table[2u << fse_weights_table_log];
    return decode_to_end(dst, capacity, src, size, std::min(max_log, fse_weights_table_log), table);
}

[[gnu::noinline]] static std::size_t decode_to_end_large(std::uint8_t* dst, std::size_t capacity,
                                                         const std::uint8_t* src, std::size_t size,
                                                         unsigned max_log) {
    FseDecodeEntry table[fse_decode_table_entries];
    return decode_to_end(dst, capacity, src, size, std::min(max_log, fse_max_table_log), table);
}

std::size_t fse_decompress_unknown_count(std::uint8_t* dst, std::size_t capacity,
                                         const std::uint8_t* src, std::size_t size,
                                         unsigned max_table_log) {
    return max_table_log <= fse_weights_table_log
               ? decode_to_end_small(dst, capacity, src, size, max_table_log)
               : decode_to_end_large(dst, capacity, src, size, max_table_log);
}

} // namespace torva
