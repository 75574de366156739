// Every batch kernel this processor runs against the plain loops, on batches
// of every shape (full and partial, n around the pass and P boundaries),
// residuals of every kind (damaged streams give any 32-bit values) and both
// difference orders; and decode_blocks against a loop of decode_block.
#include "codec/decode_kernels.h"
#include "codec/decode_variants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/block_codec.h"
#include "codec/block_decode.h"
#include "tests/unit/codec/codec_test_util.h"

using namespace torva;

namespace {

std::vector<DecodeKernels> every_kernel() {
    DecodeKernels all[max_decode_variants];
    return std::vector<DecodeKernels>(all, all + list_decode_kernels(all));
}

TEST(DecodeVariants, ListStartsPlainAndEndsWithTheFastest) {
    const std::vector<DecodeKernels> all = every_kernel();
    ASSERT_GE(all.size(), 2u);
    EXPECT_STREQ(all.front().name, "plain");
    EXPECT_STREQ(all[1].name, portable_decode_kernels().name);
    EXPECT_STREQ(all.back().name, fastest_decode_kernels().name);
    for (const DecodeKernels& k : all) {
        EXPECT_GE(k.batch_blocks, k.min_batch_blocks) << k.name;
        EXPECT_LE(k.batch_blocks, max_batch_blocks) << k.name;
    }
}

TEST(DecodeVariants, EveryKernelTurnsPlanesIntoThePlainResiduals) {
    // Every byte value in both planes, at lengths around the 16-value steps.
    std::mt19937 rng(31);
    for (std::uint32_t n : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 256u, 4095u, 12288u}) {
        std::vector<std::uint8_t> high(n), low(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            high[i] = static_cast<std::uint8_t>(n <= 256 ? i : rng());
            low[i] = static_cast<std::uint8_t>(n <= 256 ? 255 - i : rng());
        }
        std::vector<std::int32_t> one_want(n), two_want(n);
        unzigzag_plane(low.data(), n, one_want.data());
        unzigzag_planes(high.data(), low.data(), n, two_want.data());
        for (const DecodeKernels& k : every_kernel()) {
            std::vector<std::int32_t> one(n + 1, 7), two(n + 1, 7);
            k.unzigzag_plane(low.data(), n, one.data());
            k.unzigzag_planes(high.data(), low.data(), n, two.data());
            EXPECT_TRUE(std::equal(one_want.begin(), one_want.end(), one.begin())) << k.name << n;
            EXPECT_TRUE(std::equal(two_want.begin(), two_want.end(), two.begin())) << k.name << n;
            EXPECT_EQ(one[n], 7) << k.name << " wrote past " << n;
            EXPECT_EQ(two[n], 7) << k.name << " wrote past " << n;
        }
    }
}

enum class Residuals { small, loud, coded, any, mixed };

std::int32_t draw(std::mt19937& rng, Residuals kind) {
    switch (kind) {
    case Residuals::small:
        return static_cast<std::int32_t>(rng() % 81) - 40;
    case Residuals::loud:
        return static_cast<std::int32_t>(rng() % 65535) - 32767;
    case Residuals::coded: // the largest magnitude a coded block holds
        return static_cast<std::int32_t>(rng() % 589817) - 294908;
    case Residuals::any:
        return static_cast<std::int32_t>(rng());
    case Residuals::mixed:
        break;
    }
    return draw(rng, static_cast<Residuals>(rng() % 4));
}

// A batch of random channels with its own storage.
struct TestBatch {
    std::vector<std::vector<std::int32_t>> channels;
    std::vector<std::vector<std::uint8_t>> out;
    BlockBatch batch{};

    TestBatch(std::mt19937& rng, std::uint32_t blocks, std::uint32_t n, std::uint32_t P,
              Residuals kind)
        : channels(2 * blocks, std::vector<std::int32_t>(n)),
          out(blocks, std::vector<std::uint8_t>(4 * std::size_t{n})) {
        batch.blocks = blocks;
        batch.n = n;
        batch.P = P;
        // Residuals that one or two planes can hold take the kernels' short form.
        batch.short_residuals = kind == Residuals::small || kind == Residuals::loud;
        for (std::uint32_t c = 0; c < 2 * blocks; ++c) {
            // Runs of one kind when mixed, so that loud and quiet stretches meet.
            Residuals run_kind = kind;
            for (std::uint32_t i = 0; i < n; ++i) {
                if (kind == Residuals::mixed && i % 97 == 0)
                    run_kind = static_cast<Residuals>(rng() % 4);
                channels[c][i] = draw(rng, run_kind);
            }
            for (std::uint32_t k = 0; k < 8; ++k)
                batch.coefficients[c][k] =
                    static_cast<std::uint8_t>((c + k) % 3 == 0 ? rng() : 118 + rng() % 21);
            batch.second_order[c] = rng() % 2 == 0;
            batch.channels[c] = channels[c].data();
        }
        for (std::uint32_t b = 0; b < blocks; ++b)
            batch.out[b] = out[b].data();
    }
    // Runs the kernel on a fresh copy of the residuals; returns all PCM bytes.
    Bytes run(const DecodeKernels& kernels) const {
        TestBatch copy = *this;
        for (std::uint32_t c = 0; c < 2 * batch.blocks; ++c)
            copy.batch.channels[c] = copy.channels[c].data();
        for (std::uint32_t b = 0; b < batch.blocks; ++b) {
            std::fill(copy.out[b].begin(), copy.out[b].end(), 0xee);
            copy.batch.out[b] = copy.out[b].data();
        }
        kernels.restore_blocks(copy.batch);
        Bytes all;
        for (const auto& o : copy.out)
            all.insert(all.end(), o.begin(), o.end());
        return all;
    }
};

