// The bit streams of kit/bitstream.h: fields written with each flush come
// back, last first, from the backward reader, which stops exactly at the
// stream's first bit; the placed-code form of the stream loops writes the
// same bytes as the writer; the marker-bit windows and the forward header
// reader see the bits the plain definitions say. Marker bytes on both sides
// of each stream show that nothing is written outside it.
#include "kit/bitstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

using namespace torva;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Field {
    std::uint32_t value;
    unsigned bits;
};

// Fields of 0 to max_bits bits, the value within its width.
std::vector<Field> random_fields(std::size_t count, unsigned max_bits, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Field> fields(count);
    for (Field& f : fields) {
        f.bits = static_cast<unsigned>(rng() % (max_bits + 1));
        f.value = f.bits == 0 ? 0 : static_cast<std::uint32_t>(rng()) & low_bits(f.bits);
    }
    return fields;
}

// Bit i of the stream, the plain definition.
unsigned bit_at(const std::uint8_t* stream, std::size_t i) {
    return (stream[i / 8] >> (i % 8)) & 1;
}

std::size_t stream_bytes(const std::vector<Field>& fields) {
    std::size_t bits = 1; // the end mark
    for (const Field& f : fields)
        bits += f.bits;
    return (bits + 7) / 8;
}

constexpr std::uint8_t marker = 0xa5;
constexpr std::size_t margin = 16;

enum class Flush { fast, exact, within };

// Writes the fields and the end mark into a window of exactly the stream's
// size between two margins of markers (the fast flush stores 8 bytes past
// the window: it gets its room), flushing after each field.
Bytes write_stream(const std::vector<Field>& fields, Flush flush) {
    const std::size_t size = stream_bytes(fields);
    Bytes buffer(margin + size + margin, marker);
    BitWriter w = start_bit_writer(buffer.data() + margin, size);
    const auto flush_now = [&] {
        if (flush == Flush::fast)
            flush_bits_fast(w);
        else if (flush == Flush::exact)
            flush_bits_exact(w);
        else
            flush_bits_within(w);
    };
    for (const Field& f : fields) {
        put_bits(w, f.value, f.bits);
        flush_now();
    }
    put_bits(w, 1, 1);
    pad_bits(w);
    flush_now();
    EXPECT_EQ(w.pos, size);
    if (flush != Flush::fast) {
        for (std::size_t i = 0; i < margin; ++i) {
            EXPECT_EQ(buffer[i], marker) << "before, byte " << i;
            EXPECT_EQ(buffer[margin + size + i], marker) << "after, byte " << i;
        }
    }
    return Bytes(buffer.begin() + margin, buffer.begin() + margin + static_cast<long>(size));
}

TEST(Bitstream, FieldsComeBackLastFirstAndTheReaderStopsAtBitZero) {
    const std::size_t counts[] = {0, 1, 2, 3, 7, 30, 200, 5000};
    unsigned seed = 1;
    for (const std::size_t count : counts) {
        for (const unsigned max_bits : {1u, 8u, 13u, 25u}) {
            const std::vector<Field> fields = random_fields(count, max_bits, seed++);
            const Bytes fast = write_stream(fields, Flush::fast);
            EXPECT_EQ(write_stream(fields, Flush::exact), fast);
            EXPECT_EQ(write_stream(fields, Flush::within), fast);
            SCOPED_TRACE(testing::Message() << count << " fields of up to " << max_bits << " bits, "
                                            << fast.size() << " bytes");
            // The plain definition: the fields one after another from bit 0.
            std::size_t at = 0;
            for (const Field& f : fields)
                for (unsigned b = 0; b < f.bits; ++b, ++at)
                    ASSERT_EQ(bit_at(fast.data(), at), (f.value >> b) & 1);
            const std::size_t field_bits = at;
            ASSERT_EQ(bit_at(fast.data(), at), 1u); // the end mark
            for (++at; at < 8 * fast.size(); ++at)
                ASSERT_EQ(bit_at(fast.data(), at), 0u);

            BitReader r;
            std::uint8_t padding[8];
            ASSERT_TRUE(open_bit_reader(r, padding, fast.data(), fast.size()));
            EXPECT_EQ(bits_left(r), static_cast<std::int64_t>(field_bits));
            for (std::size_t k = fields.size(); k > 0; --k) {
                reload_bits(r);
                ASSERT_GE(bits_left(r), fields[k - 1].bits);
                EXPECT_EQ(read_bits(r, fields[k - 1].bits), fields[k - 1].value) << "field " << k;
            }
            reload_bits(r);
            EXPECT_EQ(bits_left(r), 0);
            EXPECT_EQ(unused_bits(r), 0u);
        }
    }
}

