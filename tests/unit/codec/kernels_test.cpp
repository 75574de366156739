// The array kernels against the one-value definitions, on every path they
// take (value ranges, chunk boundaries, tails), and the fast predictor forms
// against the defining double evaluation.
#include "codec/decode_kernels.h"
#include "codec/decode_variants.h"
#include "codec/encode_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "codec/reference/reference_forms.h"
#include "codec/transforms.h"

using namespace torva;

namespace {

// All 25 pairings of the five values go through join_channels one pair at a time, so each call
// handles a block of a single sample pair.
TEST(Kernels, JoinKeepsLowSixteenBitsOfWrappedValues) {
    // Damaged streams give any 32-bit values; the inverse must not fault.
    const std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), -1, 0, 1};
    for (std::int32_t s : extremes)
        for (std::int32_t m : extremes) {
            std::uint8_t out[4];
            join_channels(&s, &m, 1, out);
            // Right comes first because left_of needs it. The output order is the other way round:
            // left in bytes 0 and 1, right in bytes 2 and 3, low byte first in both.
            const std::int32_t right = right_of(m, s);
            EXPECT_EQ(out[0] | out[1] << 8, static_cast<std::uint16_t>(left_of(right, s)));
            EXPECT_EQ(out[2] | out[3] << 8, static_cast<std::uint16_t>(right));
        }
}

// The inverse difference stage, plainly: difference values to channel values.
static void undo_difference(std::vector<std::int32_t>& v, bool second_order) {
    // Runs upwards and in place, because each step reads values that are already restored. The
    // first value (first order) or first two (second order) are stored as they are, so shorter
    // vectors come back unchanged. First order turns 5, 1, 1 into 5, 6, 7. Second order turns 5,
    // 6, 1 into 5, 6, 8, since 2 * 6 - 5 + 1 = 8.
    for (std::size_t i = second_order ? 2 : 1; i < v.size(); ++i)
        v[i] = second_order ? wrap_add(wrap_sub(wrap_add(v[i - 1], v[i - 1]), v[i - 2]), v[i])
                            : wrap_add(v[i - 1], v[i]);
}

// The decoder's inverse of compute_residuals: restore_channels on the
// residuals r gives back the differences d, seen through the inverse
// difference stage that it runs in the same pass (both orders).
static void expect_restores(const std::vector<std::int32_t>& r, const std::vector<std::int32_t>& d,
                            const std::uint8_t* b, std::uint32_t P) {
    const auto n = static_cast<std::uint32_t>(r.size());
    std::vector<std::int32_t> first = r, second = r;
    // Both channels get the same residuals and coefficients but opposite difference orders, so
    // swapping the two flags, or applying one to both channels, would show up. The call works in
    // place, hence the two copies of r.
    restore_channels(first.data(), b, false, second.data(), b, true, n, P);
    std::vector<std::int32_t> want_first = d, want_second = d;
    undo_difference(want_first, false);
    undo_difference(want_second, true);
    // A failed ASSERT in a helper returns from the helper only; the calling test records the
    // failure and carries on with its next round.
    ASSERT_EQ(first, want_first);
    ASSERT_EQ(second, want_second);
}

// Every prediction form the kernels use must agree with predict(), the
// defining double evaluation, wherever a coded block can take it.
class PredictorForms : public testing::TestWithParam<std::uint32_t> {};

// Values are uniform over -limit to limit, both ends included. The generator is the caller's, so
// each call moves on the sequence that later draws in the same test see.
static std::vector<std::int32_t> random_differences(std::mt19937& rng, std::uint32_t n,
                                                    std::int32_t limit) {
    std::uniform_int_distribution<std::int32_t> value(-limit, limit);
    std::vector<std::int32_t> d(n);
    for (auto& x : d)
        x = value(rng);
    return d;
}

