// The encoder's decisions and the exact bytes it writes.
#include "codec/block_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "codec/block_codec.h"
#include "codec/block_decode.h"
#include "codec/decode_kernels.h"
#include "codec/encode_kernels.h"
#include "codec/reference/reference_forms.h"
#include "codec/transforms.h"
#include "codec_test_util.h"
#include "common/byte_order.h"
#include "format/channel_stream.h"

using namespace torva;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(QuantiseCoefficient, Table) {
    const std::pair<double, int>
        cases[] = {{0.015, 129}, {-0.015, 127},      {0.0299, 129}, {0.03, 130},    {0.57, 156},
                   {2.6, 255},   {-2.6, 0},          {inf, 0},      {-inf, 0},      {nan, 0},
                   {0.0, 128},   {-0.0, 128},        {0.0099, 128}, {-0.0099, 128}, {2.54, 255},
                   {-2.56, 0},   {-2.55, 1}, // -254.99999999999997 hundredths  {1e12, 0},
                   {-1e12, 0},   {21474836.47, 255}, {-0.03, 126}};
    for (auto [a, byte] : cases)
        EXPECT_EQ(quantise_coefficient(a), byte) << a;
}

TEST(EstimateEntropy, Examples) {
    const std::vector<std::uint8_t> one = {42};
    EXPECT_NEAR(estimate_entropy(one.data(), 1), 0.0, 1e-12);

    const std::vector<std::uint8_t> same(1000, 9);
    EXPECT_NEAR(estimate_entropy(same.data(), 1000), 0.0, 1e-12);

    const std::vector<std::uint8_t> two = {1, 2};
    const double h2 = estimate_entropy(two.data(), 2);
    EXPECT_LT(h2, 1.0);
    EXPECT_GT(h2, 0.99);

    std::vector<std::uint8_t> all(256);
    for (std::size_t i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    const double h8 = estimate_entropy(all.data(), 256);
    EXPECT_LT(h8, 8.0);
    EXPECT_GT(h8, 7.99);

    EXPECT_TRUE(std::isnan(estimate_entropy(all.data(), 0)));

    // Only the first m bytes count.
    EXPECT_NEAR(estimate_entropy(all.data(), 1), 0.0, 1e-12);

    // p = 0.3 is approximated as 1.7467 bits, not 1.7370.
    std::vector<std::uint8_t> skew(10, 0);
    for (std::size_t i = 0; i < 3; ++i)
        skew[i] = 1;
    const double h = estimate_entropy(skew.data(), 10);
    const double exact = -(0.3 * std::log2(0.3) + 0.7 * std::log2(0.7));
    EXPECT_GT(h, exact);
    EXPECT_NEAR(h, 0.3 * 1.7467 + 0.7 * 0.52, 0.002);
}

TEST(EstimateEntropy, DecisionFromCountsMatchesEstimate) {
    // Planes of few and of many values, and thresholds at the estimate
    // itself and one step either side, where only the exact sum decides.
    std::mt19937 rng(3);
    for (int round = 0; round < 400; ++round) {
        const auto m = static_cast<std::uint32_t>(round == 0 ? 0 : 1 + rng() % 3072);
        const std::uint32_t spread = 1 + rng() % 256;
        std::vector<std::uint8_t> plane(m);
        for (auto& x : plane)
            x = static_cast<std::uint8_t>(rng() % spread);
        std::uint32_t counts[256];
        count_bytes(plane.data(), m, counts);
        const double h = estimate_entropy(plane.data(), m);
        for (double threshold : {2.0, h, std::nextafter(h, -inf), std::nextafter(h, inf), h + 1e-9,
                                 h - 1e-9, 0.0, 8.0}) {
            EXPECT_EQ(entropy_below(counts, m, threshold), !(h >= threshold))
                << "m " << m << " spread " << spread << " threshold " << threshold;
        }
    }
}

TEST(DifferenceOrder, SampledSumsTiesChooseSecond) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> x;
        bool second;
    };
    std::vector<std::int32_t> ramp(100), noise(100), alternating(100), steps(100);
    std::mt19937 rng(1);
    for (std::size_t k = 0; k < 100; ++k) {
        const auto i = static_cast<std::int32_t>(k);
        ramp[k] = 7 * i - 300;
        noise[k] = static_cast<std::int32_t>(rng() % 2001) - 1000;
        alternating[k] = i % 2 ? 1000 : -1000;
        steps[k] = i / 10 * 5; // changes at 10, 20, ...: only position 10 etc. sampled
    }
    const Case cases[] = {
        {"empty", {}, true},
        {"one", {5}, true},
        {"two", {5, -5}, true},
        {"silence", std::vector<std::int32_t>(50, 0), true},
        {"constant", std::vector<std::int32_t>(50, -77), true},
        {"ramp", ramp, true},
        {"alternating", alternating, false},
        {"three rising", {0, 1, 2}, true}, // S1 = 1, S2 = 0
        {"three peaked", {0, 0, 1}, true}, // S1 = 1, S2 = 1: tie
        {"three bent", {0, 2, 1}, false},  // S1 = 1, S2 = 3
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_second_order(c.x.data(), static_cast<std::uint32_t>(c.x.size())), c.second)
            << c.name;
    // Only positions 2, 10, 18, ... are looked at.
    std::vector<std::int32_t> spiky(20, 0);
    spiky[5] = 1000000; // never sampled, nor its neighbours at 6 and 7
    spiky[10] = 1;      // first difference 1, second 1
    spiky[9] = 0;
    EXPECT_TRUE(choose_second_order(spiky.data(), 20));
}

