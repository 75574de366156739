// The searching levels of the block encoder: what they rank by, that they
// keep encode_block's choice unless another is better, and that every block
// they write decodes, the same bytes from every variant of the passes.
#include "codec/search/best_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/block_codec.h"
#include "codec/block_decode.h"
#include "codec/block_encode.h"
#include "codec/encode_kernels.h"
#include "format/channel_stream.h"
#include "tests/support/wav_fixture.h"
#include "tests/unit/codec/codec_test_util.h"

using namespace torva;

namespace {

using Pcm = std::vector<std::int16_t>;

TEST(BestSearch, PlaneEntropyBits) {
    std::uint32_t counts[256] = {};
    counts[7] = 4096;
    EXPECT_EQ(plane_entropy_bits(counts, 4096), 0.0);
    counts[7] = 2048;
    counts[9] = 2048;
    EXPECT_NEAR(plane_entropy_bits(counts, 4096), 4096.0, 1e-9);
    std::fill(counts, counts + 256, 16u);
    EXPECT_NEAR(plane_entropy_bits(counts, 4096), 8.0 * 4096, 1e-9);
    std::fill(counts, counts + 256, 0u);
    counts[0] = 3;
    counts[200] = 1;
    // 4 log2 4 - 3 log2 3 - 1 log2 1
    EXPECT_NEAR(plane_entropy_bits(counts, 4), 8.0 - 3.0 * std::log2(3.0), 1e-12);
    counts[0] = 0;
    counts[200] = 0;
    EXPECT_EQ(plane_entropy_bits(counts, 0), 0.0);
}

TEST(BestSearch, CountPlaneCountsAsCountBytes) {
    std::mt19937 rng(3);
    for (const std::uint32_t n : {0u, 1u, 15u, 16u, 17u, 4095u, 4096u, 6144u, 12288u}) {
        for (const std::uint32_t top : {0u, 1u, 3u, 4u, 14u, 15u, 16u, 200u, 255u}) {
            std::vector<std::uint8_t> plane(n);
            // Mostly small values, as in a high plane, with the top reached.
            std::geometric_distribution<std::uint32_t> small(0.4);
            for (std::uint8_t& byte : plane)
                byte = static_cast<std::uint8_t>(std::min(small(rng), top));
            if (n > 0)
                plane[rng() % n] = static_cast<std::uint8_t>(top);
            std::uint32_t expected[256];
            std::uint32_t counts[256];
            std::fill(counts, counts + 256, 12345u);
            count_bytes(plane.data(), n, expected);
            count_plane(plane.data(), n, counts);
            ASSERT_TRUE(std::equal(counts, counts + 256, expected)) << n << " " << top;
        }
    }
}

Pcm pairs(std::uint32_t n,
          const std::function<void(std::uint32_t, std::int16_t&, std::int16_t&)>& fill) {
    Pcm pcm(2 * std::size_t{n});
    for (std::uint32_t i = 0; i < n; ++i)
        fill(i, pcm[2 * i], pcm[2 * i + 1]);
    return pcm;
}

Pcm pcm_from(const Bytes& bytes) {
    Pcm pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

struct Block {
    std::string kind;
    std::uint32_t n;
    Pcm pcm;
    std::string name() const { return kind + " of " + std::to_string(n); }
};

// Blocks of every kind the coder meets: silent and constant ones, where no
// candidate can be better; tones, music-like and noisy ones of one to three
// planes; full-scale ones with escapes; the sizes at and around the limits.
std::vector<Block> blocks() {
    std::vector<Block> out;
    for (const std::uint32_t n : {1u, 2u, 8u, 9u, 10u, 100u, 2049u, 4096u, 6144u}) {
        out.push_back({"silence", n, Pcm(2 * n, 0)});
        out.push_back({"constant", n, pairs(n, [](std::uint32_t, std::int16_t& l, std::int16_t& r) {
                           l = 1234;
                           r = -30000;
                       })});
        out.push_back({"ramp", n, pairs(n, [](std::uint32_t i, std::int16_t& l, std::int16_t& r) {
                           l = static_cast<std::int16_t>(i * 3 - 20000);
                           r = static_cast<std::int16_t>(20000 - i * 5);
                       })});
        out.push_back({"music", n, pcm_from(music_pcm(4 * n, n))});
        out.push_back({"quiet noise", n, pcm_from(noise_pcm(4 * n, n + 1, 40))});
        out.push_back({"noise", n, pcm_from(noise_pcm(4 * n, n + 2, 32767))});
        out.push_back({"tone", n, pcm_from(sine_pcm(4 * n, 37.5, 30000))});
        out.push_back({"square", n, pairs(n, [](std::uint32_t i, std::int16_t& l, std::int16_t& r) {
                           const bool up = (i / 37) % 2 == 0;
                           l = up ? 32767 : -32768;
                           r = up ? -32768 : 32767;
                       })});
    }
    return out;
}

// One worker's buffers with the search's work area.
struct BestSlot {
    std::vector<std::uint8_t> output;
    std::vector<std::uint8_t> work;
    Slot slot;
    explicit BestSlot(std::uint32_t n)
        : output(block_bound(n, mode_normal)), work(best_work_bytes(), 0xa5) {
        slot.output = output.data();
        slot.output_capacity = static_cast<std::uint32_t>(output.size());
        slot.work = work.data();
    }
};

Bytes encode_best(const Pcm& pcm, const SearchPlan& plan, const EncodeKernels& kernels) {
    const auto n = static_cast<std::uint32_t>(pcm.size() / 2);
    BestSlot s(n);
    encode_block_best(pcm_of(pcm.data()), n, s.slot, plan, kernels);
    return Bytes(s.output.begin(), s.output.begin() + s.slot.position);
}

// With nothing to try but encode_block's own choice, the search writes
// encode_block's bytes: write_channel_stream is encode_channel's second half.
TEST(BestSearch, AnEmptyPlanWritesEncodeBlocksBytes) {
    for (const Block& block : blocks())
        EXPECT_EQ(encode_best(block.pcm, SearchPlan{}, portable_encode_kernels()),
                  encode_pairs(block.pcm, mode_normal))
            << block.name();
}

// Where no candidate beats encode_block's choice, the channel is coded
// exactly as encode_block codes it: silent channels, where every candidate
// gives the same all-zero residuals, whole silent blocks and the side
// channel of blocks whose left and right agree.
TEST(BestSearch, TiesKeepEncodeBlocksChoice) {
    for (const int level : {1, 2}) {
        for (const std::uint32_t n : {9u, 100u, 4096u, 6144u}) {
            SCOPED_TRACE(std::to_string(n) + " pairs, level " + std::to_string(level));
            const Pcm silence(2 * n, 0);
            EXPECT_EQ(encode_best(silence, search_plan(level), portable_encode_kernels()),
                      encode_pairs(silence, mode_normal));
            Pcm mono = pcm_from(music_pcm(4 * n, n));
            for (std::uint32_t i = 0; i < n; ++i)
                mono[2 * i + 1] = mono[2 * i];
            const Bytes best = encode_best(mono, search_plan(level), portable_encode_kernels());
            const Bytes normal = encode_pairs(mono, mode_normal);
            // Eight neutral coefficient bytes, header 3 (W = 1, second order),
            // one plane of zeros stored as a single byte.
            const Bytes silent_side = {128, 128, 128, 128, 128, 128, 128, 128, 3, 1, 0, 0};
            ASSERT_GE(best.size(), silent_side.size());
            EXPECT_EQ(Bytes(best.begin(), best.begin() + 12), silent_side);
            EXPECT_EQ(Bytes(normal.begin(), normal.begin() + 12), silent_side);
            EXPECT_LE(best.size(), normal.size());
        }
    }
}

TEST(BestSearch, EveryLevelDecodesAndEveryVariantWritesTheSameBytes) {
    const EncodeKernels* variants[max_encode_kernel_variants];
    const std::uint32_t count = runnable_encode_kernels(variants);
    std::uint64_t normal_total = 0;
    std::uint64_t best_total[3] = {};
    for (const Block& block : blocks()) {
        const std::uint32_t n = block.n;
        normal_total += encode_pairs(block.pcm, mode_normal).size();
        for (const int level : {1, 2}) {
            SCOPED_TRACE(block.name() + " level " + std::to_string(level));
            const Bytes coded = encode_best(block.pcm, search_plan(level), *variants[0]);
            ASSERT_LE(coded.size(), block_bound(n, mode_normal));
            best_total[level] += coded.size();
            const Decoded back = decode_pairs(coded, n, mode_normal);
            EXPECT_TRUE(back.intact);
            EXPECT_EQ(back.position, coded.size());
            EXPECT_TRUE(back.pcm == pcm_bytes(block.pcm));
            for (std::uint32_t i = 1; i < count; ++i)
                EXPECT_EQ(encode_best(block.pcm, search_plan(level), *variants[i]), coded)
                    << variants[i]->name;
        }
    }
    EXPECT_LT(best_total[1], normal_total);
    EXPECT_LT(best_total[2], normal_total);
}

// The low plane by size: never a larger stream than by the estimate, and
// the header's flag tells the decoder which coder packed it.
TEST(BestSearch, LowPlaneBySizeIsNeverLarger) {
    SearchPlan by_size;
    by_size.low_plane_by_size = true;
    for (const Block& block : blocks()) {
        const std::uint32_t n = block.n;
        const Bytes estimate = encode_best(block.pcm, SearchPlan{}, portable_encode_kernels());
        const Bytes sized = encode_best(block.pcm, by_size, portable_encode_kernels());
        EXPECT_LE(sized.size(), estimate.size()) << block.name();
        const Decoded back = decode_pairs(sized, n, mode_normal);
        EXPECT_TRUE(back.intact && back.pcm == pcm_bytes(block.pcm)) << block.name();
    }
}

} // namespace