TEST_P(PredictorForms, AgreeWithDoubleEvaluationOnRandomData) {
    const std::uint32_t P = GetParam();
    // The fixed seed makes a failure repeat on the next run, and adding P gives the two orders
    // different data.
    std::mt19937 rng(1234 + P);
    std::uniform_int_distribution<int> byte(0, 255);
    // A byte stands for the weight b - 128, so this range keeps the weights within -10 to 10.
    std::uniform_int_distribution<int> near(118, 138);
    // Limits: small (typical music), medium, the largest coded magnitude.
    const std::int32_t limits[] = {40, 3000, 40000, 262140};
    std::uint64_t checked = 0;
    // The limit cycles every 4 rounds and the choice of byte range every 3. The two have no common
    // factor, so every limit meets both byte ranges within 12 rounds.
    for (int round = 0; round < 400; ++round) {
        const std::int32_t limit = limits[round % 4];
        const std::uint32_t n = 2048;
        const std::vector<std::int32_t> d = random_differences(rng, n, limit);
        std::uint8_t b[8];
        for (std::uint32_t k = 0; k < P; ++k)
            b[k] = static_cast<std::uint8_t>(round % 3 == 0 ? byte(rng) : near(rng));
        double c[8];
        for (std::uint32_t k = 0; k < P; ++k)
            c[k] = coefficient_value(b[k]);

        std::vector<std::int32_t> r(n);
        compute_residuals(d.data(), n, b, P, r.data());
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t p = i < P ? 0 : predict(d.data(), i, c, P);
            // The sum is kept in 64 bits for the multiplication that follows. With 8 weights of
            // -128 and differences of 262140 it reaches about 2.7e8, and times 100001 that is
            // about 2.7e13, far beyond 32 bits.
            std::int64_t s = 0;
            // The i >= P test keeps the index from going below zero. For the first P values s
            // stays 0, so the integer form must turn a sum of 0 into a prediction of 0.
            for (std::uint32_t k = 0; i >= P && k < P; ++k)
                s += std::int64_t{b[k] - 128} * d[i - k - 1];
            // Integer and floating-point evaluation must agree exactly, not nearly: a prediction
            // that is off by one would change the residual.
            ASSERT_EQ(predict_from_scaled_sum(-100001 * s), p) << "i=" << i;
            ASSERT_EQ(r[i], d[i] - p) << "i=" << i;
        }
        // The inverse gets the residuals just checked, so a failure here points to
        // restore_channels rather than to compute_residuals.
        expect_restores(r, d, b, P);
        checked += n;
    }
    // 400 rounds of 2048 values make 819200. The check fails if the round count or block length is
    // cut so far that the test covers much less.
    EXPECT_GT(checked, 800000u);
}

TEST_P(PredictorForms, AgreeAtExtremeCoefficientsAndValues) {
    const std::uint32_t P = GetParam();
    const std::int32_t values[] = {-262140, 262140, -1, 1, 0, 131071, -65535, 65535};
    // As weights b - 128 these are -128, 127, -1, 1, 0, -64 and 64: both ends of the range, the
    // smallest steps around zero, zero itself and two middle values.
    const std::uint8_t bytes[] = {0, 255, 127, 129, 128, 64, 192};
    std::mt19937 rng(99);
    // The upper bounds are the last indexes of the two arrays above and must change with their
    // lengths.
    std::uniform_int_distribution<int> pick_value(0, 7), pick_byte(0, 6);
    for (int round = 0; round < 2000; ++round) {
        const std::uint32_t n = 64;
        std::vector<std::int32_t> d(n);
        for (auto& x : d)
            x = values[pick_value(rng)];
        std::uint8_t b[8];
        double c[8];
        for (std::uint32_t k = 0; k < P; ++k) {
            b[k] = bytes[pick_byte(rng)];
            c[k] = coefficient_value(b[k]);
        }
        std::vector<std::int32_t> r(n);
        compute_residuals(d.data(), n, b, P, r.data());
        // The first P residuals are not compared here, but expect_restores below covers them,
        // since a wrong leading value would change the restored block.
        for (std::uint32_t i = P; i < n; ++i)
            ASSERT_EQ(r[i], d[i] - predict(d.data(), i, c, P));
        expect_restores(r, d, b, P);
    }
}

