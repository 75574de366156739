// Every variant of the encoder passes (EncodeKernels) this processor runs
// against the plain loops: value ranges that take each path, chunk
// boundaries, tails, n from 0 to 12,288, both predictor orders; and whole
// blocks of every kind coded byte for byte as by the portable variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "codec/block_codec.h"
#include "codec/block_encode.h"
#include "codec/encode_kernels.h"
#include "codec/reference/reference_forms.h"
#include "codec/transforms.h"
#include "format/channel_stream.h"
#include "tests/unit/codec/codec_test_util.h"

using namespace torva;

namespace {

// Only the first count entries of the array are set, so the vector is built from those alone. The
// result depends on the processor that runs the test.
std::vector<const EncodeKernels*> variants() {
    const EncodeKernels* list[max_encode_kernel_variants];
    const std::uint32_t count = runnable_encode_kernels(list);
    return std::vector<const EncodeKernels*>(list, list + count);
}

// GoogleTest takes this as part of the test's name, so variant names must be unique and made of
// letters, digits and underscores.
std::string variant_name(const testing::TestParamInfo<const EncodeKernels*>& info) {
    return info.param->name;
}

class EncodePasses : public testing::TestWithParam<const EncodeKernels*> {};

// Block sizes around every vector width, chunk and segment boundary.
const std::uint32_t sizes[] = {0,   1,   2,    3,    4,    5,    7,    8,    9,     10,
                               15,  16,  17,   18,   31,   32,   33,   40,   41,    63,
                               64,  65,  255,  256,  257,  263,  264,  265,  300,   511,
                               512, 513, 1000, 4095, 4096, 4097, 6144, 8191, 12287, 12288};

// Magnitude limits on both sides of each path's bound, and beyond.
const std::int32_t limits[] = {0,     3,     4095,  4096,   8191,   8192,   16383,
                               16384, 32767, 32768, 262143, 262144, 1 << 30};

// Difference values in stretches of random limits, some at the limit itself,
// so that neighbouring chunks take different paths; some stretches hold
// only the limit, the largest sums a path must hold.
std::vector<std::int32_t> mixed_values(std::mt19937& rng, std::uint32_t n) {
    // The result is a list of differences, not channel values; running_sum turns it into a channel
    // that a kernel can difference again.
    std::vector<std::int32_t> d(n);
    std::uint32_t i = 0;
    while (i < n) {
        const std::int32_t limit = limits[rng() % std::size(limits)];
        std::uniform_int_distribution<std::int32_t> value(-limit, limit);
        // Runs last 1 to 600 values and don't line up with chunks, so a chunk can hold the end of
        // a quiet run and the start of a loud one.
        const auto run = static_cast<std::uint32_t>(1 + rng() % 600);
        const bool constant = rng() % 4 == 0;
        const std::int32_t sign = rng() % 2 ? 1 : -1;
        for (std::uint32_t j = 0; j < run && i < n; ++j, ++i) {
            // A constant run repeats limit - 1 with one sign, so that the products in a sum add up
            // instead of cancelling: limit 4096 gives 4095 or -4095 throughout. Limit 0 is treated
            // apart so that it stays 0 rather than becoming -1.
            if (constant)
                d[i] = sign * (limit > 0 ? limit - 1 : 0);
            else
                d[i] = rng() % 40 == 0 ? (rng() % 2 ? limit : -limit) : value(rng);
        }
    }
    // The smallest 32-bit value has a magnitude of 2^31, which no positive 32-bit integer holds,
    // so it tests how magnitudes are taken. The check on n also keeps the modulo from dividing by
    // zero.
    if (n > 0 && rng() % 4 == 0)
        d[rng() % n] = std::numeric_limits<std::int32_t>::min();
    return d;
}

// Channel values whose first-order differences are d (wrapping).
std::vector<std::int32_t> running_sum(const std::vector<std::int32_t>& d) {
    // Differences of 5 and -2 give the channel 5, 3, whose first-order differences are 5 and -2
    // again. The sum has to wrap, because two steps of 2^30 already leave the 32-bit range and
    // plain signed overflow is undefined.
    std::vector<std::int32_t> x(d.size());
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < d.size(); ++i)
        x[i] = sum = wrap_add(sum, d[i]);
    return x;
}

