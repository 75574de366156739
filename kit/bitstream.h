// kit/bitstream.h: the bit streams of FSE and Huff0 sections: the writer,
// the reader of backward streams and the reader of forward headers.
//
// Both coders write their streams alike: each field goes just above the
// previous one, from bit 0 of the first byte up, low bit first, and a stream
// that is read backward ends in an end mark, a 1 bit above its last field
// with zeros above it in the last byte. Its reader finds the mark and takes
// the fields from there down, the last written first. FSE's normalized-count
// header is a stream of the same kind that is read from the front, without
// an end mark.
//
// Everything here has internal linkage (static), as the sources built for
// other processors include it too: each build keeps its own copies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"

namespace torva {

// ---- Writer ----------------------------------------------------------------

// Fields gather in a 64-bit register, `count` pending bits at its low end
// with nothing above them, and go out as whole bytes: the next at out[pos]
// in a window of `limit` bytes. A put adds at most 57 bits to the 7 a flush
// may leave. The flushes differ in how they treat the end of the window.
struct BitWriter {
    std::uint64_t bits;
    unsigned count;
    std::uint8_t* out;
    std::size_t pos;
    std::size_t limit;
};

static inline BitWriter start_bit_writer(std::uint8_t* out, std::size_t limit) {
    return BitWriter{0, 0, out, 0, limit};
}

// Appends the nb low bits of value (the bits above them zero).
static inline void put_bits(BitWriter& w, std::uint64_t value, unsigned nb) {
    w.bits |= value << w.count;
    w.count += nb;
}

static inline void drop_flushed_bits(BitWriter& w) {
    const unsigned whole = w.count >> 3;
    w.pos += whole;
    w.bits >>= whole * 8;
    w.count &= 7;
}

// One 8-byte store. The position stops at limit, so out + limit + 8 must be
// writable, and a position of limit means the stream did not fit below it.
static inline void flush_bits_fast(BitWriter& w) {
    store_le64(w.out + w.pos, w.bits);
    drop_flushed_bits(w);
    w.pos = std::min(w.pos, w.limit);
}

// The whole bytes below limit are stored, one by one, and the others only
// counted: the position ends up at the exact size needed.
static inline void flush_bits_exact(BitWriter& w) {
    const unsigned whole = w.count >> 3;
    for (unsigned i = 0; i < whole; ++i, ++w.pos)
        if (w.pos < w.limit)
            w.out[w.pos] = static_cast<std::uint8_t>(w.bits >> (8 * i));
    w.bits >>= whole * 8;
    w.count &= 7;
}

// The 8 bytes of value at p, or as many as `room` holds.
static inline void store_bits_within(std::uint8_t* p, std::size_t room, std::uint64_t value) {
    if (room >= 8) {
        store_le64(p, value);
    } else {
        for (std::size_t i = 0; i < room; ++i)
            p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The pending bits, whole and partial bytes, are stored in one 8-byte store
// while 8 bytes of the window are left, else byte by byte up to its end;
// the position passes the whole ones. Nothing past the window is written,
// so windows can lie side by side; a stream must fit its window.
static inline void flush_bits_within(BitWriter& w) {
    store_bits_within(w.out + w.pos, w.limit - w.pos, w.bits);
    drop_flushed_bits(w);
}

// Pads the last byte with zero bits, so that the next flush takes it whole.
static inline void pad_bits(BitWriter& w) { w.count = (w.count + 7) & ~7u; }

// ---- Writing codes from a table ----------------------------------------------
//
// A loop that writes codes from a table can keep the pending bits at the
// top of the register instead, the newest highest. A code then goes in with
// one shift by its length and one or, and its table entry can hold the code
// in its top bits and the length in its low byte: the entry is its own shift
// count (x86 shifts take the low 6 bits) and its low 32 bits its length.
// Whatever lies below the pending bits is ignored (the lengths of the
// entries land there and are pushed out later); the loop converts from and
// to the writer on entry and exit.

static inline std::uint64_t placed_code(std::uint32_t code, unsigned length) {
    return std::uint64_t{code} << (64 - length) | length;
}

// The pending bits of w at the top of the register.
static inline std::uint64_t pending_at_top(const BitWriter& w) {
    return (w.bits << 1) << (63 - w.count);
}

// The pending bits at the top moved back to the low end (count <= 63).
static inline std::uint64_t pending_at_bottom(std::uint64_t top, unsigned count) {
    return (top >> 1) >> (63 - count);
}

static inline void put_placed_code(std::uint64_t& top, unsigned& count, std::uint64_t entry) {
    top >>= entry & 63;
    top |= entry;
    count += static_cast<std::uint32_t>(entry);
}

// The code of a placed code entry, for put_bits.
static inline std::uint64_t code_of_placed(std::uint64_t entry) {
    return entry >> (64 - static_cast<std::uint8_t>(entry));
}

// flush_bits_within, or flush_bits_fast without the stop at the window's
// end (`unbounded`: the caller has room for the 8-byte store there and
// writes over what it spills), for pending bits at the top. `filled` says
// at least one bit is pending, which saves a shift.
template <bool unbounded, bool filled = false>
static inline void flush_placed_codes(std::uint64_t top, unsigned& count, std::uint8_t*& ptr,
                                      std::uint8_t* end) {
    const std::uint64_t value = filled ? top >> (64 - count) : pending_at_bottom(top, count);
    if constexpr (unbounded)
        store_le64(ptr, value);
    else
        store_bits_within(ptr, static_cast<std::size_t>(end - ptr), value);
    ptr += count >> 3;
    count &= 7;
}

// ---- Reader of backward streams ----------------------------------------------
//
// The window is the 8 bytes start[pos .. pos + 8) as one little-endian word,
// of which the top `consumed` bits are used up. A stream shorter than 8
// bytes is read from a copy in the low bytes of an 8-byte buffer, the zero
// bytes above it counted as used, so bit 0 of the stream is always bit 0 of
// the window at pos 0. Bits left above bit 0 of the stream: 8 pos + 64 -
// consumed.
struct BitReader {
    const std::uint8_t* start;
    std::size_t pos;
    std::uint64_t bits;
    unsigned consumed;
};

// Opens the stream stream[0 .. size) just below its end mark, copying a
// stream shorter than 8 bytes to padding (8 bytes, to outlive the reader);
// false when the stream is empty or its last byte holds no end mark. A last
// byte holding only the mark is stepped over when the stream is longer than
// 8 bytes, so that the window starts with at most 7 bits used.
static inline bool open_bit_reader(BitReader& r, std::uint8_t* padding, const std::uint8_t* stream,
                                   std::size_t size) {
    if (size == 0 || stream[size - 1] == 0)
        return false;
    const unsigned skip = 8 - highest_bit(stream[size - 1]);
    if (size >= 8) {
        const bool step = skip == 8 && size > 8;
        r.start = stream;
        r.pos = size - 8 - step;
        r.bits = load_le64(stream + r.pos);
        r.consumed = step ? 0 : skip;
    } else {
        std::memset(padding, 0, 8);
        std::memcpy(padding, stream, size);
        r.start = padding;
        r.pos = 0;
        r.bits = load_le64(padding);
        r.consumed = skip + 8 * static_cast<unsigned>(8 - size);
    }
    return true;
}

// Negative once more bits were taken than the stream holds.
static inline std::int64_t bits_left(const BitReader& r) {
    return 8 * static_cast<std::int64_t>(r.pos) + 64 - static_cast<std::int64_t>(r.consumed);
}

// Moves the window down by the whole bytes used, as far as the start.
static inline void reload_bits(BitReader& r) {
    if (r.pos == 0)
        return;
    const std::size_t step = std::min<std::size_t>(r.consumed >> 3, r.pos);
    r.pos -= step;
    r.consumed -= 8 * static_cast<unsigned>(step);
    r.bits = load_le64(r.start + r.pos);
}

// Takes k bits (k <= 57); the caller has made sure they lie in the window.
// The shift in two steps keeps k = 0 defined; `& 63` covers consumed = 64,
// where only k = 0 can follow.
static inline std::uint32_t read_bits(BitReader& r, unsigned k) {
    const std::uint64_t top = r.bits << (r.consumed & 63);
    r.consumed += k;
    return static_cast<std::uint32_t>((top >> 1) >> (63 - k));
}

// The unused bits of the window at its top, zeros below them (all zero once
// the window is used up).
static inline std::uint64_t unused_bits(const BitReader& r) {
    return r.consumed < 64 ? r.bits << r.consumed : 0;
}

// ---- Windows with a marker bit -------------------------------------------------
//
// For loops that stay inside a stream: the window of the bytes that end at
// p, with `used` bits already taken, kept left-aligned, so that the next
// code is always in its top bits; a marker bit below the loaded bytes keeps
// the window nonzero, and its position tells how many bits are used.

static inline std::uint64_t open_window(const std::uint8_t* p, unsigned used) {
    return (load_le64(p) | 1) << used;
}

// Moves a window past the bits taken from it: back by whole bytes, the odd
// bits counted as used in the new window.
static inline void slide_window(const std::uint8_t*& p, std::uint64_t& b) {
    const auto used = static_cast<unsigned>(__builtin_ctzll(b));
    p -= used >> 3;
    b = open_window(p, used & 7);
}

// ---- Reader of forward headers -------------------------------------------------

// The bits at bit positions pos ... pos + 31 of src[0 .. size), zeros past
// its end.
static inline std::uint32_t peek_bits_forward(const std::uint8_t* src, std::size_t size,
                                              std::size_t pos) {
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

} // namespace torva