// The inverse predictor, one value at a time, in place: residuals to
// difference values, d[i] = r[i] + the prediction from d[i - 1] ... d[i - P]
// (none for i < P), wrapping in 32 bits. The prediction is the exact one
// from the scaled sum, which is defined for any 32-bit difference value;
// predict() gives the same wherever a coded block can take it (above).
static void undo_prediction(std::vector<std::int32_t>& v, const std::uint8_t* b, std::uint32_t P) {
    // Must run upwards: v[i - k - 1] has to be a restored difference by the time it is read, not a
    // residual. A block of P values or fewer is left as it is.
    for (std::size_t i = P; i < v.size(); ++i) {
        // With P = 2 and bytes 130 and 127 the weights are 2 and -1. Previous values 10 and then 4
        // give s = 2 * 10 - 4 = 16, so the scaled sum is -1600016. Even 8 weights of -128 on full
        // 32-bit values give about 2.2e17 after scaling, which still fits in 64 bits.
        std::int64_t s = 0;
        for (std::uint32_t k = 0; k < P; ++k)
            s += std::int64_t{b[k] - 128} * v[i - k - 1];
        v[i] = wrap_add(v[i], predict_from_scaled_sum(-100001 * s));
    }
}

TEST_P(PredictorForms, InverseNeverFaultsOnWrappedValues) {
    // Damaged streams: any residuals and coefficient bytes. Every stage
    // wraps, stays defined and gives the values of the one-value arithmetic:
    // the inverse predictor and difference stage (restore_channels, and
    // undo_difference on its own), the channel transform (join_channels),
    // and every batch kernel this processor runs, which does all three.
    const std::uint32_t P = GetParam();
    const std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(),
                                     -1,
                                     0,
                                     1,
                                     -294908,
                                     294908};
    DecodeKernels kernels[max_decode_variants];
    // The array is sized for the largest possible list; only the first kernel_count entries are
    // used below.
    const std::uint32_t kernel_count = list_decode_kernels(kernels);
    std::mt19937 rng(7);
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // The first 12 rounds take lengths 0 to 11, which covers the empty block and lengths
        // below, at and just above both orders. Later rounds draw 1 to 700.
        const std::uint32_t n = round < 12 ? static_cast<std::uint32_t>(round)
                                           : static_cast<std::uint32_t>(1 + rng() % 700);
        std::vector<std::int32_t> side(n), mid(n);
        for (std::vector<std::int32_t>* channel : {&side, &mid})
            for (std::int32_t& r : *channel)
                r = rng() % 8 == 0 ? extremes[rng() % 7] : static_cast<std::int32_t>(rng());
        // All 8 bytes are filled even for P = 2, because the batch below copies all 8.
        std::uint8_t side_bytes[8], mid_bytes[8];
        for (std::uint32_t k = 0; k < 8; ++k) {
            // In every fourth round the side bytes are only 0 or 255, the largest weights of
            // either sign, which drives the prediction as far as it can go.
            side_bytes[k] = static_cast<std::uint8_t>(round % 4 == 0 ? (rng() % 2) * 255 : rng());
            mid_bytes[k] = static_cast<std::uint8_t>(rng());
        }
        const bool side_second = round % 2 == 1;
        // Together with the line above, this gives all four pairings of orders within the first
        // five rounds: neither in round 0, both in 1, side only in 3 and mid only in 4.
        const bool mid_second = round % 3 == 1;

        // One value at a time.
        std::vector<std::int32_t> want_side = side, want_mid = mid;
        undo_prediction(want_side, side_bytes, P);
        undo_prediction(want_mid, mid_bytes, P);
        // Taken between the two stages, so that the difference stage can also be checked alone on
        // the same input.
        std::vector<std::int32_t> differences = want_side;
        undo_difference(want_side, side_second);
        undo_difference(want_mid, mid_second);
        std::vector<std::uint8_t> want_pcm(4 * std::size_t{n});
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t right = right_of(want_mid[i], want_side[i]);
            const std::int32_t left = left_of(right, want_side[i]);
            // Only the low 16 bits of each channel are kept. The casts drop everything above, so
            // the sign bits shifted in by left >> 8 do not matter.
            want_pcm[4 * i] = static_cast<std::uint8_t>(left);
            want_pcm[4 * i + 1] = static_cast<std::uint8_t>(left >> 8);
            want_pcm[4 * i + 2] = static_cast<std::uint8_t>(right);
            want_pcm[4 * i + 3] = static_cast<std::uint8_t>(right >> 8);
        }

        // The array loops.
        std::vector<std::int32_t> got_side = side, got_mid = mid;
        restore_channels(got_side.data(), side_bytes, side_second, got_mid.data(), mid_bytes,
                         mid_second, n, P);
        ASSERT_EQ(got_side, want_side);
        ASSERT_EQ(got_mid, want_mid);
        ::undo_difference(differences.data(), n, side_second);
        // The leading :: in the call above is needed because the two-argument helper in this file
        // would otherwise hide the array form.
        ASSERT_EQ(differences, want_side);
        std::vector<std::uint8_t> pcm(4 * std::size_t{n});
        // Takes the restored channels, which were just shown equal to the expected ones, so a
        // mismatch in the samples belongs to the join.
        join_channels(got_side.data(), got_mid.data(), n, pcm.data());
        ASSERT_EQ(pcm, want_pcm);

        for (std::uint32_t k = 0; k < kernel_count; ++k) {
            // Fresh copies for each kernel, so that what one writes into its channels cannot reach
            // the next.
            std::vector<std::int32_t> batch_side = side, batch_mid = mid;
            // The filler makes bytes that a kernel fails to write stand out, where zeros could
            // pass for quiet samples.
            std::vector<std::uint8_t> out(4 * std::size_t{n}, 0xee);
            BlockBatch batch{};
            // One block takes two consecutive entries, side then mid, in channels, coefficients
            // and second_order, but a single output, since the samples come out interleaved.
            batch.channels[0] = batch_side.data();
            batch.channels[1] = batch_mid.data();
            std::copy(side_bytes, side_bytes + 8, batch.coefficients[0]);
            std::copy(mid_bytes, mid_bytes + 8, batch.coefficients[1]);
            batch.second_order[0] = side_second;
            batch.second_order[1] = mid_second;
            batch.out[0] = out.data();
            batch.blocks = 1;
            batch.n = n;
            batch.P = P;
            kernels[k].restore_blocks(batch);
            // Only the final samples are compared, as a batch kernel runs all three stages; the
            // name tells which kernel failed.
            ASSERT_EQ(out, want_pcm) << kernels[k].name;
        }
    }
}