// Storage for one DifferenceValues, filled with a pattern first, so that
// nothing read before it is written goes unnoticed.
struct DifferenceStore {
    // Both buffers are sized for the largest block, so one store serves all the sizes under test.
    // The pattern goes in at construction; later views reuse the storage with whatever the last
    // pass left there.
    std::vector<std::int16_t> narrow;
    std::vector<std::uint32_t> chunk_bits;
    DifferenceStore()
        : narrow(max_block_pairs + difference_padding_values, 0x5a5a),
          chunk_bits(max_difference_chunks, 0x5a5a5a5a) {}
    // The view borrows x and the store's buffers without copying, so resizing or destroying x
    // leaves it dangling.
    DifferenceValues view(const std::vector<std::int32_t>& x, bool second_order) {
        return {x.data(), second_order, narrow.data(), chunk_bits.data(),
                static_cast<std::uint32_t>(x.size())};
    }
};

// Fills s from x (which must outlive the result) with the plain variant.
DifferenceValues plain_values(DifferenceStore& s, const std::vector<std::int32_t>& x,
                              bool second_order) {
    // The returned view points into s, so the next call with the same store overwrites its values.
    // Tests that compare two results therefore need two stores.
    const DifferenceValues v = s.view(x, second_order);
    plain_encode_kernels().difference_values(v);
    return v;
}

std::vector<std::uint8_t> random_coefficients(std::mt19937& rng, int round) {
    std::vector<std::uint8_t> b(max_order);
    for (auto& byte : b) {
        // The kinds are any byte, bytes 118 to 138, which stand for weights of -10 to 10 around
        // the zero at 128, and the two end bytes, whose weights are -128 and 127. All max_order
        // bytes are filled, even when a test uses two.
        switch (round % 3) {
        case 0:
            byte = static_cast<std::uint8_t>(rng());
            break;
        case 1:
            byte = static_cast<std::uint8_t>(118 + rng() % 21);
            break;
        default:
            byte = rng() % 2 ? 0 : 255; // the largest weights
        }
    }
    return b;
}

TEST(EncodeKernelChoice, ListIncludesPortableAndChosenVariants) {
    const std::vector<const EncodeKernels*> list = variants();
    ASSERT_FALSE(list.empty());
    // Pointers are compared, not names: the list must hold the same table object that the accessor
    // returns.
    EXPECT_EQ(list.front(), &plain_encode_kernels());
    EXPECT_NE(std::find(list.begin(), list.end(), &fastest_encode_kernels()), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), &portable_encode_kernels()), list.end());
    // Names must differ because the parameterized tests are named after them.
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t j = i + 1; j < list.size(); ++j)
            EXPECT_STRNE(list[i]->name, list[j]->name);
#if defined(__x86_64__)
    EXPECT_STREQ(portable_encode_kernels().name, "sse2");
    EXPECT_GE(list.size(), 2u);
    // With AVX2 the programs run it, also where AVX-512 is there too.
    if (list.size() >= 3) {
        EXPECT_STREQ(fastest_encode_kernels().name, "avx2");
    }
#endif
}