TEST(Bitstream, StreamsWithoutAnEndMarkAreRefused) {
    BitReader r;
    std::uint8_t padding[8];
    const Bytes zero_last = {1, 2, 0};
    EXPECT_FALSE(open_bit_reader(r, padding, zero_last.data(), 0));
    EXPECT_FALSE(open_bit_reader(r, padding, zero_last.data(), zero_last.size()));
    // A last byte of only the mark: no bits in it.
    const Bytes mark_only = {0x80};
    ASSERT_TRUE(open_bit_reader(r, padding, mark_only.data(), mark_only.size()));
    EXPECT_EQ(bits_left(r), 7);
    const Bytes long_mark = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1};
    ASSERT_TRUE(open_bit_reader(r, padding, long_mark.data(), long_mark.size()));
    EXPECT_EQ(bits_left(r), 72);
}

// Codes placed at the top of the register, as Huff0's stream loop writes
// them, give the bytes the writer gives for the same codes.
TEST(Bitstream, PlacedCodesWriteWhatTheWriterWrites) {
    unsigned seed = 50;
    for (const std::size_t count : {std::size_t{1}, std::size_t{9}, std::size_t{4000}}) {
        std::vector<Field> fields = random_fields(count, 12, seed++);
        for (Field& f : fields)
            f.bits = std::max(f.bits, 1u); // codes have at least one bit
        const Bytes plain = write_stream(fields, Flush::within);

        const std::size_t size = plain.size();
        Bytes buffer(margin + size + margin, marker);
        BitWriter w = start_bit_writer(buffer.data() + margin, size);
        // The first field through the writer, the others placed, as the
        // loop takes over a writer with bits pending.
        put_bits(w, fields[0].value, fields[0].bits);
        std::uint64_t top = pending_at_top(w);
        unsigned pending = w.count;
        std::uint8_t* ptr = w.out + w.pos;
        for (std::size_t k = 1; k < fields.size(); ++k) {
            const std::uint64_t entry = placed_code(fields[k].value, fields[k].bits);
            EXPECT_EQ(code_of_placed(entry), fields[k].value);
            put_placed_code(top, pending, entry);
            flush_placed_codes<false>(top, pending, ptr, w.out + w.limit);
        }
        w.bits = pending_at_bottom(top, pending);
        w.count = pending;
        w.pos = static_cast<std::size_t>(ptr - w.out);
        put_bits(w, 1, 1);
        pad_bits(w);
        flush_bits_within(w);
        EXPECT_EQ(w.pos, size);
        EXPECT_EQ(Bytes(buffer.begin() + margin, buffer.begin() + margin + static_cast<long>(size)),
                  plain)
            << count << " codes";
        for (std::size_t i = 0; i < margin; ++i) {
            EXPECT_EQ(buffer[i], marker);
            EXPECT_EQ(buffer[margin + size + i], marker);
        }
    }
}

// A marker-bit window opened at any byte with any bits used holds the bits
// below them, and slides back by the whole bytes taken.
TEST(Bitstream, MarkerWindowsHoldTheBitsBelow) {
    Bytes stream(64);
    std::mt19937 rng(9);
    for (std::uint8_t& b : stream)
        b = static_cast<std::uint8_t>(rng());
    for (std::size_t at = 16; at < 40; ++at) {
        for (unsigned used = 0; used < 8; ++used) {
            const std::uint8_t* p = stream.data() + at;
            std::uint64_t b = open_window(p, used);
            // Its top bit is bit 63 - used of the 8 bytes at p.
            for (unsigned i = 0; i < 40; ++i) {
                const std::size_t bit = 8 * at + 63 - used - i;
                EXPECT_EQ((b >> (63 - i)) & 1, bit_at(stream.data(), bit));
            }
            const unsigned take = static_cast<unsigned>(3 + (at + used) % 40);
            b <<= take;
            slide_window(p, b);
            const std::size_t next = 8 * at + 63 - used - take; // the next bit
            EXPECT_EQ((b >> 63) & 1, bit_at(stream.data(), next));
            EXPECT_EQ(static_cast<std::size_t>(p - stream.data()), at - (used + take) / 8);
        }
    }
}

TEST(Bitstream, ForwardPeekReadsZerosPastTheEnd) {
    const Bytes src = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x0f, 0xe1, 0xd2};
    for (std::size_t size = 0; size <= src.size(); ++size) {
        for (std::size_t pos = 0; pos < 8 * size + 8; ++pos) {
            std::uint32_t expected = 0;
            for (unsigned i = 0; i < 32; ++i)
                if (pos + i < 8 * size)
                    expected |= static_cast<std::uint32_t>(bit_at(src.data(), pos + i)) << i;
            ASSERT_EQ(peek_bits_forward(src.data(), size, pos), expected)
                << "size " << size << " pos " << pos;
        }
    }
}

} // namespace