// The coefficient arrays in these tests hold 8 entries, so an order above 8 would need larger
// ones.
INSTANTIATE_TEST_SUITE_P(Orders, PredictorForms, testing::Values(2u, 8u));

// Differences with a few loud stretches, so that chunks of one block take
// different paths.
static std::vector<std::int32_t> mixed_differences(std::mt19937& rng, std::uint32_t n) {
    // 46340 is the largest value whose square fits in a signed 32-bit integer: 46340^2 is
    // 2147395600, while 46341^2 is 2147488281. The pairs 4095, 4096 and 32767, 32768 sit on either
    // side of a power of two.
    const std::int32_t limits[] = {3, 4095, 4096, 32767, 32768, 46340, 262140};
    std::vector<std::int32_t> d(n);
    std::uint32_t i = 0;
    while (i < n) {
        const std::int32_t limit = limits[rng() % 7];
        std::uniform_int_distribution<std::int32_t> value(-limit, limit);
        // Stretches last 1 to 400 values, so a long block holds loud and quiet parts and a limit
        // can change at any position. The last stretch is cut off at n.
        const auto run = static_cast<std::uint32_t>(1 + rng() % 400);
        for (std::uint32_t j = 0; j < run && i < n; ++j, ++i)
            d[i] = rng() % 50 == 0 ? (rng() % 2 ? limit : -limit) : value(rng);
    }
    return d;
}

