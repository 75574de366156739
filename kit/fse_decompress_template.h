// kit/fse_decompress_template.h: the FSE decoding loops for a known symbol
// count, of one stream and of two side by side, compiled once per
// instruction set into the sources that include them: the plain build
// (fse_decompress.cpp, FSE_decompress and fse_decompress_pair) and the BMI2
// build (x86/fse_decompress_bmi2.cpp, fse_decompress_bmi2 and
// fse_decompress_pair_bmi2). Everything defined here has internal linkage,
// so the linker never swaps one build's copy for the other's. Not part of
// the kit's public face; nothing outside kit/ includes this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "kit/bitstream.h"
#include "kit/error.h"
#include "kit/fse_format.h"
#include "kit/fse_internal.h"

namespace torva {

namespace {

// One section's stream being decoded: its table, output, the two states
// (kept doubled, see FseDecodeEntry), how far it has come and its reader.
// The reader may point into `padding`, so a stream is not copied once
// started.
struct FseStream {
    const FseDecodeEntry* entry;
    unsigned t;
    std::uint8_t* dst;
    std::size_t n;
    std::size_t i; // symbols written
    std::size_t a, b;
    BitReader r;
    std::uint8_t padding[8];
};

// Opens the stream of a section of n symbols and reads the two start
// states; false when the stream cannot hold them or n is too small for any
// stream: the last symbol of the chain that is not the last to finish is
// followed by an update that an encoder makes read at least one bit, so a
// stream ends in symbols n - 2 and n - 1: at least two.
bool fse_start_stream(FseStream& s, std::uint8_t* dst, std::size_t n, const FseDecodeTable& table,
                      const std::uint8_t* stream, std::size_t len) {
    s.entry = table.entry;
    s.t = table.t;
    s.dst = dst;
    s.n = n;
    s.i = 0;
    if (n < 2 || !open_bit_reader(s.r, s.padding, stream, len) ||
        bits_left(s.r) < 2 * static_cast<int>(s.t))
        return false;
    s.a = 2 * read_bits(s.r, s.t);
    s.b = 2 * read_bits(s.r, s.t);
    return true;
}

// The passes of fse_decode_known_count below (see there) on a stream held
// in an FseStream, for the symbols the pair loop leaves at the end of each
// stream: it stops before a read could leave the container, and
// fse_finish_stream goes on from there. fse_decode_known_count keeps its own
// copy of these steps, written as before with everything in locals, so that
// the single path's code and speed stay as they were (through the struct it
// ran about 1.5 instructions per symbol more); the tests hold the pair's
// results to the single path's.
void fse_fast_passes(FseStream& s) {
    const FseDecodeEntry* const entry = s.entry;
    std::uint8_t* const dst = s.dst;
    BitReader& r = s.r;
    std::size_t a = s.a, b = s.b, i = s.i;
    // Every symbol but the last two is followed by a state update.
    const std::size_t updates = s.n - 2;
    {
        const std::uint8_t* const start = r.start;
        const std::uint8_t* ptr = r.start + r.pos;
        std::uint64_t container = r.bits;
        std::size_t consumed = r.consumed;
        const std::size_t room = 63 - 2 * s.t; // two reads of k + 1 <= t + 1 bits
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
    s.a = a;
    s.b = b;
    s.i = i;
}

// The checked part of fse_decode_known_count on an FseStream: the rest one
// symbol at a time, checking every read, then the end rule. Returns n, or
// an error when the stream runs out early, is not used up exactly, or ends
// in a way no encoder ends it.
std::size_t fse_finish_stream(FseStream& s) {
    const FseDecodeEntry* const entry = s.entry;
    const std::size_t n = s.n;
    const std::size_t updates = n - 2;
    BitReader& r = s.r;
    std::size_t state[2] = {s.a, s.b};
    for (std::size_t i = s.i; i < n; ++i) {
        std::size_t& st = state[i & 1];
        const FseDecodeEntry e = entry[st];
        s.dst[i] = fse_entry_symbol(e);
        if (i < updates) {
            reload_bits(r);
            if (fse_entry_bits(e) > bits_left(r))
                return kit_error_corrupt;
            st = fse_entry_doubled_base(e) + 2 * read_bits(r, fse_entry_bits(e));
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

// ---- Groups of four symbols per stream ------------------------------------------
//
// The pair loop below spends most of its instructions on the reader rather
// than on the symbols. In the middle of a stream, far from its first bytes
// and its last symbols, a group of four symbols (two of each chain) needs
// no checks at all: after a refill at most 7 bits of the window are used,
// and four reads of k <= 12 bits, the last looking at one bit more, stay in
// its top 57 bits. The window is kept left-aligned with a marker bit at its
// bottom (kit/bitstream.h, open_window): a read is then one shift by the
// entry itself (its low 6 bits), the advance one shift by k, and the bits
// used since the refill are the marker's position, so no count is kept per
// symbol. How many groups both streams can make without a check is worked
// out ahead (the symbols left, and 6 bytes of stream per group), so the loop
// tests one counter per eight symbols; near the start of a stream a second
// loop checks each group.

struct FseWindow {
    const std::uint8_t* ptr;
    std::uint64_t w;
};

// Symbol *out from the state s of one chain: its entry, the symbol, the
// next state from the top k + 1 bits, and the k bits taken. The symbol and
// the base are read from the entry in memory, a byte and a halfword, rather
// than cut from the loaded word: one instruction each instead of a copy and
// a shift.
inline void fse_window_step(const FseDecodeEntry* entry, std::uint8_t* out, std::size_t& s,
                            std::uint64_t& w) {
    const FseDecodeEntry e = entry[s];
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(entry + s);
    *out = bytes[fse_entry_symbol_byte];
    std::uint16_t base;
    std::memcpy(&base, bytes + fse_entry_base_byte, 2);
    s = base + (w >> (e & 63));
    w <<= ~e & 63; // k = 63 - (63 - k)
}

inline void fse_window_refill(FseWindow& f) {
    const auto used = static_cast<unsigned>(__builtin_ctzll(f.w));
    f.ptr -= used >> 3;
    f.w = open_window(f.ptr, used & 7);
}

// The groups that may run from the window's position before any check:
// four more updates each, and 6 bytes of stream below the window each (a
// group ends with at most 7 + 4 * 12 bits used, so its refill moves back at
// most 6 bytes).
inline std::size_t fse_window_groups(const FseStream& s, const FseWindow& f) {
    return std::min<std::size_t>((s.n - 2 - s.i) / 4,
                                 static_cast<std::size_t>(f.ptr - s.r.start) / 6);
}

inline bool fse_open_window(const FseStream& s, FseWindow& f) {
    const std::size_t back = std::min<std::size_t>(s.r.consumed >> 3, s.r.pos);
    const unsigned used = s.r.consumed - 8 * static_cast<unsigned>(back);
    if (used > 63)
        return false;
    f.ptr = s.r.start + s.r.pos - back;
    f.w = open_window(f.ptr, used);
    return true;
}

// fse_window_refill down at the first bytes of the stream: the window moves
// back as far as they allow, and more than 7 of its bits may stay used.
// Returns how many. Once the window has reached the stream's first byte
// nothing moves, and the window is left as it is rather than loaded again:
// the load would only lengthen the chain from one group to the next.
inline unsigned fse_window_refill_within(FseWindow& f, const std::uint8_t* start) {
    unsigned used = static_cast<unsigned>(__builtin_ctzll(f.w));
    const std::size_t back =
        std::min<std::size_t>(used >> 3, static_cast<std::size_t>(f.ptr - start));
    if (back != 0) {
        f.ptr -= back;
        used -= 8 * static_cast<unsigned>(back);
        f.w = open_window(f.ptr, used);
    }
    return used;
}

inline void fse_close_window(FseStream& s, const FseWindow& f) {
    s.r.pos = static_cast<std::size_t>(f.ptr - s.r.start);
    s.r.bits = load_le64(f.ptr);
    s.r.consumed = static_cast<unsigned>(__builtin_ctzll(f.w));
}

// Groups of four symbols from each of the two streams while both can make
// them; each stream is left where it stopped, for the passes that follow.
// table[0] and table[1] are the streams' tables.
void fse_window_groups_pair(const FseDecodeTable* table, FseStream& x, FseStream& y) {
    FseWindow fx, fy;
    if (!fse_open_window(x, fx) || !fse_open_window(y, fy))
        return;
    std::size_t xa = x.a, xb = x.b, ya = y.a, yb = y.b;
    for (;;) {
        const std::size_t groups = std::min(fse_window_groups(x, fx), fse_window_groups(y, fy));
        if (groups == 0)
            break;
        std::uint8_t* px = x.dst + x.i;
        std::uint8_t* const end = px + 4 * groups;
        const std::ptrdiff_t to_y = (y.dst + y.i) - px;
        for (; px != end; px += 4) {
            fse_window_step(table[0].entry, px, xa, fx.w);
            fse_window_step(table[1].entry, px + to_y, ya, fy.w);
            fse_window_step(table[0].entry, px + 1, xb, fx.w);
            fse_window_step(table[1].entry, px + to_y + 1, yb, fy.w);
            fse_window_step(table[0].entry, px + 2, xa, fx.w);
            fse_window_step(table[1].entry, px + to_y + 2, ya, fy.w);
            fse_window_step(table[0].entry, px + 3, xb, fx.w);
            fse_window_step(table[1].entry, px + to_y + 3, yb, fy.w);
            fse_window_refill(fx);
            fse_window_refill(fy);
        }
        x.i += 4 * groups;
        y.i += 4 * groups;
    }
    // Then groups that check first that their four reads fit in what the
    // window holds above its marker: within 6 bytes of a stream's start (a
    // stream that compresses very well may keep most of its symbols there,
    // reading few bits each), and in streams of fewer than 8 bytes.
    const unsigned limit_x = 62 - 4 * x.t, limit_y = 62 - 4 * y.t;
    unsigned used_x = static_cast<unsigned>(__builtin_ctzll(fx.w));
    unsigned used_y = static_cast<unsigned>(__builtin_ctzll(fy.w));
    std::uint8_t* px = x.dst + x.i;
    std::uint8_t* py = y.dst + y.i;
    std::uint8_t* const end_x = x.dst + x.n - 2;
    std::uint8_t* const end_y = y.dst + y.n - 2;
    while (end_x - px >= 4 && end_y - py >= 4 && used_x <= limit_x && used_y <= limit_y) {
        fse_window_step(table[0].entry, px, xa, fx.w);
        fse_window_step(table[1].entry, py, ya, fy.w);
        fse_window_step(table[0].entry, px + 1, xb, fx.w);
        fse_window_step(table[1].entry, py + 1, yb, fy.w);
        fse_window_step(table[0].entry, px + 2, xa, fx.w);
        fse_window_step(table[1].entry, py + 2, ya, fy.w);
        fse_window_step(table[0].entry, px + 3, xb, fx.w);
        fse_window_step(table[1].entry, py + 3, yb, fy.w);
        used_x = fse_window_refill_within(fx, x.r.start);
        used_y = fse_window_refill_within(fy, y.r.start);
        px += 4;
        py += 4;
    }
    // Last, two symbols of each stream at a time, the two reads at hand
    // checked exactly, as fse_decode_known_count's passes do: a stream whose
    // last bytes serve many symbols that read no bits keeps its partner in
    // the loop instead of leaving it to the single stream's passes.
    while (end_x - px >= 2 && end_y - py >= 2) {
        const FseDecodeEntry* const ex = table[0].entry;
        const FseDecodeEntry* const ey = table[1].entry;
        if (used_x + fse_entry_bits(ex[xa]) + fse_entry_bits(ex[xb]) >= 63 ||
            used_y + fse_entry_bits(ey[ya]) + fse_entry_bits(ey[yb]) >= 63)
            break;
        fse_window_step(ex, px, xa, fx.w);
        fse_window_step(ey, py, ya, fy.w);
        fse_window_step(ex, px + 1, xb, fx.w);
        fse_window_step(ey, py + 1, yb, fy.w);
        used_x = fse_window_refill_within(fx, x.r.start);
        used_y = fse_window_refill_within(fy, y.r.start);
        px += 2;
        py += 2;
    }
    x.i = static_cast<std::size_t>(px - x.dst);
    y.i = static_cast<std::size_t>(py - y.dst);
    x.a = xa;
    x.b = xb;
    y.a = ya;
    y.b = yb;
    fse_close_window(x, fx);
    fse_close_window(y, fy);
}

// Two sections' streams at once. A single stream is one chain of dependent
// steps (table load, shift, add) and leaves most of the processor idle; the
// groups of two independent streams, side by side in one loop, overlap. The
// few symbols the groups leave at the end of each stream go through the
// passes and the checked part of fse_decode_known_count. Each stream's
// symbols are those of fse_decode_known_count, and its checked part reads
// the same bits, so the results are those of decoding the two one after the
// other.
void fse_decode_known_count_pair(const FseDecodeTable* table, FseStream& x, FseStream& y,
                                 std::size_t* result_x, std::size_t* result_y) {
    fse_window_groups_pair(table, x, y);
    fse_fast_passes(x);
    fse_fast_passes(y);
    *result_x = fse_finish_stream(x);
    *result_y = fse_finish_stream(y);
}

// The FseStreamPairDecoder of this build: both streams through the pair
// loop, or, when one cannot even start, the other alone.
void fse_decode_known_count_two(const FseDecodeTable* table, const FseStreamJob* job,
                                std::size_t* result) {
    FseStream s[2];
    bool ok[2];
    for (int k = 0; k < 2; ++k) {
        ok[k] = fse_start_stream(s[k], job[k].dst, job[k].n, table[k], job[k].stream, job[k].len);
        result[k] = kit_error_corrupt;
    }
    if (ok[0] && ok[1]) {
        fse_decode_known_count_pair(table, s[0], s[1], &result[0], &result[1]);
        return;
    }
    for (int k = 0; k < 2; ++k) {
        if (ok[k]) {
            fse_fast_passes(s[k]);
            result[k] = fse_finish_stream(s[k]);
        }
    }
}

} // namespace

} // namespace torva