TEST(EncodeKernelChoice, SumLimitsKeepEveryPrediction) {
    // Every S up to 2^21 in magnitude: the prediction from S limited to the
    // bounds, truncated without a clamp, is the clamped one.
    for (std::int32_t S = -(1 << 21); S <= (1 << 21); ++S) {
        const double t = static_cast<double>(S) * negative_scaled_step;
        const std::int32_t limited = std::clamp(S, lowest_unclamped_sum, highest_unclamped_sum);
        const double u = static_cast<double>(limited) * negative_scaled_step;
        // The low end may go below -32768 because truncation moves toward zero: -32768.9 still
        // gives -32768. At the top, anything below 32768 truncates to at most 32767. The last
        // assertion checks the exact result.
        ASSERT_GE(u, -32769.0);
        ASSERT_LT(u, 32768.0);
        ASSERT_EQ(static_cast<std::int32_t>(u), clamp_prediction(t)) << S;
    }
}

TEST_P(EncodePasses, SplitChannelsMatchesPlain) {
    const EncodeKernels& k = *GetParam();
    std::mt19937 rng(40);
    for (std::uint32_t n : sizes) {
        std::vector<std::int16_t> pcm(2 * n);
        for (auto& s : pcm)
            s = static_cast<std::int16_t>(rng());
        // This pair gives side its lowest value, -65535, which doesn't fit in 16 bits. An empty
        // block has no first pair to set.
        if (n > 0)
            pcm[0] = -32768, pcm[1] = 32767;
        std::vector<std::int32_t> side(n), mid(n), plain_side(n), plain_mid(n);
        k.split_channels(pcm_of(pcm.data()), n, side.data(), mid.data());
        split_channels(pcm_of(pcm.data()), n, plain_side.data(), plain_mid.data());
        ASSERT_EQ(side, plain_side) << n;
        ASSERT_EQ(mid, plain_mid) << n;
    }
}

TEST_P(EncodePasses, OrderChoiceMatchesPlain) {
    const EncodeKernels& k = *GetParam();
    std::mt19937 rng(41);
    for (std::uint32_t n : sizes) {
        for (int round = 0; round < 12; ++round) {
            std::vector<std::int32_t> x;
            // Walks stay in two rounds of three, and the third takes raw random values. With n 0
            // there is nothing to sum, and the variant must still settle on the same order as the
            // plain loop.
            if (round % 3 == 2) {
                // Any 32-bit values: the differences wrap, magnitudes reach 2^31.
                x.resize(n);
                for (auto& v : x)
                    v = static_cast<std::int32_t>(rng());
            } else {
                // Walks, smooth or rough, where the two sums come close.
                x = running_sum(mixed_values(rng, n));
            }
            ASSERT_EQ(k.choose_second_order(x.data(), n), choose_second_order(x.data(), n))
                << "n " << n << " round " << round;
        }
    }
}