TEST(Kernels, AutocorrelationOnEveryPath) {
    std::mt19937 rng(31);
    for (std::uint32_t P : {2u, 8u}) {
        // The lengths cluster around 256 and around 256 + 8, the larger order, besides the empty
        // and the very short blocks.
        for (std::uint32_t n : {0u, 1u, 2u, 3u, 8u, 9u, 255u, 256u, 257u, 263u, 264u, 265u, 511u,
                                1000u, 4096u, 6144u, 12288u}) {
            for (int round = 0; round < 6; ++round) {
                const std::vector<std::int32_t> d = mixed_differences(rng, n);
                // Lags 0 to P make P + 1 results, at most 9.
                double R[9];
                autocorrelate(d.data(), n, P, R);
                for (std::uint32_t k = 0; k <= P; ++k) {
                    // Exact comparison is right here. Each wrapped product is an integer of at
                    // most 2^31 in size, and 12288 of them sum to less than 2.7e13, well below
                    // 2^53. A double holds every partial sum exactly, so the order of addition
                    // cannot change the result.
                    double want = 0.0;
                    // Written as j + k < n rather than j < n - k, which would wrap around in
                    // unsigned arithmetic when the lag exceeds the length. Such lags have no terms
                    // and must give 0.
                    for (std::uint32_t j = 0; j + k < n; ++j)
                        want += static_cast<double>(wrap_mul(d[j], d[j + k]));
                    ASSERT_EQ(R[k], want) << "P " << P << " n " << n << " k " << k;
                }
            }
        }
    }
}

TEST(Kernels, ResidualsAndRestoresOnEveryPath) {
    std::mt19937 rng(32);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::uint32_t P : {2u, 8u}) {
        for (std::uint32_t n : {0u, 1u, 2u, 3u, 8u, 9u, 11u, 12u, 13u, 259u, 260u, 261u, 264u, 265u,
                                1000u, 6144u, 12288u}) {
            for (int round = 0; round < 6; ++round) {
                const std::vector<std::int32_t> d = mixed_differences(rng, n);
                std::uint8_t b[8];
                double c[8];
                for (std::uint32_t k = 0; k < P; ++k) {
                    // Three rounds use arbitrary bytes and three keep the weights within -10 to
                    // 10.
                    b[k] = round < 3 ? static_cast<std::uint8_t>(byte(rng))
                                     : static_cast<std::uint8_t>(118 + rng() % 21);
                    c[k] = coefficient_value(b[k]);
                }
                std::vector<std::int32_t> r(n);
                compute_residuals(d.data(), n, b, P, r.data());
                for (std::uint32_t i = 0; i < n; ++i) {
                    // The first P values have no full history: predict would read before the start
                    // of d, so their prediction is 0 and the residual equals the difference.
                    const std::int32_t p = i < P ? 0 : predict(d.data(), i, c, P);
                    ASSERT_EQ(r[i], d[i] - p) << "P " << P << " n " << n << " i " << i;
                }
                expect_restores(r, d, b, P);
            }
        }
    }
}

