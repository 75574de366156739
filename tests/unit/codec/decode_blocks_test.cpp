// decode_blocks with every kernel against a loop of decode_block: the same
// PCM bytes, read position and result, for frames of every block shape and
// for damaged records; and skip_blocks, which must find where each block
// ends as the loop does.
#include "codec/block_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codec/block_codec.h"
#include "codec/decode_variants.h"
#include "codec_test_util.h"

using namespace torva;

namespace {

// Pairs of a loud sine with noise, stretches of silence and full-scale
// noise, so that streams of every width and both difference orders occur.
std::vector<std::int16_t> make_pcm(std::mt19937& rng, std::uint32_t pairs) {
    // The kind of signal changes every 3000 pairs and repeats after 12000. Blocks of 4096 pairs
    // therefore mix kinds, while a frame shorter than 3000 pairs holds only the loud sine with
    // noise.
    std::vector<std::int16_t> pcm(2 * std::size_t{pairs});
    std::uniform_int_distribution<int> noise(-300, 300), full(-32768, 32767);
    for (std::uint32_t i = 0; i < pairs; ++i) {
        const std::uint32_t part = (i / 3000) % 4;
        // The channels differ in phase in the first part and in frequency in the last, so their
        // difference is not simply zero there.
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            int v = 0;
            // In the second part the integer division by 50 rounds toward zero: noise of -49 to 49
            // becomes 0 and the extremes become -6 and 6.
            if (part == 0)
                v = static_cast<int>(20000 * std::sin(0.01 * i + ch)) + noise(rng);
            else if (part == 1)
                v = noise(rng) / 50;
            else if (part == 2)
                v = full(rng);
            else
                v = static_cast<int>(9000 * std::sin(0.2 * i * (ch + 1)));
            pcm[2 * i + ch] = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
        }
    }
    return pcm;
}

// One coded frame with the input it came from. The record is the blocks' streams joined without
// lengths or separators, so pairs is needed to read it, and pcm holds two samples for each pair
// counted there.
struct Frame {
    std::vector<std::uint32_t> pairs;
    Bytes record;
    std::vector<std::int16_t> pcm;
};

Frame make_frame(std::mt19937& rng, const std::vector<std::uint32_t>& pairs, std::uint8_t mode) {
    Frame f{pairs, {}, {}};
    std::uint32_t total = 0;
    for (std::uint32_t n : pairs)
        total += n;
    f.pcm = make_pcm(rng, total);
    // Counts samples, hence the step of 2 * n per block.
    std::size_t at = 0;
    for (std::uint32_t n : pairs) {
        const std::vector<std::int16_t> block(f.pcm.begin() + static_cast<long>(at),
                                              f.pcm.begin() + static_cast<long>(at + 2 * n));
        // Each block is coded alone into a fresh slot and then appended, so its bytes do not
        // depend on its place in the frame.
        const Bytes coded = encode_pairs(block, mode);
        f.record.insert(f.record.end(), coded.begin(), coded.end());
        at += 2 * std::size_t{n};
    }
    return f;
}

struct FrameDecoded {
    Bytes pcm;
    bool intact;
    std::uint32_t position;
    std::vector<std::uint32_t> ends; // the block loop's position after each block
};

// A null kernels pointer selects the reference: one decode_block call per block with the plain
// kernels, noting the position after each. Otherwise one decode_blocks call handles the whole
// frame and ends stays empty.
FrameDecoded decode_with(const Frame& f, const Bytes& record, std::uint8_t mode,
                         const DecodeKernels* kernels) {
    std::size_t total = 0;
    for (std::uint32_t n : f.pairs)
        total += 4 * std::size_t{n};
    const FlushRecord flush(record.data(), static_cast<std::uint32_t>(record.size()));
    TestSlot s(total);
    std::uint32_t position = 0;
    bool intact = true;
    std::vector<std::uint32_t> ends;
    const auto count = static_cast<std::uint32_t>(f.pairs.size());
    if (kernels != nullptr) {
        intact = decode_blocks(flush.bytes.get(), flush.size, f.pairs.data(), count, s.slot,
                               &position, mode, *kernels);
    } else {
        for (std::uint32_t n : f.pairs) {
            // With &= the call is made even after an earlier block failed. A short-circuiting &&
            // would skip the later blocks and leave their PCM and end positions out of the
            // comparison.
            intact &= decode_block(flush.bytes.get(), flush.size, n, s.slot, &position, mode,
                                   plain_decode_kernels());
            ends.push_back(position);
        }
    }
    // Holds for damaged records too: a failed block must still advance the output by its full 4 *
    // n bytes, so the blocks after it keep their places.
    EXPECT_EQ(s.slot.position, total);
    return {s.written(), intact, position, ends};
}

