// kit/fse_decompress.cpp: FSE_decompress and the unknown-length variant the
// Huffman tree description needs.
//
// Outline: read the normalized-count header, build the decoding table (one
// entry per state: its symbol, how many bits to read next and the base the
// bits are added to), then run the two chains from the top of the bitstream
// down.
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
#include "kit/fse.h"
#include "kit/fse_format.h"
#include "kit/fse_internal.h"

namespace {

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
using DecodeEntry = std::uint32_t;
constexpr unsigned decode_table_entries = 2 * fse_max_table_size;

struct Header {
    std::int16_t norm[fse_alphabet_size];
    unsigned m;       // largest symbol
    unsigned t;       // table log
    std::size_t size; // bytes taken by the header
};

// Backward bit reader. The 64-bit container holds the bytes ptr[0 .. 8) and
// `consumed` bits have been taken from its top. Streams shorter than 8 bytes
// are copied to the top of a zeroed 8-byte buffer, with `floor` zero bits
// below them. The number of bits left above bit 0 of the stream is
//   8 * (ptr - start) + 64 - consumed - floor.
struct BitReader {
    const std::uint8_t* start;
    const std::uint8_t* ptr;
    std::uint64_t container;
    unsigned consumed;
    unsigned floor;
};

} // namespace

static inline DecodeEntry make_entry(unsigned symbol, unsigned k, unsigned base) {
    return (63 - k) | symbol << 8 | (2 * base) << 16;
}
static inline std::uint8_t entry_symbol(DecodeEntry e) { return static_cast<std::uint8_t>(e >> 8); }
static inline unsigned entry_shift(DecodeEntry e) { return e & 63; }
static inline unsigned entry_bits(DecodeEntry e) { return 63 - (e & 0xff); }
static inline unsigned entry_doubled_base(DecodeEntry e) { return e >> 16; }

// Reads the bits at bit positions pos .. pos + 31 of src[0 .. size), zeros past the end.
static std::uint32_t peek_forward(const std::uint8_t* src, std::size_t size, std::size_t pos) {
    const std::size_t byte = pos >> 3;
    std::uint64_t window = 0;
    if (byte + 8 <= size) {
        window = load_le64(src + byte);
    } else {
        for (std::size_t i = byte; i < size && i < byte + 8; ++i)
            window |= static_cast<std::uint64_t>(src[i]) << (8 * (i - byte));
    }
    return static_cast<std::uint32_t>(window >> (pos & 7));
}

// Parses the normalized counts; returns the header size, or an error for
// anything malformed: a table log above max_log, a symbol past 255, or a
// header running past the section. (The counts always add up to the table:
// each field is read within what remains.)
static std::size_t read_header(Header* h, const std::uint8_t* src, std::size_t size,
                               unsigned max_log) {
    if (size == 0)
        return fse_error_corrupt;
    std::size_t pos = 0;
    const unsigned t = (peek_forward(src, size, pos) & 15) + fse_min_table_log;
    if (t > max_log)
        return fse_error_table_log;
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
                const unsigned code = peek_forward(src, size, pos) & 3;
                pos += fse_zero_run_code_bits;
                s += code;
                if (code != 3 || s > fse_max_symbol)
                    break;
            }
        }
        if (s > fse_max_symbol || pos > size_bits)
            return fse_error_corrupt;
        // Field of nb - 1 bits for values below max, nb bits otherwise (the
        // upper values shifted by max).
        const int max = 2 * threshold - 1 - remaining;
        const std::uint32_t field = peek_forward(src, size, pos);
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
        return fse_error_corrupt;
    h->m = s - 1;
    h->t = t;
    h->size = (pos + 7) / 8;
    return h->size;
}

// Fills the 2^(t+1) entries of the table (each state twice).
static void build_decode_table(DecodeEntry* table, const Header& h) {
    const unsigned t = h.t;
    const unsigned size = 1u << t;
    std::uint8_t cell[fse_max_table_size];
    fse_spread_symbols(cell, h.norm, h.m, t);

    // The cells of a symbol of count c, in increasing order, take x = c,
    // c + 1, ..., 2c - 1: read k = t - highbit(x) bits, base x * 2^k - 2^t.
    std::uint16_t next[fse_alphabet_size];
    for (unsigned s = 0; s <= h.m; ++s)
        next[s] = static_cast<std::uint16_t>(h.norm[s] == -1 ? 1 : h.norm[s]);
    const auto entry = [t, size](unsigned s, unsigned x) -> DecodeEntry {
        const unsigned k = t - highest_bit(x);
        return make_entry(s, k, (x << k) - size);
    };
    fse_number_cells(cell, next, size, [table, &entry](unsigned u, unsigned s, unsigned x) {
        table[2 * u] = table[2 * u + 1] = entry(s, x);
    });
}