TEST(LpcAnalyse, SilenceGivesZeroCoefficients) {
    const std::vector<std::int32_t> d(100, 0);
    double a[8];
    lpc_analyse(d.data(), 100, 8, a);
    for (double x : a)
        EXPECT_EQ(x, 0.0);
}

TEST(LpcAnalyse, FirstOrderProcessGivesItsCoefficient) {
    // d[i] = 0.5 d[i-1] + noise: the prediction-error filter is about
    // 1 - 0.5 z^-1, so a[1] is near -0.5 and the rest near 0.
    std::mt19937 rng(8);
    std::normal_distribution<double> noise(0.0, 1000.0);
    std::vector<std::int32_t> d(6000);
    double prev = 0;
    for (auto& x : d) {
        prev = 0.5 * prev + noise(rng);
        x = static_cast<std::int32_t>(prev);
    }
    double a[2];
    lpc_analyse(d.data(), 6000, 2, a);
    EXPECT_NEAR(a[0], -0.5, 0.05);
    EXPECT_NEAR(a[1], 0.0, 0.05);
    EXPECT_EQ(quantise_coefficient(a[0]), 103); // -0.5 -> -50 hundredths -> -25
}

TEST(LpcAnalyse, ZeroErrorGivesUnusableCoefficients) {
    // R = (1, 1, 1, ...): k1 = -1 makes the error 0, so the next quotient is
    // not finite and quantises to 0.
    const double R[3] = {1.0, 1.0, 1.0};
    double a[2];
    solve_levinson(R, 2, a);
    EXPECT_FALSE(std::isfinite(a[1]));
    EXPECT_EQ(quantise_coefficient(a[1]), 0);
}

TEST(LpcAnalyse, LevinsonMatchesSmallCase) {
    // Order 2 by hand: k1 = -R1/R0, err1 = R0 (1 - k1^2),
    // k2 = -(R2 + k1 R1) / err1, a1 = k1 + k2 k1, a2 = k2.
    const double R[3] = {10.0, 6.0, 2.0};
    double a[2];
    solve_levinson(R, 2, a);
    const double k1 = -0.6;
    const double err1 = 10.0 * (1 - 0.36);
    const double k2 = -(2.0 + k1 * 6.0) / err1;
    EXPECT_DOUBLE_EQ(a[0], k1 + k2 * k1);
    EXPECT_DOUBLE_EQ(a[1], k2);
}