TEST_P(EncodePasses, DifferenceValuesMatchPlain) {
    const EncodeKernels& k = *GetParam();
    std::mt19937 rng(42);
    // The stores are separate so that the variant can't pass by leaving the plain result in place.
    DifferenceStore want_store, got_store;
    for (std::uint32_t n : sizes) {
        for (int round = 0; round < 6; ++round) {
            const bool second_order = round % 2;
            std::vector<std::int32_t> x = running_sum(mixed_values(rng, n));
            // Rounds 4 and 5 replace the walk with arbitrary values, one round for each difference
            // order, so that wrapping differences are covered in both.
            if (round >= 4)
                for (auto& v : x)
                    v = static_cast<std::int32_t>(rng());
            const DifferenceValues want = plain_values(want_store, x, second_order);
            const DifferenceValues got = got_store.view(x, second_order);
            k.difference_values(got);
            // The padding after the last value is part of the result: the variant must write it
            // too, and the loop further down requires it to be zero.
            const std::uint32_t filled = n + difference_padding_values;
            ASSERT_TRUE(std::equal(got.narrow, got.narrow + filled, want.narrow)) << n;
            // The division rounds up so that a partial last chunk counts. The comparison takes one
            // entry more than there are chunks; for n 0 that is the single entry chunk_bits[0].
            const std::uint32_t chunks =
                (n + difference_chunk_values - 1) / difference_chunk_values;
            ASSERT_TRUE(std::equal(got.chunk_bits, got.chunk_bits + chunks + 1, want.chunk_bits))
                << n;
            // The plain variant is the definition itself.
            std::vector<std::int32_t> d(n);
            apply_difference(x.data(), n, second_order, d.data());
            for (std::uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(difference_at(x.data(), i, second_order), d[i]);
                // Narrowing saturates instead of dropping high bits: a difference of 40000 is
                // stored as 32767, not as -25536.
                ASSERT_EQ(want.narrow[i], std::clamp(d[i], -32768, 32767));
            }
            for (std::uint32_t i = n; i < filled; ++i)
                ASSERT_EQ(want.narrow[i], 0);
            for (std::uint32_t c = 0; c < chunks; ++c) {
                std::uint32_t largest = 0;
                // Magnitudes are taken in unsigned arithmetic, where the smallest 32-bit value
                // gives 2^31; negating it as a signed number would overflow.
                for (std::uint32_t i = c * difference_chunk_values;
                     i < std::min(n, (c + 1) * difference_chunk_values); ++i)
                    largest = std::max(largest, d[i] < 0 ? 0u - static_cast<std::uint32_t>(d[i])
                                                         : static_cast<std::uint32_t>(d[i]));
                // The entry need not be the exact maximum. It must be at least the largest
                // magnitude and less than twice it, as an OR of magnitudes is: 5 | 2 = 7 passes
                // for a largest value of 5, and 10 fails. A chunk of zeros may give 0 or 1.
                ASSERT_GE(want.chunk_bits[c], largest);
                ASSERT_LT(want.chunk_bits[c] / 2, std::max(largest, 1u));
            }
            ASSERT_EQ(want.chunk_bits[chunks], 0u);
        }
    }
}

TEST_P(EncodePasses, AutocorrelationMatchesPlain) {
    const EncodeKernels& k = *GetParam();
    std::mt19937 rng(43);
    DifferenceStore store;
    for (std::uint32_t P : {2u, 8u}) {
        for (std::uint32_t n : sizes) {
            for (int round = 0; round < 4; ++round) {
                const std::vector<std::int32_t> d = mixed_values(rng, n);
                const std::vector<std::int32_t> x = running_sum(d);
                // First order is used so that the view's differences are d itself, which the plain
                // loop below reads directly.
                const DifferenceValues v = plain_values(store, x, false);
                double got[max_order + 1];
                double want[max_order + 1];
                k.autocorrelate(v, P, got);
                autocorrelate(d.data(), n, P, want);
                // The doubles are compared for equality, without a tolerance, so a variant may not
                // let a different order of summing change the rounding. Lags run from 0 to P,
                // which makes P + 1 results.
                for (std::uint32_t j = 0; j <= P; ++j)
                    ASSERT_EQ(got[j], want[j]) << "P " << P << " n " << n << " lag " << j;
            }
        }
    }
}

// Output buffers with guard bytes past n.
constexpr std::uint32_t guard = 64;

