// Every block the encoder writes decodes to exactly its samples.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/block_codec.h"
#include "codec_test_util.h"

using namespace torva;

namespace {

using Pcm = std::vector<std::int16_t>;

// One kind of test input. The name only labels failures; make must return exactly 2 * n
// interleaved values, left first, for any n including 0.
struct Signal {
    std::string name;
    std::function<Pcm(std::uint32_t n)> make;
};

static Pcm pairs(std::uint32_t n,
                 const std::function<void(std::uint32_t, std::int16_t&, std::int16_t&)>& fill) {
    // fill runs once per pair in rising order, which the noise signals need because they draw from
    // a generator as they go. Both samples start at 0, and n = 0 gives an empty vector.
    Pcm pcm(2 * std::size_t{n});
    for (std::uint32_t i = 0; i < n; ++i)
        fill(i, pcm[2 * i], pcm[2 * i + 1]);
    return pcm;
}

// Every signal depends on n alone, so a failing case can be repeated exactly.
static std::vector<Signal> signals() {
    return {
        {"silence", [](std::uint32_t n) { return Pcm(2 * std::size_t{n}, 0); }},
        {"constant",
         [](std::uint32_t n) {
             return pairs(n, [](std::uint32_t, std::int16_t& l, std::int16_t& r) {
                 l = 1234;
                 r = -30000;
             });
         }},
        {"ramp",
         [](std::uint32_t n) {
             return pairs(n, [](std::uint32_t i, std::int16_t& l, std::int16_t& r) {
                 // The arithmetic is unsigned and the cast keeps the low 16 bits, so i = 0 gives
                 // -20000. The right ramp falls faster and wraps in long blocks: -32765 at i =
                 // 10553, then 32766 at 10554. Its steady slope is thus broken by one full-scale
                 // jump.
                 l = static_cast<std::int16_t>(i * 3 - 20000);
                 r = static_cast<std::int16_t>(20000 - i * 5);
             });
         }},
        {"full-scale square",
         [](std::uint32_t n) {
             return pairs(n, [](std::uint32_t i, std::int16_t& l, std::int16_t& r) {
                 // The level flips every 37 pairs. The channels are in opposite phase, so side
                 // jumps between 65535 and -65535.
                 const bool up = (i / 37) % 2 == 0;
                 l = up ? 32767 : -32768;
                 r = up ? -32768 : 32767;
             });
         }},
        {"side extremes",
         [](std::uint32_t n) {
             return pairs(n, [](std::uint32_t i, std::int16_t& l, std::int16_t& r) {
                 // side +-65535 alternating with 0 and -1
                 const int k = i % 4;
                 l = k == 0 ? 32767 : k == 1 ? -32768 : k == 2 ? 0 : -1;
                 r = k == 0 ? -32768 : k == 1 ? 32767 : k == 2 ? 0 : 0;
             });
         }},
        {"full-scale noise",
         [](std::uint32_t n) {
             std::mt19937 rng(n);
             return pairs(n, [&](std::uint32_t, std::int16_t& l, std::int16_t& r) {
                 l = static_cast<std::int16_t>(rng());
                 r = static_cast<std::int16_t>(rng());
             });
         }},
        {"quiet noise",
         [](std::uint32_t n) {
             // The seed differs from that of the loud noise, so the two signals do not share a
             // sequence at the same length.
             std::mt19937 rng(n + 1);
             return pairs(n, [&](std::uint32_t, std::int16_t& l, std::int16_t& r) {
                 // The remainder is cast to int before the subtraction, as it is unsigned and
                 // would wrap below zero. Left stays within -3 to 3 and right within -2 to 2.
                 l = static_cast<std::int16_t>(static_cast<int>(rng() % 7) - 3);
                 r = static_cast<std::int16_t>(static_cast<int>(rng() % 5) - 2);
             });
         }},
        {"sines",
         [](std::uint32_t n) {
             return pairs(n, [](std::uint32_t i, std::int16_t& l, std::int16_t& r) {
                 l = static_cast<std::int16_t>(std::lround(20000 * std::sin(i * 0.031)));
                 r = static_cast<std::int16_t>(
                     std::lround(9000 * std::sin(i * 0.0071 + 1) + 3000 * std::sin(i * 0.9)));
             });
         }},
        {"clipped sine",
         [](std::uint32_t n) {
             return pairs(n, [](std::uint32_t i, std::int16_t& l, std::int16_t& r) {
                 const double v = 60000 * std::sin(i * 0.02);
                 // Clamping comes before the conversion, since v reaches +-60000 and would not fit
                 // in 16 bits. It leaves flat tops with sharp corners.
                 l = static_cast<std::int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, v))));
                 // Uses the clipped left value. The negation is done in int, so -32768 gives 16384
                 // without overflow.
                 r = static_cast<std::int16_t>(-l / 2);
             });
         }},
    };
}

// Pair counts: tiny blocks (below and at the predictor orders), and the
// sizes the block cut produces at its edges in both modes.
const std::uint32_t pair_counts[] = {0,    1,    2,    3,    5,    8,    9,    250,
                                     2049, 4096, 6144, 4097, 8193, 8192, 12288};