// Coefficient bytes, header byte and the rest of one channel stream.
struct Stream {
    std::vector<std::uint8_t> coefficients;
    std::uint8_t header = 0;
    std::vector<std::uint8_t> rest;
};

TEST(EncodeBlock, EmptyBlockBytes) {
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        const std::uint32_t P = predictor_order(mode);
        Bytes channel(P, 128);
        channel.insert(channel.end(), {3, 0, 0});
        Bytes want = channel;
        want.insert(want.end(), channel.begin(), channel.end());
        EXPECT_EQ(encode_pairs({}, mode), want) << int(mode);
        EXPECT_EQ(want.size(), mode == mode_fast ? 10u : 22u);
    }
}

TEST(EncodeBlock, SilentBlockBytes) {
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        for (std::uint32_t n : {3u, 4096u, 6144u}) {
            const std::uint32_t P = predictor_order(mode);
            Bytes channel(P, 128);
            channel.insert(channel.end(), {3, 1, 0, 0});
            Bytes want = channel;
            want.insert(want.end(), channel.begin(), channel.end());
            EXPECT_EQ(encode_pairs(std::vector<std::int16_t>(2 * n, 0), mode), want)
                << int(mode) << " " << n;
        }
    }
}

TEST(EncodeBlock, OneAndTwoPairsAreUnpredicted) {
    // d = x, r = x: side 5 - (-3) = 8 -> z 16, W 5; mid -3 + 4 = 1 -> z 2, W 2.
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        const Bytes out = encode_pairs({5, -3}, mode);
        const std::uint32_t P = predictor_order(mode);
        ASSERT_EQ(out.size(), 2 * (P + 4));
        EXPECT_EQ(out[P], 1 + 2 * 5);
        EXPECT_EQ(out[2 * P + 4], 1 + 2 * 2);
        // One-byte planes: FSE gives "raw" (L = 0 and the byte), Huff0 "all
        // equal" (L = 1 and the byte). Both read back the same.
        const Bytes side_plane = mode == mode_fast ? Bytes{1, 0, 16} : Bytes{0, 0, 16};
        EXPECT_EQ(Bytes(out.begin() + P + 1, out.begin() + P + 4), side_plane);
    }
}

// Decodes the residuals of the first (side) stream of an encoded block.
static std::vector<std::int32_t> side_residuals(const Bytes& block, std::uint32_t n,
                                                std::uint8_t mode, ChannelHeader* header) {
    std::vector<std::int32_t> r(n);
    std::uint32_t position = 0;
    TestSlot slot(0);
    EXPECT_TRUE(decode_channel(block.data(), static_cast<std::uint32_t>(block.size()), n, &position,
                               mode, slot.slot, plain_decode_kernels(), r.data(), header));
    return r;
}

TEST(EncodeBlock, WidthSixteenHasNoEscapesSeventeenEscapes) {
    struct Case {
        std::vector<std::int16_t> pcm; // two pairs: d = x, nothing predicted
        std::uint32_t width;
        std::vector<std::uint32_t> escapes;
    };
    const Case cases[] = {
        // side -32768: z = 65535, the largest code of two planes.
        {{-32768, 0, 0, 0}, 16, {}},
        // side 32768: z = 65536 needs 17 bits; the 65535 beside it escapes too.
        {{32767, -1, -32768, 0}, 17, {1, 0}},
        // side 65535 (z = 131070) and 65534: entries 65535 and 65533.
        {{32767, -32768, 32767, -32767}, 17, {65535, 65533}},
    };
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        for (const Case& c : cases) {
            const Bytes block = encode_pairs(c.pcm, mode);
            const std::uint32_t P = predictor_order(mode);
            const std::uint8_t header = block[P];
            EXPECT_EQ((header >> 1) & 31, c.width);
            std::uint32_t at = P + 1;
            if (c.width >= 17) {
                ASSERT_EQ(read_le16(block.data() + at), c.escapes.size());
                at += 2;
                for (std::uint32_t e : c.escapes) {
                    EXPECT_EQ(read_le32(block.data() + at), e);
                    at += 4;
                }
            }
            const Decoded back = decode_pairs(block, 2, mode);
            EXPECT_TRUE(back.intact);
            EXPECT_EQ(back.pcm, pcm_bytes(c.pcm));
        }
    }
}