// The plain definition of the decoder's inverse stages, wrapping included.
static std::vector<std::int32_t> restore_plainly(std::vector<std::int32_t> v, const std::uint8_t* b,
                                                 std::uint32_t P, bool second_order) {
    // v is taken by value, so the caller keeps its residuals for the run it compares. The
    // prediction is undone for the whole block before the difference stage starts. With all bytes
    // 128 the prediction is 0, and residuals 5, 1, 1 give 5, 6, 7 in first order.
    const auto n = static_cast<std::uint32_t>(v.size());
    for (std::uint32_t i = P; i < n; ++i) {
        std::int64_t s = 0;
        for (std::uint32_t k = 0; k < P; ++k)
            s += std::int64_t{b[k] - 128} * v[i - k - 1];
        v[i] = wrap_add(v[i], predict_from_scaled_sum(-100001 * s));
    }
    undo_difference(v, second_order);
    return v;
}

TEST(Kernels, FusedRestoresMatchPlainStagesOnAnyValues) {
    // Residuals of damaged streams are any 32-bit values: the fused loops
    // must wrap exactly as the stages do one after the other.
    std::mt19937 rng(33);
    for (std::uint32_t P : {2u, 8u}) {
        for (std::uint32_t n : {0u, 1u, 2u, 3u, 8u, 9u, 100u, 4096u}) {
            for (int round = 0; round < 8; ++round) {
                std::vector<std::int32_t> a(n), bvals(n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    // Even rounds keep the first channel within -1000 to 1000 while the second
                    // takes any value, so one channel can wrap next to a quiet one. The cast comes
                    // before the subtraction because the remainder is unsigned.
                    a[i] = round % 2 ? static_cast<std::int32_t>(rng())
                                     : static_cast<std::int32_t>(rng() % 2001) - 1000;
                    bvals[i] = static_cast<std::int32_t>(rng());
                }
                std::uint8_t ca[8], cb[8];
                for (std::uint32_t k = 0; k < P; ++k) {
                    ca[k] = static_cast<std::uint8_t>(rng());
                    cb[k] = static_cast<std::uint8_t>(rng());
                }
                // Bit 0 of the round picks the kind of data, bit 1 the first channel's order and
                // bit 2 the second's, so the 8 rounds run each combination once.
                const bool sa = round & 2, sb = round & 4;
                const auto want_a = restore_plainly(a, ca, P, sa);
                const auto want_b = restore_plainly(bvals, cb, P, sb);
                std::vector<std::int32_t> x = a, y = bvals;
                restore_channels(x.data(), ca, sa, y.data(), cb, sb, n, P);
                EXPECT_EQ(x, want_a);
                EXPECT_EQ(y, want_b);
            }
        }
    }
}

TEST(DifferenceStage, ForwardAndInverseBothOrders) {
    std::mt19937 rng(5);
    for (std::uint32_t n : {0u, 1u, 2u, 3u, 17u, 1000u}) {
        // Inputs within +-65535 keep second differences within +-262140, so the plain arithmetic
        // for want cannot overflow.
        const std::vector<std::int32_t> x = random_differences(rng, n, 65535);
        for (bool second : {false, true}) {
            std::vector<std::int32_t> d(n);
            apply_difference(x.data(), n, second, d.data());
            for (std::uint32_t i = 0; i < n; ++i) {
                std::int32_t want = x[i];
                // In second order, value 1 is stored as it is and not as a first difference: 5, 6,
                // 8 becomes 5, 6, 1. The inverse starts at index 2 and relies on this.
                if (second && i >= 2)
                    want = x[i] - 2 * x[i - 1] + x[i - 2];
                else if (!second && i >= 1)
                    want = x[i] - x[i - 1];
                ASSERT_EQ(d[i], want) << i;
            }
            // The vector argument selects the plain helper in this file; the array form is checked
            // in InverseNeverFaultsOnWrappedValues.
            undo_difference(d, second);
            EXPECT_EQ(d, x);
        }
    }
}