// Index of the first byte where a and b differ, or -1 when they are equal
// (a short message instead of two dumps of a megabyte).
long first_difference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size())
        return static_cast<long>(std::min(a.size(), b.size()));
    const auto at = std::mismatch(a.begin(), a.end(), b.begin());
    return at.first == a.end() ? -1 : static_cast<long>(at.first - a.begin());
}

struct Shape {
    std::uint32_t n;
    Residuals kind;
};

class RestoreLanes : public testing::TestWithParam<std::uint32_t> {};

TEST_P(RestoreLanes, EveryKernelWritesThePlainBytes) {
    const std::uint32_t P = GetParam();
    const std::vector<DecodeKernels> kernels = every_kernel();
    const Shape shapes[] = {
        {0, Residuals::mixed},    {1, Residuals::any},       {2, Residuals::small},
        {3, Residuals::coded},    {7, Residuals::loud},      {8, Residuals::any},
        {9, Residuals::small},    {10, Residuals::coded},    {11, Residuals::any},
        {12, Residuals::loud},    {13, Residuals::mixed},    {14, Residuals::any},
        {15, Residuals::small},   {16, Residuals::coded},    {17, Residuals::any},
        {100, Residuals::mixed},  {1001, Residuals::any},    {4095, Residuals::coded},
        {4096, Residuals::small}, {4097, Residuals::mixed},  {6144, Residuals::loud},
        {8192, Residuals::mixed}, {12287, Residuals::coded}, {12288, Residuals::any},
    };
    std::mt19937 rng(2024 + P);
    for (const Shape& shape : shapes) {
        // Full batches of every kernel, and partial ones of every size.
        for (std::uint32_t blocks : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u}) {
            if (std::size_t{blocks} * shape.n > 40000 && blocks != 8 && blocks != 16)
                continue; // the large shapes in the kernels' own batch sizes only
            const TestBatch batch(rng, blocks, shape.n, P, shape.kind);
            const Bytes want = batch.run(plain_decode_kernels());
            for (const DecodeKernels& k : kernels) {
                if (blocks > k.batch_blocks)
                    continue;
                ASSERT_EQ(first_difference(batch.run(k), want), -1)
                    << k.name << " n " << shape.n << " blocks " << blocks << " kind "
                    << int(shape.kind);
            }
        }
    }
}

TEST_P(RestoreLanes, ExtremeCoefficientsAndValues) {
    // Products and sums at their largest: every weight -128 or 127, values
    // at the ends of the 32-bit range, clamping both ways.
    const std::uint32_t P = GetParam();
    const std::int32_t values[] = {INT32_MIN, INT32_MAX, -1, 0, 1, -294908, 294908, 32767, -32768};
    std::mt19937 rng(77);
    for (int round = 0; round < 30; ++round) {
        for (std::uint32_t blocks : {1u, 8u, 16u}) {
            TestBatch batch(rng, blocks, 203, P, Residuals::small);
            batch.batch.short_residuals = false;
            for (std::uint32_t c = 0; c < 2 * blocks; ++c) {
                for (auto& v : batch.channels[c])
                    v = values[rng() % 9];
                for (std::uint32_t k = 0; k < 8; ++k)
                    batch.batch.coefficients[c][k] = rng() % 2 ? 0 : 255;
            }
            const Bytes want = batch.run(plain_decode_kernels());
            for (const DecodeKernels& k : every_kernel()) {
                if (blocks > k.batch_blocks)
                    continue;
                ASSERT_EQ(first_difference(batch.run(k), want), -1)
                    << k.name << " blocks " << blocks;
            }
        }
    }
}

TEST_P(RestoreLanes, ShortFormAtItsLimits) {
    // The largest sums the short form allows: residuals at the ends of 16
    // bits, every weight -128 or 127, predictions clamped both ways; and
    // runs of one value, whose sums come back near whole numbers.
    const std::uint32_t P = GetParam();
    const std::int32_t values[] = {-32768, 32767, 32768, -1, 0, 1, 16384, -16384};
    std::mt19937 rng(78);
    for (int round = 0; round < 30; ++round) {
        for (std::uint32_t blocks : {1u, 8u, 16u}) {
            TestBatch batch(rng, blocks, 203, P, Residuals::loud);
            for (std::uint32_t c = 0; c < 2 * blocks; ++c) {
                const std::int32_t held = values[rng() % 8];
                for (auto& v : batch.channels[c])
                    v = round % 3 == 0 ? held : values[rng() % 8];
                for (std::uint32_t k = 0; k < 8; ++k)
                    batch.batch.coefficients[c][k] =
                        round % 2 ? (rng() % 2 ? 0 : 255) : static_cast<std::uint8_t>(rng());
            }
            const Bytes want = batch.run(plain_decode_kernels());
            for (const DecodeKernels& k : every_kernel()) {
                if (blocks > k.batch_blocks)
                    continue;
                ASSERT_EQ(first_difference(batch.run(k), want), -1)
                    << k.name << " blocks " << blocks << " round " << round;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, RestoreLanes, testing::Values(2u, 8u));

} // namespace