// Signals whose streams need two planes, some with a nearly constant low
// plane and some with a spread one.
static std::vector<std::vector<std::int16_t>> two_plane_signals() {
    std::vector<std::vector<std::int16_t>> out;
    std::mt19937 rng(21);
    for (int amplitude : {600, 3000, 12000}) {
        std::uniform_int_distribution<int> noise(-amplitude, amplitude);
        std::vector<std::int16_t> pcm(2 * 4096);
        for (auto& s : pcm)
            s = static_cast<std::int16_t>(noise(rng));
        out.push_back(pcm);
    }
    for (const std::size_t period : {64u, 200u, 1000u}) {
        // Square waves: residuals mostly 0, large at the edges.
        std::vector<std::int16_t> pcm(2 * 4096);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = (i / 2) % period < period / 2 ? 9000 : -9000;
        out.push_back(pcm);
    }
    // Short blocks: the first quarter of the low plane is empty (n < 4) or tiny.
    out.push_back({3000, -3000, -2000, 2500, 100, 0});
    out.push_back({3000, -3000, -2000, 2500, 100, 0, -2900, 2000, 10, 10});
    return out;
}

TEST(EncodeBlock, LowPlaneFlagFollowsEntropyOfFirstQuarter) {
    int set = 0, clear = 0;
    for (const auto& pcm : two_plane_signals()) {
        const std::uint32_t n = static_cast<std::uint32_t>(pcm.size() / 2);
        for (std::uint8_t mode : {mode_normal, mode_fast}) {
            const Bytes block = encode_pairs(pcm, mode);
            ChannelHeader header;
            const std::vector<std::int32_t> r = side_residuals(block, n, mode, &header);
            std::uint32_t bits = 0;
            std::vector<std::uint8_t> low(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                bits |= zigzag(r[i]);
                low[i] = static_cast<std::uint8_t>(zigzag(r[i]));
            }
            const std::uint32_t width = width_of(bits);
            const std::uint8_t h = block[predictor_order(mode)];
            ASSERT_EQ((h >> 1) & 31, width);
            if (width < 9 || width > 16) {
                EXPECT_EQ(h & 0x40, 0);
                continue;
            }
            const bool want = !(estimate_entropy(low.data(), n / 4) >= 2.0);
            EXPECT_EQ((h & 0x40) != 0, want) << "n " << n << " mode " << int(mode);
            (want ? set : clear)++;
            const Decoded back = decode_pairs(block, n, mode);
            EXPECT_TRUE(back.intact);
            EXPECT_EQ(back.pcm, pcm_bytes(pcm));
        }
    }
    // Both outcomes, in both modes.
    EXPECT_GE(set, 4);
    EXPECT_GE(clear, 4);
}

TEST(EncodeBlock, OutputStaysWithinBound) {
    // Full-scale noise: many escapes, planes that do not compress.
    std::mt19937 rng(4);
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        for (std::uint32_t n : {1u, 9u, 2049u, 6144u, 12288u}) {
            std::vector<std::int16_t> pcm(2 * n);
            for (auto& s : pcm)
                s = static_cast<std::int16_t>(rng());
            const Bytes block = encode_pairs(pcm, mode);
            EXPECT_LE(block.size(), block_bound(n, mode));
            // Noise of this size needs more than 16 bits: an escape list.
            if (n >= 9) {
                EXPECT_GE(block[predictor_order(mode)] >> 1, 17);
            }
        }
    }
}

} // namespace
