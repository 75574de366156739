// The coefficient analyses of the searching levels: exact autocorrelations,
// the window, and sequential quantisation within the range.
#include "codec/search/best_analyses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "codec/block_encode.h"
#include "codec/encode_kernels.h"
#include "codec/reference/reference_forms.h"
#include "codec/transforms.h"
#include "format/channel_stream.h"
#include "format/cut_rule.h"

using namespace torva;

namespace {

using Values = std::vector<std::int32_t>;

// Channel values whose body is quiet or loud as asked, with large head values.
Values channel(std::uint32_t n, std::int32_t amplitude, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int32_t> step(-amplitude, amplitude);
    Values x(n);
    // The walk starts at the top of the range, so the first values, which the difference leaves
    // raw, are large however small the amplitude is. With amplitude 0 each value stays at 65535
    // and the body is silent.
    std::int32_t value = 65535;
    for (std::uint32_t i = 0; i < n; ++i) {
        x[i] = value;
        // Clamping bounds the differences as well: a first difference reaches at most 131070 in
        // magnitude and a second one 65535 + 2 * 65535 + 65535 = 262140.
        value = std::clamp(value + step(rng), -65535, 65535);
    }
    return x;
}

// The difference values of x in the passes' form.
struct Narrow {
    std::vector<std::int16_t> narrow =
        std::vector<std::int16_t>(max_block_pairs + difference_padding_values);
    std::vector<std::uint32_t> bits = std::vector<std::uint32_t>(max_difference_chunks);
    // The result points into x and into this object's two vectors, so both must outlive its use,
    // and another call overwrites the values behind an earlier result.
    DifferenceValues of(const Values& x, bool second_order) {
        const DifferenceValues v{x.data(), second_order, narrow.data(), bits.data(),
                                 static_cast<std::uint32_t>(x.size())};
        plain_encode_kernels().difference_values(v);
        return v;
    }
};

TEST(BestAnalyses, BodyBitsAreThoseOfTheFullValues) {
    for (const std::uint32_t n : {0u, 1u, 2u, 3u, 255u, 256u, 257u, 4096u, 6144u}) {
        for (const std::int32_t amplitude : {0, 3, 20000, 65535}) {
            for (const bool second_order : {false, true}) {
                const Values x = channel(n, amplitude, n + static_cast<std::uint32_t>(amplitude));
                Narrow narrow;
                Values d(n);
                // difference_body also fills d while the expectation is evaluated; the comparison
                // with apply_difference below relies on that.
                EXPECT_EQ(body_bits(narrow.of(x, second_order)),
                          difference_body(x.data(), n, second_order, d.data()))
                    << n << " " << amplitude << " " << second_order;
                Values plain(n);
                apply_difference(x.data(), n, second_order, plain.data());
                EXPECT_EQ(d, plain);
            }
        }
    }
}

TEST(BestAnalyses, RemovingTheHeadGivesTheBodysExactAutocorrelation) {
    // The head values are raw samples of up to 65535: their products wrap.
    for (const std::uint32_t n : {3u, 5u, 9u, 10u, 100u, 4096u, 6144u}) {
        for (const bool second_order : {false, true}) {
            const Values x = channel(n, 5000, n);
            Values d(n);
            // Steps of at most 5000 keep even second differences within 10000, so the body passes
            // this check with room to spare. It is an ASSERT because the comparison below is meant
            // for bodies of 16-bit size.
            ASSERT_LT(difference_body(x.data(), n, second_order, d.data()), 32768u);
            double all[max_order + 1];
            // This runs over the head as well, from position 0; remove_head_terms then takes out
            // what the values before first contributed.
            autocorrelate(d.data(), n, normal_order, all);
            const std::uint32_t first = body_start(second_order);
            double R[max_order + 1];
            remove_head_terms(d.data(), first, n, normal_order, all, R);
            double exact[max_order + 1];
            autocorrelate_exact(d.data(), first, n, normal_order, exact);
            // Equality without a tolerance is fair here: at most 6144 products of up to 10^8 sum
            // to less than 2^40, which a double holds exactly. Any trace of the head left in R
            // would show.
            for (std::uint32_t k = 0; k <= normal_order; ++k)
                EXPECT_EQ(R[k], exact[k]) << n << " " << second_order << " lag " << k;
        }
    }
}

TEST(BestAnalyses, LoudBodiesAreScaledToAtMost8192) {
    // The body starts at index 2, so the two leading values must influence neither the scaled
    // values nor the returned bits.
    const Values d = {65535, -65535, 40000, -65536, 100, 262140};
    // The buffer is prefilled with 7 so that the comparison with zeros below proves that
    // scale_body clears the padding itself.
    std::vector<std::int16_t> y(4 + small_padding, 7);
    // 262140 has 18 bits: divided by 2^5, halves up.
    EXPECT_EQ(scale_body(d.data(), 2, 6, 40000 | 65536 | 100 | 262140, y.data()),
              1250u | 2048u | 3u | 8192u);
    std::vector<std::int16_t> expected(4 + small_padding, 0);
    expected[0] = 1250;
    expected[1] = -2048;
    expected[2] = 3;
    // 262140 / 32 = 8191.875 rounds up to 8192. This is why the limit is inclusive: a shift that
    // leaves 13 bits can still round to one more than 13 bits hold.
    expected[3] = 8192;
    EXPECT_EQ(y, expected);
}

TEST(BestAnalyses, SmallAutocorrelationIsExact) {
    std::mt19937 rng(11);
    for (const std::uint32_t count : {0u, 1u, 7u, 8u, 9u, 119u, 120u, 121u, 4096u, 6144u, 12288u}) {
        for (const int kind : {0, 1, 2}) {
            // Random values, the largest ones, and the largest of both signs
            // in turn: the most any 32-bit lane gathers.
            std::vector<std::int16_t> y(count + small_padding, 0);
            std::uniform_int_distribution<std::int32_t> value(-small_limit, small_limit);
            // Only the first count values are set; the padding stays zero, as scale_body and
            // window_body leave it. A product of two limit values is 2^26, so 32 of one sign would
            // already reach 2^31, too much for a signed 32-bit lane. Alternating signs make the
            // odd lags the most negative sums.
            for (std::uint32_t j = 0; j < count; ++j) {
                const std::int32_t v = kind == 0   ? value(rng)
                                       : kind == 1 ? small_limit
                                                   : (j % 2 == 0 ? small_limit : -small_limit);
                y[j] = static_cast<std::int16_t>(v);
            }
            // The reference takes 32-bit values and an explicit range, so it gets a copy without
            // the padding.
            const Values wide(y.begin(), y.begin() + count);
            for (const std::uint32_t P : {fast_order, normal_order}) {
                double R[max_order + 1];
                double exact[max_order + 1];
                autocorrelate_small(y.data(), count, P, R);
                autocorrelate_exact(wide.data(), 0, count, P, exact);
                for (std::uint32_t k = 0; k <= P; ++k)
                    ASSERT_EQ(R[k], exact[k]) << count << " " << kind << " lag " << k;
            }
        }
    }
}

TEST(BestAnalyses, TukeyTaperWeights) {
    EXPECT_EQ(taper_length(0), 0u);
    EXPECT_EQ(taper_length(1), 0u);
    EXPECT_EQ(taper_length(2), 1u);
    EXPECT_EQ(taper_length(10), 3u);
    EXPECT_EQ(taper_length(4096), 1024u);
    std::vector<std::int16_t> taper(2 * 1024);
    // Weights are fixed-point with 16384 as one, the rising taper first and the falling one right
    // after it. For 10 positions the angle grows by 40 degrees a step: sin^2 of 0, 40 and 80
    // degrees is 0, 0.4132 and 0.9698, giving 0, 6769 and 15890.
    tukey_taper(10, taper.data());
    EXPECT_EQ(std::vector<std::int16_t>(taper.begin(), taper.begin() + 6),
              (std::vector<std::int16_t>{0, 6769, 15890, 15890, 6769, 0}));
    // 16384 sin^2(pi/2 * 4i/4095) rounded.
    tukey_taper(4096, taper.data());
    EXPECT_EQ(taper[0], 0);
    // The exact weight is about 0.04, which rounds to zero, so the second position is silenced
    // like the first.
    EXPECT_EQ(taper[1], 0);
    EXPECT_EQ(taper[256], 2400);
    EXPECT_EQ(taper[512], 8195);
    EXPECT_EQ(taper[1023], 16384);
    for (std::uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(taper[1024 + i], taper[1023 - i]) << i;
}

// The window's values from their definition, one position at a time.
std::vector<std::int16_t> windowed_by_definition(const std::int16_t* body, std::uint32_t first,
                                                 std::uint32_t m, std::uint32_t bits,
                                                 const std::int16_t* taper) {
    const std::uint32_t T = taper_length(m);
    // Scaled by 2^scale to just below 2^13 (small_limit), then weighted.
    const int scale = 13 - static_cast<int>(std::bit_width(bits));
    std::vector<std::int16_t> out;
    for (std::uint32_t i = first; i < m; ++i) {
        // Positions count from the start of the channel, not of the body, so a body starting at
        // first skips the first weights of the rising taper. With m = 10 and T = 3, positions 0 to
        // 2 use taper[0..2], 3 to 6 have full weight and 7 to 9 use taper[3..5].
        const std::int64_t weight = i < T ? taper[i] : i >= m - T ? taper[T + i - (m - T)] : 16384;
        const std::int64_t product = body[i - first] * weight;
        // Scaling and weighting share a single rounding, halves up, since rounding twice could
        // give another value. With 7 bits the scale is 6 and a fully weighted 100 becomes 6400;
        // with 15 bits it is -2, so the shift is 16 and 32767 becomes 8192.
        const std::int64_t value =
            scale >= 0 ? (product * (std::int64_t{1} << scale) + 8192) >> 14
                       : (product + (std::int64_t{1} << (13 - scale))) >> (14 - scale);
        out.push_back(static_cast<std::int16_t>(value));
    }
    return out;
}

TEST(BestAnalyses, WindowedValuesFollowTheirDefinition) {
    std::mt19937 rng(5);
    for (const std::uint32_t m : {2u, 3u, 9u, 10u, 257u, 2048u, 4096u, 6144u}) {
        for (const std::int32_t amplitude : {0, 1, 100, 4095, 4096, 8191, 8192, 32767}) {
            for (const std::uint32_t first : {0u, 1u, 2u}) {
                if (first >= m)
                    continue;
                std::uniform_int_distribution<std::int32_t> value(-amplitude, amplitude);
                std::vector<std::int16_t> body(m - first);
                std::uint32_t bits = 0;
                for (std::int16_t& v : body) {
                    v = static_cast<std::int16_t>(value(rng));
                    // The OR of the magnitudes has the same bit width as the largest of them, and
                    // the scale depends on nothing else. An all-zero body gives 0 bits, scale 13
                    // and zeros throughout.
                    bits |= static_cast<std::uint32_t>(std::abs(v));
                }
                std::vector<std::int16_t> taper(2 * (m / 4 + 1));
                tukey_taper(m, taper.data());
                std::vector<std::int16_t> y(m + small_padding, 7);
                ASSERT_EQ(window_body(body.data(), first, m, bits, taper.data(), y.data()),
                          m - first);
                std::vector<std::int16_t> expected =
                    windowed_by_definition(body.data(), first, m, bits, taper.data());
                // The added zeros are the padding that window_body must write after its m - first
                // values, over the 7s in y.
                expected.resize(m - first + small_padding, 0);
                ASSERT_EQ(std::vector<std::int16_t>(y.data(), y.data() + expected.size()), expected)
                    << m << " " << amplitude << " " << first;
                for (const std::int16_t v : expected)
                    ASSERT_LE(std::abs(v), small_limit);
            }
        }
    }
}

TEST(BestAnalyses, NearestCoefficientByte) {
    // A byte stands for (byte - 128) * 0.02, so -0.5 is 25 steps below neutral: 103. Halves round
    // away from zero (0.01 gives 129, -0.01 gives 127), values out of range go to the nearer end,
    // and NaN gives the neutral byte.
    const std::pair<double, int> cases[] = {
        {0.0, 128},  {0.01, 129},  {-0.01, 127}, {0.0099, 128},      {0.029, 129},
        {0.03, 130}, {2.54, 255},  {2.6, 255},   {-2.56, 0},         {-3.0, 0},
        {-0.5, 103}, {1e300, 255}, {-1e300, 0},  {std::nan(""), 128}};
    for (auto [a, byte] : cases)
        EXPECT_EQ(nearest_coefficient_byte(a), byte) << a;
}

// Prediction error energy of the coefficient bytes b for R: c' R c with c =
// (1, coefficient values).
double error_energy(const double* R, const std::uint8_t* b) {
    double c[max_order + 1] = {1.0};
    for (std::uint32_t k = 0; k < normal_order; ++k)
        c[k + 1] = coefficient_value(b[k]);
    double e = 0.0;
    // The matrix entry for i and j is R at lag |i - j|. The indices are unsigned, so the smaller
    // is subtracted from the larger to avoid wrapping.
    for (std::uint32_t i = 0; i <= normal_order; ++i)
        for (std::uint32_t j = 0; j <= normal_order; ++j)
            e += c[i] * c[j] * R[i > j ? i - j : j - i];
    return e;
}

TEST(BestAnalyses, SequentialQuantisationOfKnownFilters) {
    std::uint8_t b[max_order];
    // No signal: neutral bytes.
    const double silent[max_order + 1] = {};
    // With R[0] = 0 there is no energy to normalise by, and the result must still be defined: byte
    // 128, which is coefficient 0.
    quantise_sequentially(silent, normal_order, normal_order, b);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 8), std::vector<std::uint8_t>(8, 128));
    // A first-order process x[i] = 0.5 x[i-1] + noise: the filter is (1, -0.5).
    double ar1[max_order + 1];
    for (std::uint32_t k = 0; k <= normal_order; ++k)
        ar1[k] = std::pow(0.5, k);
    // The coefficient -0.5 lies exactly on the grid, at 128 - 25 = 103. Quantising it leaves no
    // error for the later coefficients to correct, so they stay neutral.
    quantise_sequentially(ar1, normal_order, normal_order, b);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 8),
              (std::vector<std::uint8_t>{103, 128, 128, 128, 128, 128, 128, 128}));
    // Lower orders leave the rest neutral.
    quantise_sequentially(ar1, 2, normal_order, b);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 8),
              (std::vector<std::uint8_t>{103, 128, 128, 128, 128, 128, 128, 128}));
}