TEST_P(EncodePasses, ResidualPlanesAndCodesMatchPlain) {
    const EncodeKernels& k = *GetParam();
    const EncodeKernels& plain = plain_encode_kernels();
    std::mt19937 rng(44);
    DifferenceStore store;
    for (std::uint32_t P : {2u, 8u}) {
        for (std::uint32_t n : sizes) {
            // Six rounds pair the three kinds of coefficients, chosen by round % 3, with both
            // difference orders, chosen by round % 2.
            for (int round = 0; round < 6; ++round) {
                const bool second_order = round % 2;
                const std::vector<std::int32_t> x = running_sum(mixed_values(rng, n));
                std::vector<std::int32_t> d(n);
                apply_difference(x.data(), n, second_order, d.data());
                const DifferenceValues v = plain_values(store, x, second_order);
                const std::vector<std::uint8_t> b = random_coefficients(rng, round);

                // The tested and the expected buffers start with the same fill and are compared in
                // full, so a write past n shows up when it differs from what the plain variant
                // leaves there.
                std::vector<std::uint8_t> high(n + guard, 0xee), low(n + guard, 0xee);
                std::vector<std::uint8_t> want_high(n + guard, 0xee), want_low(n + guard, 0xee);
                const std::uint32_t bits =
                    k.residual_planes(v, b.data(), P, high.data(), low.data());
                ASSERT_EQ(bits,
                          plain.residual_planes(v, b.data(), P, want_high.data(), want_low.data()))
                    << "P " << P << " n " << n;
                ASSERT_EQ(high, want_high) << "P " << P << " n " << n << " round " << round;
                ASSERT_EQ(low, want_low) << "P " << P << " n " << n << " round " << round;

                std::vector<std::uint32_t> z(n + guard, 0xeeeeeeee);
                std::vector<std::uint32_t> want_z(n + guard, 0xeeeeeeee);
                // The codes pass must return the same bits as the planes pass, though it writes
                // its results in another form.
                ASSERT_EQ(k.residual_codes(v, b.data(), P, z.data()), bits);
                plain.residual_codes(v, b.data(), P, want_z.data());
                ASSERT_EQ(z, want_z) << "P " << P << " n " << n << " round " << round;

                // The plain variant is the plain loops: residuals, zigzag
                // codes, saturated planes.
                std::vector<std::int32_t> r(n);
                compute_residuals(d.data(), n, b.data(), P, r.data());
                // This call replaces the residuals in r by their zigzag codes, so it must follow
                // compute_residuals and come before the codes are read and split below. Reading
                // the same storage as unsigned is allowed, since the types differ only in sign.
                ASSERT_EQ(zigzag_codes(r.data(), n), bits);
                const auto* codes = reinterpret_cast<const std::uint32_t*>(r.data());
                ASSERT_TRUE(std::equal(codes, codes + n, want_z.begin()));
                std::vector<std::uint8_t> split_high(n), split_low(n);
                split_saturated_planes(codes, n, split_high.data(), split_low.data());
                ASSERT_TRUE(std::equal(split_high.begin(), split_high.end(), want_high.begin()));
                ASSERT_TRUE(std::equal(split_low.begin(), split_low.end(), want_low.begin()));
            }
        }
    }
}

TEST_P(EncodePasses, ResidualsMatchDefiningPredictorAtExtremes) {
    // Loudest coded values and largest weights: every path against predict().
    const EncodeKernels& k = *GetParam();
    const std::int32_t values[] = {-262140, 262140, -32768, 32767, -32767, 4095, -1, 0, 1};
    std::mt19937 rng(45);
    DifferenceStore store;
    for (std::uint32_t P : {2u, 8u}) {
        for (int round = 0; round < 300; ++round) {
            const std::uint32_t n = 300;
            // Some rounds keep within 16 bits (the narrow path), some not.
            const std::size_t choices = round % 2 ? std::size(values) : std::size(values) - 3;
            std::vector<std::int32_t> d(n);
            // Odd rounds draw from all nine values. Even rounds skip the first three and draw from
            // the last six, whose magnitudes reach 32767 at most.
            for (auto& x : d)
                x = values[std::size(values) - choices + rng() % choices];
            const std::vector<std::int32_t> x = running_sum(d);
            const DifferenceValues v = plain_values(store, x, false);
            const std::vector<std::uint8_t> b = random_coefficients(rng, round);
            double c[max_order];
            for (std::uint32_t j = 0; j < P; ++j)
                c[j] = coefficient_value(b[j]);
            std::vector<std::uint32_t> z(n);
            k.residual_codes(v, b.data(), P, z.data());
            for (std::uint32_t i = 0; i < n; ++i) {
                // The first P values lack a full history, so their prediction is 0 and their code
                // is that of the difference itself. From index P on, predict() works from the
                // real-valued coefficients.
                const std::int32_t p = i < P ? 0 : predict(d.data(), i, c, P);
                ASSERT_EQ(z[i], zigzag(d[i] - p)) << "P " << P << " i " << i;
            }
        }
    }
}