std::vector<DecodeKernels> every_kernel() {
    DecodeKernels all[max_decode_variants];
    // The returned count ends the range, so array entries that were not filled are left out.
    return std::vector<DecodeKernels>(all, all + list_decode_kernels(all));
}

// Returns the loop's result.
bool expect_same_as_block_loop(const Frame& f, const Bytes& record, std::uint8_t mode) {
    // The block loop's result is the standard for every kernel, whether or not the record is
    // intact. On damaged input the PCM, the position and the verdict must all still match.
    const FrameDecoded want = decode_with(f, record, mode, nullptr);
    for (const DecodeKernels& k : every_kernel()) {
        const FrameDecoded got = decode_with(f, record, mode, &k);
        EXPECT_TRUE(got.pcm == want.pcm) << k.name;
        EXPECT_EQ(got.intact, want.intact) << k.name;
        EXPECT_EQ(got.position, want.position) << k.name;
    }
    const FlushRecord flush(record.data(), static_cast<std::uint32_t>(record.size()));
    std::uint32_t position = 0;
    for (std::size_t i = 0; i < f.pairs.size(); ++i) {
        // Called for one block at a time with position carried over, so a wrong end is reported at
        // the block where it first occurs. This is checked on damaged records as well.
        skip_blocks(flush.bytes.get(), flush.size, &f.pairs[i], 1, &position, mode);
        EXPECT_EQ(position, want.ends[i]) << "skip_blocks, block " << i;
    }
    return want.intact;
}

struct FrameShape {
    std::uint8_t mode;
    std::vector<std::uint32_t> pairs;
};

// The tests below pick entries by index, so a new shape belongs at the end. One inserted earlier
// would silently change what they cover.
const FrameShape frame_shapes[] = {
    {mode_normal, std::vector<std::uint32_t>(16, 4096)},                         // full batches
    {mode_normal, {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 6143}}, // longer last
    {mode_normal, {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 2049}},
    {mode_fast, {8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 12288}},
    {mode_fast, {8192, 8192, 8192, 4097}},
    {mode_normal, {1, 2, 3, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 13}}, // around P and the passes
    {mode_fast, {1, 2, 3, 5, 5, 5, 5, 5, 5, 5, 5, 7, 7}},
    {mode_normal, {0}},
    {mode_fast, {12288, 12288, 12288, 12288, 12288, 12288}}, // more than the area holds
};

TEST(DecodeBlocks, SameAsBlockLoopForEveryShape) {
    std::mt19937 rng(41);
    for (const FrameShape& shape : frame_shapes) {
        const Frame f = make_frame(rng, shape.pairs, shape.mode);
        // The reference loop is checked against the input first. Without this, kernels that agreed
        // with a wrong loop would pass.
        const FrameDecoded plain = decode_with(f, f.record, shape.mode, nullptr);
        ASSERT_TRUE(plain.intact);
        ASSERT_EQ(plain.pcm, pcm_bytes(f.pcm));
        expect_same_as_block_loop(f, f.record, shape.mode);
    }
}