TEST(RoundTrip, SyntheticSignalsBothModes) {
    for (const Signal& signal : signals()) {
        for (std::uint8_t mode : {mode_normal, mode_fast}) {
            for (std::uint32_t n : pair_counts) {
                // Leaves 8192, 8193 and 12288 pairs to the fast mode; all other sizes run in both.
                if (mode == mode_normal && n > 6144)
                    continue;
                SCOPED_TRACE(testing::Message()
                             << signal.name << " mode " << int(mode) << " n " << n);
                const Pcm pcm = signal.make(n);
                const Bytes block = encode_pairs(pcm, mode);
                // Callers size their output by block_bound, as the work area test below does, so a
                // larger block would overrun it.
                ASSERT_LE(block.size(), block_bound(n, mode));
                const Decoded back = decode_pairs(block, n, mode);
                EXPECT_TRUE(back.intact);
                // Matching samples alone would not catch a decoder that stops short of the block's
                // end or runs past it, and the next block in a frame starts at this position.
                EXPECT_EQ(back.position, block.size());
                ASSERT_EQ(back.pcm, pcm_bytes(pcm));
            }
        }
    }
}

TEST(RoundTrip, OddValueCountDropsHalfPair) {
    // Five values are two pairs and a lone left sample. The encoder must ignore the 5, so the
    // decoder is asked for 2 pairs.
    const Pcm pcm = {1, 2, 3, 4, 5};
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        const Bytes block = encode_pairs(pcm, mode);
        const Decoded back = decode_pairs(block, 2, mode);
        EXPECT_TRUE(back.intact);
        EXPECT_EQ(back.pcm, pcm_bytes({1, 2, 3, 4}));
    }
}

TEST(RoundTrip, BlocksBackToBackInOneRecord) {
    // A frame is its blocks one after the other; each decode call starts
    // where the previous one ended.
    std::mt19937 rng(9);
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        // Three full blocks and 1000 bytes more, which is 250 pairs, so the frame does not divide
        // evenly into full blocks.
        const std::uint32_t frame_bytes = 3 * block_bytes(mode) + 1000;
        Pcm pcm(frame_bytes / 2);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.01) +
                                               static_cast<double>(rng() % 64));
        std::uint32_t sizes[max_blocks_per_frame];
        // The sizes are in bytes. A pair takes 4 bytes and a value 2, hence sizes[b] / 4 for the
        // pair count and offset / 2 for the index into pcm.
        const std::uint32_t blocks = cut_blocks(frame_bytes, mode, sizes);
        TestSlot enc(frame_bytes * 3 + 30 * blocks);
        std::uint32_t offset = 0;
        for (std::uint32_t b = 0; b < blocks; ++b) {
            // All blocks go to the same slot, each appended after the one before, so the slot must
            // not be reset inside the loop.
            encode_block(pcm_of(pcm.data() + offset / 2), sizes[b] / 4, enc.slot, mode,
                         portable_encode_kernels());
            offset += sizes[b];
        }
        const Bytes record = enc.written();
        const FlushRecord flush(record.data(), static_cast<std::uint32_t>(record.size()));
        TestSlot dec(frame_bytes);
        // Shared by all decode calls: each one reads its start here and leaves its end. Setting it
        // back to 0 in the loop would decode the first block again and again.
        std::uint32_t position = 0;
        for (std::uint32_t b = 0; b < blocks; ++b)
            EXPECT_TRUE(decode_block(flush.bytes.get(), flush.size, sizes[b] / 4, dec.slot,
                                     &position, mode, plain_decode_kernels()));
        EXPECT_EQ(position, record.size());
        EXPECT_EQ(dec.written(), pcm_bytes(pcm));
    }
}

TEST(RoundTrip, ResultDoesNotDependOnWorkAreaContents) {
    // Slots are reused by any thread for any block: nothing left in the work
    // area by an earlier block may show in the next one.
    std::mt19937 rng(12);
    Pcm pcm(2 * 3000);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(12000 * std::sin(static_cast<double>(i) * 0.002) +
                                           static_cast<double>(rng() % 2000));
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        Bytes coded[2];
        Bytes decoded[2];
        for (int fill = 0; fill < 2; ++fill) {
            // One buffer serves both directions, sized for the larger need. The decoder therefore
            // starts on whatever the encoder left behind, not on the clean fill.
            std::vector<std::uint8_t> work(std::max(encode_work_bytes(), decode_work_bytes()),
                                           fill ? 0xff : 0x00);
            std::vector<std::uint8_t> out(block_bound(3000, mode));
            Slot slot;
            slot.output = out.data();
            slot.output_capacity = static_cast<std::uint32_t>(out.size());
            slot.work = work.data();
            encode_block(pcm_of(pcm.data()), 3000, slot, mode, portable_encode_kernels());
            // After encoding, slot.position is the length of the block; the rest of out is unused
            // room.
            coded[fill] = Bytes(out.begin(), out.begin() + slot.position);

            std::vector<std::uint8_t> samples(4 * 3000);
            Slot back;
            back.output = samples.data();
            back.output_capacity = static_cast<std::uint32_t>(samples.size());
            back.work = work.data();
            std::uint32_t position = 0;
            EXPECT_TRUE(decode_block(coded[fill].data(),
                                     static_cast<std::uint32_t>(coded[fill].size()), 3000, back,
                                     &position, mode, plain_decode_kernels()));
            decoded[fill] = samples;
        }
        EXPECT_EQ(coded[0], coded[1]);
        EXPECT_EQ(decoded[0], decoded[1]);
        // The two runs agreeing is not enough, as both could be wrong in the same way, so one is
        // also held against the input.
        EXPECT_EQ(decoded[0], pcm_bytes(pcm));
    }
}

TEST(RoundTrip, OtherModeBytesDecodeAsNormal) {
    const Pcm pcm(2 * 100, 5);
    const Bytes block = encode_pairs(pcm, mode_normal);
    // The block was written in normal mode but is read with mode 7, which must take the normal
    // path and not be refused.
    const Decoded back = decode_pairs(block, 100, 7);
    EXPECT_TRUE(back.intact);
    EXPECT_EQ(back.pcm, pcm_bytes(pcm));
}

} // namespace