TEST(EncodePasses, CountBytesMatchesOneByOne) {
    std::mt19937 rng(46);
    for (std::uint32_t m : {0u, 1u, 3u, 4u, 5u, 1024u, 3071u}) {
        std::vector<std::uint8_t> bytes(m);
        for (auto& x : bytes)
            x = static_cast<std::uint8_t>(rng() % 7 == 0 ? 200 : rng());
        std::uint32_t counts[256];
        // The counts start at 99 to show that count_bytes clears the table itself; if it only
        // added, the comparison would fail even for m 0.
        std::fill(std::begin(counts), std::end(counts), 99u);
        count_bytes(bytes.data(), m, counts);
        std::uint32_t want[256] = {};
        for (std::uint8_t x : bytes)
            ++want[x];
        EXPECT_TRUE(std::equal(std::begin(counts), std::end(counts), std::begin(want))) << m;
    }
}

// Blocks of every kind: silence, quiet and loud noise, square waves with
// large jumps, full-scale noise with escapes, and short blocks.
std::vector<std::vector<std::int16_t>> block_kinds() {
    std::vector<std::vector<std::int16_t>> out;
    std::mt19937 rng(47);
    for (std::uint32_t n :
         {0u, 1u, 2u, 3u, 5u, 8u, 9u, 17u, 33u, 100u, 1000u, 4096u, 6143u, 8192u, 12288u}) {
        for (int kind = 0; kind < 6; ++kind) {
            std::vector<std::int16_t> pcm(2 * n);
            for (std::uint32_t i = 0; i < 2 * n; ++i) {
                // t counts pairs, while i & 1 tells the channels apart: in the sine kind they are
                // one radian out of phase, so side isn't just noise.
                const double t = static_cast<double>(i / 2);
                switch (kind) {
                case 0:
                    pcm[i] = 0;
                    break;
                case 1:
                    pcm[i] = static_cast<std::int16_t>(static_cast<int>(rng() % 64) - 32);
                    break;
                case 2:
                    pcm[i] = static_cast<std::int16_t>(9000 * std::sin(t * 0.03 + (i & 1)) +
                                                       static_cast<int>(rng() % 400));
                    break;
                case 3:
                    // Both channels get the same sample, so side stays 0 while mid jumps by 40000
                    // every 75 pairs, more than 16 bits hold as a difference.
                    pcm[i] = (i / 2) % 150 < 75 ? 20000 : -20000;
                    break;
                case 4:
                    pcm[i] = static_cast<std::int16_t>(rng());
                    break;
                // A stretch is 700 samples, or 350 pairs, and one in three is loud.
                default:
                    // Loud stretches within quiet ones.
                    pcm[i] = static_cast<std::int16_t>((i / 700) % 3 == 0 ? rng() : rng() % 3000);
                }
            }
            out.push_back(pcm);
        }
    }
    return out;
}

TEST_P(EncodePasses, BlocksMatchPortableBytes) {
    const EncodeKernels& k = *GetParam();
    for (const auto& pcm : block_kinds()) {
        for (std::uint8_t mode : {mode_normal, mode_fast}) {
            // The kernel table is passed in, so the choice for this processor plays no part. Whole
            // encoded blocks must be equal, which also covers how the passes work together.
            ASSERT_EQ(encode_pairs(pcm, mode, k),
                      encode_pairs(pcm, mode, portable_encode_kernels()))
                << "pairs " << pcm.size() / 2 << " mode " << int(mode);
        }
    }
}

// The list is made on the machine that runs the tests, so a processor without AVX2 gets fewer
// tests rather than failing ones.
INSTANTIATE_TEST_SUITE_P(Variants, EncodePasses, testing::ValuesIn(variants()), variant_name);

} // namespace