TEST(DecodeBlocks, SameAsBlockLoopOnDamagedRecords) {
    std::mt19937 rng(42);
    const FrameShape shapes[] = {frame_shapes[1], frame_shapes[4], frame_shapes[6]};
    int damaged = 0;
    for (const FrameShape& shape : shapes) {
        const Frame f = make_frame(rng, shape.pairs, shape.mode);
        // Rounds 0, 3, 6 and 9 shorten the record and the other eight change bytes, which makes 36
        // damaged records over the three shapes.
        for (int round = 0; round < 12; ++round) {
            Bytes record = f.record;
            if (round % 3 == 0) {
                // The new length is between 0 and size - 1, so at least one byte is lost and the
                // record may end up empty.
                record.resize(rng() % record.size()); // cut short
            } else {
                // Round 1 makes 2 changes and round 11 makes 12. The XOR value runs from 1 to 255,
                // never 0, so each change alters its byte, though a second hit on the same byte
                // can undo the first.
                for (int flips = 0; flips < 1 + round; ++flips)
                    record[rng() % record.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            }
            damaged += !expect_same_as_block_loop(f, record, shape.mode);
        }
    }
    // More than 20 of the 36 records must be reported as damaged. The margin allows for changes
    // that still decode without a report.
    EXPECT_GT(damaged, 20);
}

// decode_channels, which reads the first planes of the streams two at a
// time, against one decode_channel call per stream: the same residuals,
// headers, position and result, on whole and damaged records of equal
// blocks. (Everything above goes through decode_channels too.)
TEST(DecodeChannels, SameAsOneStreamAtATime) {
    std::mt19937 rng(43);
    const FrameShape shapes[] = {
        frame_shapes[0], frame_shapes[4], {mode_normal, std::vector<std::uint32_t>(5, 300)}};
    for (const FrameShape& shape : shapes) {
        const Frame f = make_frame(rng, shape.pairs, shape.mode);
        // Both sides read every stream with the first block's pair count. The test asks that they
        // agree, not that the result is intact.
        const std::uint32_t n = shape.pairs[0];
        // Every block contributes two streams, side and then mid.
        const auto count = static_cast<std::uint32_t>(2 * shape.pairs.size());
        // Round 0 keeps the record whole, rounds 1, 5, 9 and 13 shorten it, and each other round
        // changes as many bytes as its number.
        for (int round = 0; round < 16; ++round) {
            Bytes record = f.record;
            if (round % 4 == 1) {
                record.resize(rng() % record.size());
            } else if (round > 0) {
                for (int flips = 0; flips < round; ++flips)
                    record[rng() % record.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            }
            const FlushRecord flush(record.data(), static_cast<std::uint32_t>(record.size()));
            for (const DecodeKernels& k : every_kernel()) {
                SCOPED_TRACE(testing::Message() << "round " << round << " " << k.name);
                // No output room is needed, since the residuals go to the caller's arrays and no
                // PCM is written.
                TestSlot s(0);
                // Both arrays start as zeros, so entries that neither side writes after a failure
                // compare equal.
                std::vector<std::int32_t> one(count * std::size_t{n}), all(one.size());
                std::vector<ChannelHeader> one_header(count), all_header(count);
                std::uint32_t one_position = 0, all_position = 0;
                bool one_intact = true;
                for (std::uint32_t c = 0; c < count; ++c)
                    one_intact &=
                        decode_channel(flush.bytes.get(), flush.size, n, &one_position, shape.mode,
                                       s.slot, k, one.data() + c * n, &one_header[c]);
                std::vector<std::int32_t*> r(count);
                std::vector<ChannelHeader*> headers(count);
                for (std::uint32_t c = 0; c < count; ++c) {
                    // Stream c owns the n entries from c * n, the same layout as in one, so the
                    // two arrays can be compared whole.
                    r[c] = all.data() + c * n;
                    headers[c] = &all_header[c];
                }
                EXPECT_EQ(decode_channels(flush.bytes.get(), flush.size, n, &all_position,
                                          shape.mode, s.slot, k, r.data(), headers.data(), count),
                          one_intact);
                EXPECT_EQ(all_position, one_position);
                EXPECT_TRUE(all == one);
                for (std::uint32_t c = 0; c < count; ++c) {
                    // All 8 coefficient bytes are compared in both modes, including those beyond
                    // the 2 that a fast stream carries.
                    EXPECT_EQ(
                        0, std::memcmp(all_header[c].coefficients, one_header[c].coefficients, 8));
                    EXPECT_EQ(all_header[c].second_order, one_header[c].second_order);
                    EXPECT_EQ(all_header[c].short_residuals, one_header[c].short_residuals);
                }
            }
        }
    }
}

} // namespace