TEST(Kernels, MatchOneValueDefinitions) {
    std::mt19937 rng(11);
    for (std::uint32_t n : {0u, 1u, 7u, 8u, 9u, 33u, 4096u, 12288u}) {
        SCOPED_TRACE(n);
        std::vector<std::int16_t> pcm(2 * n);
        for (auto& s : pcm)
            s = static_cast<std::int16_t>(rng());
        std::vector<std::int32_t> side(n), mid(n);
        split_channels(reinterpret_cast<const std::uint8_t*>(pcm.data()), n, side.data(),
                       mid.data());
        for (std::uint32_t i = 0; i < n; ++i) {
            // The samples are widened to int before the subtraction, so side spans -65535 to 65535
            // and needs 17 bits.
            ASSERT_EQ(side[i], pcm[2 * i] - pcm[2 * i + 1]);
            ASSERT_EQ(mid[i], mid_of(pcm[2 * i + 1], side[i]));
        }
        std::vector<std::uint8_t> out(4 * n);
        join_channels(side.data(), mid.data(), n, out.data());
        // Joining must give back the very samples that were split, so the channel transform loses
        // nothing for any 16-bit pair.
        for (std::uint32_t i = 0; i < 2 * n; ++i)
            ASSERT_EQ(static_cast<std::int16_t>(out[2 * i] | out[2 * i + 1] << 8), pcm[i]);

        std::vector<std::int32_t> r = random_differences(rng, n, 294908);
        // zigzag_codes overwrites its input with the codes, so r is kept for the comparison.
        std::vector<std::int32_t> codes = r;
        std::uint32_t bits = 0;
        // The return value is the OR of all codes, not their maximum: codes 3 and 4 give 7. It
        // shows the highest bit in use and is 0 for an empty block.
        for (std::int32_t x : r)
            bits |= zigzag(x);
        EXPECT_EQ(zigzag_codes(codes.data(), n), bits);
        for (std::uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(static_cast<std::uint32_t>(codes[i]), zigzag(r[i]));

        std::vector<std::uint32_t> z(n);
        // Codes are kept to 16 bits, because two byte planes can carry no more.
        for (auto& x : z)
            x = rng() & 0xffff;
        std::vector<std::uint8_t> high(n), low(n), one(n);
        split_planes(z.data(), n, high.data(), low.data());
        narrow_plane(z.data(), n, one.data());
        std::vector<std::int32_t> back(n), back_low(n);
        unzigzag_planes(high.data(), low.data(), n, back.data());
        unzigzag_plane(one.data(), n, back_low.data());
        // The planes are checked through their inverses. Code 0x1234 must come back whole from the
        // pair of planes, but as unzigzag(0x34) from the single plane, which keeps only the low
        // byte.
        for (std::uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(back[i], unzigzag(z[i]));
            ASSERT_EQ(back_low[i], unzigzag(z[i] & 255));
        }
    }
}

TEST(Kernels, AutocorrelationWrapsEachProduct) {
    // 262140^2 wraps in 32 bits; the sum of the wrapped products is exact.
    std::mt19937 rng(3);
    // Products first exceed 32 bits at 46341. At the top limit, 262140 * 262140 is 68717379600,
    // which wraps to -2097136.
    for (std::int32_t limit : {100, 46340, 46341, 262140}) {
        for (std::uint32_t n : {0u, 1u, 5u, 9u, 100u, 6144u}) {
            const std::vector<std::int32_t> d = random_differences(rng, n, limit);
            double R[9];
            autocorrelate(d.data(), n, 8, R);
            // Blocks of 0, 1 and 5 values are shorter than the larger lags, whose sums are then
            // empty and must be exactly 0.
            for (std::uint32_t k = 0; k <= 8; ++k) {
                double want = 0.0;
                for (std::uint32_t j = 0; j + k < n; ++j)
                    want += static_cast<double>(wrap_mul(d[j], d[j + k]));
                ASSERT_EQ(R[k], want) << "limit " << limit << " n " << n << " k " << k;
            }
        }
    }
}

} // namespace