TEST(BestAnalyses, SequentialQuantisationStaysInsideTheRange) {
    // The autocorrelation of the process x[i] = 2.7 x[i-1] - 2.43 x[i-2] +
    // 0.729 x[i-3] + noise, from its impulse response: its filter
    // (1 - 0.9 z^-1)^3 = 1 - 2.7 z^-1 + 2.43 z^-2 - 0.729 z^-3 wants a first
    // coefficient beyond the range -2.56 ... 2.54.
    std::vector<double> h(4000, 0.0);
    // The response starts from rest, so the first three values are set by hand, leaving out terms
    // before time 0; the recurrence needs three predecessors. It decays roughly like 0.9^i, so
    // cutting it at 4000 values loses nothing noticeable.
    h[0] = 1.0;
    h[1] = 2.7;
    h[2] = 2.7 * h[1] - 2.43;
    for (std::size_t i = 3; i < h.size(); ++i)
        h[i] = 2.7 * h[i - 1] - 2.43 * h[i - 2] + 0.729 * h[i - 3];
    double R[max_order + 1] = {};
    for (std::uint32_t k = 0; k <= normal_order; ++k)
        for (std::size_t i = 0; i + k < h.size(); ++i)
            R[k] += h[i] * h[i + k];
    double a[max_order];
    solve_levinson(R, normal_order, a);
    // This confirms the setup: unless the unquantised first coefficient really lies outside the
    // range, the rest would not exercise the limit.
    ASSERT_NEAR(a[0], -2.7, 1e-6);
    std::uint8_t specified[max_order];
    // Each coefficient is rounded on its own here, without regard to the error that holding the
    // first at -2.56 causes.
    for (std::uint32_t k = 0; k < normal_order; ++k)
        specified[k] = quantise_coefficient(a[k]);
    EXPECT_EQ(specified[0], 0); // -2.56
    std::uint8_t b[max_order];
    quantise_sequentially(R, normal_order, normal_order, b);
    // The first coefficient is held at the limit and the others make up for
    // it: a far smaller error than the specified bytes leave.
    EXPECT_EQ(b[0], 0);
    // The sequential bytes decode to -2.56, 2.06, -0.42, -0.06 and -0.02, well away from the ideal
    // 2.43 and -0.729, because the later coefficients are chosen to suit the limited first one.
    EXPECT_LT(error_energy(R, b), 0.5 * error_energy(R, specified));
    // Fixed bytes, so that a change of the solver shows.
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 8),
              (std::vector<std::uint8_t>{0, 231, 107, 125, 127, 128, 128, 128}));
}

} // namespace