// Starts reading a stream of len >= 1 bytes, using `padding` (8 bytes) for
// streams shorter than 8 bytes; false if its last byte is 0 (no end mark).
static bool start_reader(BitReader& r, std::uint8_t* padding, const std::uint8_t* stream,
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
static inline std::int64_t bits_left(const BitReader& r) {
    return 8 * (r.ptr - r.start) + 64 - static_cast<std::int64_t>(r.consumed + r.floor);
}

// Moves the container down by the whole bytes consumed, as far as the start.
static inline void reload(BitReader& r) {
    const std::size_t back =
        std::min<std::size_t>(r.consumed >> 3, static_cast<std::size_t>(r.ptr - r.start));
    r.ptr -= back;
    r.consumed -= static_cast<unsigned>(back * 8);
    r.container = load_le64(r.ptr);
}

// Takes k <= 16 bits; the caller has checked that they lie in the container.
// The shift in two steps keeps k = 0 defined; `& 63` covers consumed = 64,
// where only k = 0 can follow.
static inline std::uint32_t read_bits(BitReader& r, unsigned k) {
    const std::uint64_t top = r.container << (r.consumed & 63);
    r.consumed += k;
    return static_cast<std::uint32_t>((top >> 1) >> (63 - k));
}

// Decodes exactly n symbols into dst. Returns n, or an error when the
// stream runs out early or is not used up exactly.
//
// Built twice, the copy for processors with BMI2 chosen when the program
// loads: its shifts take the count from any register, which shortens the
// chain of dependent steps from one state to the next. The choice is made by
// a resolver that runs before ThreadSanitizer's runtime is ready (it crashes
// there), so ThreadSanitizer builds keep the single plain copy.
#if defined(__SANITIZE_THREAD__)
#define FSE_DECODE_CLONES
#else
#define FSE_DECODE_CLONES [[gnu::target_clones("bmi2", "default")]]
#endif
FSE_DECODE_CLONES static std::size_t decode_known_count(std::uint8_t* dst, std::size_t n,
                                                        const DecodeEntry* table, unsigned t,
                                                        const std::uint8_t* stream,
                                                        std::size_t len) {
    BitReader r;
    std::uint8_t padding[8];
    if (!start_reader(r, padding, stream, len) || bits_left(r) < 2 * static_cast<int>(t))
        return fse_error_corrupt;
    // States are kept doubled (see DecodeEntry).
    std::size_t a = 2 * read_bits(r, t);
    std::size_t b = 2 * read_bits(r, t);

    // Every symbol but the last two is followed by a state update.
    const std::size_t updates = n >= 2 ? n - 2 : 0;
    std::size_t i = 0;

    // Fast loop, two symbols (one of each chain) per pass, the reader in
    // locals so that it stays in registers. The container for the next pass
    // is loaded at the start of this one, from the position before this
    // pass's reads: the load then overlaps with the two decodes instead of
    // waiting for their bit counts. A container serves two passes: at most
    // 7 bits left over, 2 * 12 bits read in the first pass, 2 * 13 bits
    // looked at in the second. Down at the first bytes of the stream the
    // container can no longer move back and its bits run out: the loops stop
    // before a read could leave it. Until then the reads may dip into the
    // zero padding below a short stream: that leaves the count of bits left
    // negative, which the checks below report.
    {
        const std::uint8_t* const start = r.start;
        const std::uint8_t* ptr = r.ptr;
        std::uint64_t container = r.container;
        std::size_t consumed = r.consumed;
        const std::size_t room = 63 - 2 * t; // two reads of k + 1 <= t + 1 bits
        // One symbol: emit it, read the next state (k + 1 bits).
        const auto step = [&](std::size_t& state, DecodeEntry e, std::uint8_t* out) {
            *out = entry_symbol(e);
            const std::uint64_t top = container << consumed;
            state = entry_doubled_base(e) + (top >> entry_shift(e));
            consumed += entry_bits(e);
        };
        const auto pass = [&] {
            const std::size_t back =
                std::min<std::size_t>(consumed >> 3, static_cast<std::size_t>(ptr - start));
            const std::uint8_t* const next_ptr = ptr - back;
            const std::uint64_t next_container = load_le64(next_ptr);
            step(a, table[a], dst + i);
            step(b, table[b], dst + i + 1);
            ptr = next_ptr;
            container = next_container;
            consumed -= back * 8;
            i += 2;
        };
        while (i + 2 <= updates && consumed <= room)
            pass();
        // When the container runs low, passes go on while the two reads at
        // hand (and the one bit more of the second) still fit: a plane that
        // compresses very well may have most of its symbols in the last
        // few bytes.
        while (i + 2 <= updates && consumed + entry_bits(table[a]) + entry_bits(table[b]) < 64)
            pass();
        r.ptr = ptr;
        r.container = container;
        r.consumed = static_cast<unsigned>(consumed);
    }

    // The rest one symbol at a time, checking every read.
    std::size_t state[2] = {a, b};
    for (; i < n; ++i) {
        std::size_t& s = state[i & 1];
        const DecodeEntry e = table[s];
        dst[i] = entry_symbol(e);
        if (i < updates) {
            reload(r);
            if (entry_bits(e) > bits_left(r))
                return fse_error_corrupt;
            s = entry_doubled_base(e) + 2 * read_bits(r, entry_bits(e));
        }
    }
    reload(r);
    return bits_left(r) == 0 ? n : fse_error_corrupt;
}

static std::size_t decode_section(std::uint8_t* dst, std::size_t capacity, const std::uint8_t* src,
                                  std::size_t size) {
    if (capacity == 0 || size == 0)
        return fse_error_corrupt;
    Header h;
    const std::size_t header = read_header(&h, src, size, fse_max_table_log);
    if (FSE_isError(header))
        return header;
    if (header >= size)
        return fse_error_corrupt;
    DecodeEntry table[decode_table_entries];
    build_decode_table(table, h);
    return decode_known_count(dst, capacity, table, h.t, src + header, size - header);
}

std::size_t FSE_decompress(void* dst, std::size_t capacity, const void* src, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(dst);
    const std::size_t result =
        decode_section(out, capacity, static_cast<const std::uint8_t*>(src), size);
    // A damaged section leaves zeros, not whatever the buffer held before:
    // the plane then depends on the input alone.
    if (FSE_isError(result) && capacity > 0)
        std::memset(out, 0, capacity);
    return result;
}

// The end is found from the stream: A, B, A, B, ... with an update after
// each symbol; when an update needs bits below the start of the stream, the
// other chain gives one last symbol. Every pass writes a symbol, so the loop
// ends by capacity at the latest. `table` has room for 2^(max_log + 1)
// entries.
static std::size_t decode_to_end(std::uint8_t* dst, std::size_t capacity, const std::uint8_t* src,
                                 std::size_t size, unsigned max_log, DecodeEntry* table) {
    if (size == 0)
        return fse_error_corrupt;
    Header h;
    const std::size_t header = read_header(&h, src, size, max_log);
    if (FSE_isError(header))
        return header;
    if (header >= size)
        return fse_error_corrupt;
    build_decode_table(table, h);

    BitReader r;
    std::uint8_t padding[8];
    if (!start_reader(r, padding, src + header, size - header) ||
        bits_left(r) < 2 * static_cast<int>(h.t))
        return fse_error_corrupt;
    std::uint32_t state[2];
    state[0] = 2 * read_bits(r, h.t);
    state[1] = 2 * read_bits(r, h.t);

    std::size_t out = 0;
    for (unsigned chain = 0;; chain ^= 1) {
        if (out == capacity)
            return fse_error_capacity;
        const DecodeEntry e = table[state[chain]];
        dst[out++] = entry_symbol(e);
        reload(r);
        if (entry_bits(e) > bits_left(r)) {
            if (out == capacity)
                return fse_error_capacity;
            dst[out++] = entry_symbol(table[state[chain ^ 1]]);
            return out;
        }
        state[chain] = entry_doubled_base(e) + 2 * read_bits(r, entry_bits(e));
    }
}

// Huffman weights use table logs of at most 6: a table of 128 entries then
// does, and the decoder's caller keeps its own stack for its own tables. The
// two sizes live in separate functions so that the small case does not
// reserve the large table's stack.
[[gnu::noinline]] static std::size_t decode_to_end_small(std::uint8_t* dst, std::size_t capacity,
                                                         const std::uint8_t* src, std::size_t size,
                                                         unsigned max_log) {
    DecodeEntry table[2u << fse_weights_table_log];
    return decode_to_end(dst, capacity, src, size, std::min(max_log, fse_weights_table_log), table);
}

[[gnu::noinline]] static std::size_t decode_to_end_large(std::uint8_t* dst, std::size_t capacity,
                                                         const std::uint8_t* src, std::size_t size,
                                                         unsigned max_log) {
    DecodeEntry table[decode_table_entries];
    return decode_to_end(dst, capacity, src, size, std::min(max_log, fse_max_table_log), table);
}

std::size_t fse_decompress_unknown_count(std::uint8_t* dst, std::size_t capacity,
                                         const std::uint8_t* src, std::size_t size,
                                         unsigned max_table_log) {
    return max_table_log <= fse_weights_table_log
               ? decode_to_end_small(dst, capacity, src, size, max_table_log)
               : decode_to_end_large(dst, capacity, src, size, max_table_log);
}
