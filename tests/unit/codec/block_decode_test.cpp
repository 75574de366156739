// The decoder on hand-built streams and on damaged input.
#include "codec/block_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/block_codec.h"
#include "codec/section.h"
#include "codec/transforms.h"
#include "codec_test_util.h"
#include "common/byte_order.h"
#include "format/channel_stream.h"
#include "kit/fse.h"
#include "kit/huf.h"

using namespace torva;

namespace {

// Builds a channel stream field by field.
struct StreamBuilder {
    // Grows in call order, which must be the order of the stream: the coefficient bytes, the
    // header byte, an escape count with its entries at the widths 17 and 18 used here, then the
    // high plane and the low plane. The header byte holds the second-order flag in bit 0, the
    // width from bit 1 up, and the FSE flag as 64.
    Bytes bytes;
    // Appends P coefficient bytes of 128. The tests pass 2 for fast mode and 8 for normal mode,
    // and a wrong count would shift the header byte.
    StreamBuilder& neutral(std::uint32_t P) {
        bytes.insert(bytes.end(), P, 128);
        return *this;
    }
    StreamBuilder& byte(std::uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    StreamBuilder& u16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    // Low byte first, as in u16: 5 becomes 5, 0, 0, 0.
    StreamBuilder& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // A length field of 0 marks a plane stored as it is. The plane's size is not written, so the
    // decoder has to take it from n.
    StreamBuilder& raw(const Bytes& plane) {
        u16(0);
        bytes.insert(bytes.end(), plane.begin(), plane.end());
        return *this;
    }
    // A section of L = n: read as the raw plane by Huff0 only.
    StreamBuilder& huf_copy(const Bytes& plane) {
        // The length field has 16 bits, so plane may hold at most 65,535 bytes.
        u16(static_cast<std::uint16_t>(plane.size()));
        bytes.insert(bytes.end(), plane.begin(), plane.end());
        return *this;
    }
    // Adds no length field, which suits sections that the packers have already completed.
    StreamBuilder& append(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

struct ChannelRead {
    std::vector<std::int32_t> r;
    ChannelHeader header;
    bool intact;
    std::uint32_t position;
};

// Decodes one channel of n values from stream and gathers all that the decoder reports, so that
// each test can check values, header, verdict and end position together.
static ChannelRead read_channel(const Bytes& stream, std::uint32_t n, std::uint8_t mode) {
    const FlushRecord record(stream.data(), static_cast<std::uint32_t>(stream.size()));
    // The values start at 12345 rather than 0, so one that the decoder leaves unwritten cannot
    // pass for a decoded zero.
    ChannelRead out{std::vector<std::int32_t>(n, 12345), {}, false, 0};
    TestSlot slot(0);
    out.intact = decode_channel(record.bytes.get(), record.size, n, &out.position, mode, slot.slot,
                                plain_decode_kernels(), out.r.data(), &out.header);
    return out;
}

TEST(DecodeChannel, FastModeIgnoresLowPlaneFseFlag) {
    const std::uint32_t n = 16;
    Bytes high(n), low(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        high[i] = static_cast<std::uint8_t>(i % 3);
        // Wraps modulo 256: i = 7 gives 259, stored as 3.
        low[i] = static_cast<std::uint8_t>(37 * i);
    }
    // Width 12 with the FSE flag; the low plane is a Huff0 section that only
    // Huff0 reads as the plane (L = n).
    StreamBuilder s;
    // The header byte is 24 + 64 = 88. If the flag were obeyed, the low section would go to the
    // FSE reader and not come back as the plane.
    s.neutral(2).byte(2 * 12 + 64).raw(high).huf_copy(low);
    const ChannelRead got = read_channel(s.bytes, n, mode_fast);
    EXPECT_TRUE(got.intact);
    // Every byte must be consumed, which shows that both sections were measured correctly.
    EXPECT_EQ(got.position, s.bytes.size());
    // A code is high * 256 + low, and unzigzag maps even codes to values from 0 up and odd ones to
    // negatives. For i = 5 the planes hold 2 and 185, so the code is 697 and the value -349.
    for (std::uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(got.r[i], unzigzag(high[i] * 256u + low[i]));

    // The same with real Huff0 data from the packer.
    Bytes spread(4096);
    std::mt19937 rng(3);
    // Using only 20 of the 256 byte values leaves Huff0 something to compress.
    for (auto& b : spread)
        b = static_cast<std::uint8_t>(rng() % 20);
    TestSlot packed(spread.size() + 3);
    Bytes scratch(pack_scratch_bytes(4096));
    pack_huf(spread.data(), 4096, packed.slot, scratch.data(), HUF_compress);
    StreamBuilder t;
    // A high plane of ones puts the codes at 256 to 275, which fit the width of 9.
    t.neutral(2).byte(2 * 9 + 64).raw(Bytes(4096, 1)).append(packed.written());
    const ChannelRead real = read_channel(t.bytes, 4096, mode_fast);
    EXPECT_TRUE(real.intact);
    for (std::uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(real.r[i], unzigzag(256u + spread[i]));
}

// Packs the same low plane with each coder in turn and sets the flag to match, so a decoder that
// picked the wrong coder would fail one of the two passes.
TEST(DecodeChannel, NormalModeFlagSelectsLowPlaneCoder) {
    const std::uint32_t n = 300;
    Bytes low(n);
    // One byte in five is 3 and the others are 0, a skew that both coders can use.
    for (std::uint32_t i = 0; i < n; ++i)
        low[i] = static_cast<std::uint8_t>(i % 5 == 0 ? 3 : 0);
    for (bool flag : {false, true}) {
        TestSlot packed(n + 3);
        Bytes scratch(pack_scratch_bytes(n));
        if (flag)
            pack_fse(low.data(), n, packed.slot, scratch.data(), FSE_compress);
        else
            pack_huf(low.data(), n, packed.slot, scratch.data(), HUF_compress);
        StreamBuilder s;
        // The header byte is 21 for Huff0 and 85 for FSE. Its lowest bit must come back as
        // second_order, and the width of 10 has room for the largest code, 512 + 3 = 515.
        s.neutral(8).byte(static_cast<std::uint8_t>(1 + 2 * 10 + (flag ? 64 : 0)));
        s.raw(Bytes(n, 2)).append(packed.written());
        const ChannelRead got = read_channel(s.bytes, n, mode_normal);
        EXPECT_TRUE(got.intact) << flag;
        EXPECT_TRUE(got.header.second_order);
        for (std::uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(got.r[i], unzigzag(512u + low[i]));
    }
}

TEST(DecodeChannel, EscapesInOrder) {
    // Codes: 65535 (entry 0), 65534 (255/254, not escaped), 70000, 65535 + 5.
    const Bytes high = {255, 255, 255, 255, 0};
    const Bytes low = {255, 254, 255, 255, 7};
    StreamBuilder s;
    // An entry holds the amount above 65535, and only a 255/255 pair takes one. The entries 0,
    // 4465 and 5 therefore go to positions 0, 2 and 3 and give the codes 65535, 70000 and 65540.
    // The pair 255/254 at position 1 must not use one up.
    s.neutral(2).byte(2 * 18).u16(3).u32(0).u32(70000 - 65535).u32(5).raw(high).raw(low);
    const ChannelRead got = read_channel(s.bytes, 5, mode_fast);
    EXPECT_TRUE(got.intact);
    EXPECT_EQ(got.position, s.bytes.size());
    const std::vector<std::int32_t> want = {-32768, unzigzag(65534), unzigzag(70000),
                                            unzigzag(65540), unzigzag(7)};
    EXPECT_EQ(got.r, want);
    EXPECT_EQ(want[0], -32768);
}

TEST(DecodeChannel, WidthZeroReadsOnePlane) {
    StreamBuilder s;
    s.neutral(8).byte(0).raw({4, 5});
    const ChannelRead got = read_channel(s.bytes, 2, mode_normal);
    EXPECT_TRUE(got.intact);
    // Each code is a single byte here: 4 is even and gives 2, 5 is odd and gives -3.
    EXPECT_EQ(got.r, (std::vector<std::int32_t>{2, -3}));
}

// Damage has two outcomes. When the coefficients, header byte or escape list cannot be read, the
// whole channel is zeroed. When the fault comes later, the channel is still reported as damaged
// but need not be all zero. In both cases the position moves to the end of the stream.
TEST(DecodeChannel, DamagedStreams) {
    struct Case {
        const char* name;
        Bytes stream;
        std::uint32_t n;
        bool zeroed; // the whole channel given up
    };
    const Bytes two_255 = {255, 255};
    // The header byte 34 means width 17, which brings in an escape list; 20 is width 10 with two
    // planes and 4 is width 2 with one. The row "too few entries" is used again by its index
    // below, so it must stay sixth.
    const Case cases[] = {
        {"no header", StreamBuilder().neutral(2).bytes, 2, true},
        {"short coefficients", Bytes{128}, 2, true},
        {"escape count above n",
         StreamBuilder()
             .neutral(2)
             .byte(34)
             .u16(3)
             .u32(0)
             .u32(0)
             .u32(0)
             .raw(two_255)
             .raw(two_255)
             .bytes,
         2, true},
        {"escape list past the end", StreamBuilder().neutral(2).byte(34).u16(2).u32(0).bytes, 2,
         true},
        {"escape count missing", StreamBuilder().neutral(2).byte(34).byte(1).bytes, 2, true},
        {"too few entries",
         StreamBuilder().neutral(2).byte(34).u16(1).u32(9).raw(two_255).raw(two_255).bytes, 2,
         false},
        {"second plane missing", StreamBuilder().neutral(2).byte(20).raw({1, 2}).bytes, 2, false},
        {"plane cut short", StreamBuilder().neutral(2).byte(4).u16(0).byte(1).bytes, 2, false},
    };
    for (const Case& c : cases) {
        const ChannelRead got = read_channel(c.stream, c.n, mode_fast);
        EXPECT_FALSE(got.intact) << c.name;
        EXPECT_EQ(got.position, c.stream.size()) << c.name;
        if (c.zeroed) {
            EXPECT_EQ(got.r, std::vector<std::int32_t>(c.n, 0)) << c.name;
        }
    }
    // Too few entries: the first marked value takes the entry, the second
    // keeps the code 65535.
    const ChannelRead few = read_channel(cases[5].stream, 2, mode_fast);
    // The single entry 9 gives 65535 + 9 = 65544, which decodes to 32772.
    EXPECT_EQ(few.r, (std::vector<std::int32_t>{unzigzag(65544), -32768}));
}

// Blocks of several kinds, both modes, to damage.
struct Sample {
    std::uint8_t mode;
    // Counts left/right pairs, so the block stands for 2 * n samples.
    std::uint32_t n;
    Bytes block;
};

// Encodes 36 blocks: two modes, six lengths and three kinds of signal. The generator has a fixed
// seed, so each call returns the same blocks and a failure can be repeated.
static std::vector<Sample> sample_blocks() {
    std::vector<Sample> out;
    std::mt19937 rng(77);
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        for (std::uint32_t n : {0u, 1u, 2u, 7u, 300u, 2049u}) {
            for (int kind = 0; kind < 3; ++kind) {
                std::vector<std::int16_t> pcm(2 * n);
                for (std::size_t i = 0; i < pcm.size(); ++i) {
                    // The cast keeps the low 16 bits of the random number, so the samples cover
                    // the full range.
                    if (kind == 0) // loud noise: escapes
                        pcm[i] = static_cast<std::int16_t>(rng());
                    else if (kind == 1) // music-like
                        pcm[i] = static_cast<std::int16_t>(
                            9000 * std::sin(static_cast<double>(i) * 0.013) +
                            static_cast<double>(rng() % 300));
                    else // quiet: one plane
                        pcm[i] = static_cast<std::int16_t>(rng() % 9);
                }
                out.push_back({mode, n, encode_pairs(pcm, mode)});
            }
        }
    }
    return out;
}

// What must hold for any input, however damaged: the output has 4 bytes for each pair asked for,
// and the position does not pass the end of the input. The intact flag is left out because a
// changed block can still decode.
static void expect_contained(const Decoded& d, std::uint32_t n, std::uint32_t size) {
    EXPECT_EQ(d.pcm.size(), 4u * n);
    EXPECT_LE(d.position, size);
}

TEST(DecodeBlock, TruncatedAtEveryLengthIsDamaged) {
    for (const Sample& s : sample_blocks()) {
        const auto full = static_cast<std::uint32_t>(s.block.size());
        // Blocks above 3000 bytes are cut at every seventh length only, which keeps the number of
        // decodes down.
        const std::uint32_t step = full > 3000 ? 7 : 1;
        // Stops short of full, since the complete block is intact.
        for (std::uint32_t size = 0; size < full; size += step) {
            const Decoded d = decode_pairs(s.block.data(), size, s.n, s.mode);
            expect_contained(d, s.n, size);
            ASSERT_FALSE(d.intact) << "n " << s.n << " size " << size << " of " << full;
        }
    }
}

TEST(DecodeBlock, BitFlipsStayInside) {
    std::mt19937 rng(5);
    for (const Sample& s : sample_blocks()) {
        const auto size = static_cast<std::uint32_t>(s.block.size());
        // A block of up to 50 bytes has at most 400 bits, so each is flipped once in order. Longer
        // blocks get 400 random picks. An empty block gives no flips, which also keeps the
        // remainder below from dividing by zero.
        const std::uint32_t flips = std::min<std::uint32_t>(8 * size, 400);
        for (std::uint32_t f = 0; f < flips; ++f) {
            // Starts from a fresh copy, so each decode sees exactly one wrong bit.
            Bytes damaged = s.block;
            const auto bit = static_cast<std::uint32_t>(flips == 8 * size ? f : rng() % (8 * size));
            // Bit 13, for example, is bit 5 of byte 1.
            damaged[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
            expect_contained(decode_pairs(damaged, s.n, s.mode), s.n, size);
        }
    }
}

TEST(DecodeBlock, RandomBytesStayInside) {
    std::mt19937 rng(6);
    for (int round = 0; round < 3000; ++round) {
        const std::uint8_t mode = static_cast<std::uint8_t>(round % 2);
        // About a third of the rounds ask for fewer than 16 pairs, where the edge cases of short
        // blocks lie; the others go up to 2999.
        const auto n = static_cast<std::uint32_t>(rng() % 3 == 0 ? rng() % 16 : rng() % 3000);
        Bytes record(rng() % 600);
        for (auto& b : record)
            b = static_cast<std::uint8_t>(rng());
        // Often make the header plausible, so that sections get parsed.
        const std::uint32_t P = predictor_order(mode);
        // Clears the top bit of the byte after the coefficients in two rounds of three. The size
        // test comes first because the record may be too short to have that byte.
        if (record.size() > P && round % 3 != 0)
            record[P] = static_cast<std::uint8_t>(record[P] & 0x7f);
        expect_contained(decode_pairs(record, n, mode), n,
                         static_cast<std::uint32_t>(record.size()));
    }
}

TEST(DecodeBlock, MutatedSectionsStayInside) {
    // Replace runs of bytes inside real blocks with random ones: the kit
    // sees damaged data with plausible lengths around it.
    std::mt19937 rng(8);
    for (const Sample& s : sample_blocks()) {
        // Leaves out the tiny blocks, among them any empty one, for which the remainder below
        // would divide by zero.
        if (s.block.size() < 16)
            continue;
        for (int round = 0; round < 60; ++round) {
            Bytes damaged = s.block;
            const std::size_t at = rng() % damaged.size();
            const std::size_t len = 1 + rng() % 24;
            // The run of 1 to 24 bytes is cut off at the end of the block, so the block keeps its
            // size.
            for (std::size_t i = at; i < damaged.size() && i < at + len; ++i)
                damaged[i] = static_cast<std::uint8_t>(rng());
            expect_contained(decode_pairs(damaged, s.n, s.mode), s.n,
                             static_cast<std::uint32_t>(damaged.size()));
        }
    }
}

// Three bytes cannot hold 100 pairs in either mode. The position must end at 3, the end of the
// input, and the output must still be complete: 100 pairs of 4 bytes, all zero.
TEST(DecodeBlock, DamagedBlockParksPositionAndStillWritesPairs) {
    const Bytes garbage = {1, 2, 3};
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        const Decoded d = decode_pairs(garbage, 100, mode);
        EXPECT_FALSE(d.intact);
        EXPECT_EQ(d.position, 3u);
        EXPECT_EQ(d.pcm, Bytes(400, 0));
    }
}

} // namespace
