// The sample arithmetic, one value at a time: edge values of each stage.
#include "codec/transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "codec/reference/reference_forms.h"

using namespace torva;

namespace {

// The forward step takes side = L - R and mid = R + side / 2; the inverse undoes them from the
// same two numbers. For the row (0, 3), side is -3 and side / 2 truncates to -1, so mid is 3 - 1 =
// 2. An arithmetic shift would halve -3 to -2 and give 1 instead.
TEST(ChannelTransform, ExtremesAndRounding) {
    struct Case {
        std::int16_t left, right;
        std::int32_t side, mid;
    };
    const Case cases[] = {
        {32767, -32768, 65535, -1}, // side / 2 = 32767
        {-32768, 32767, -65535, 0},
        {0, 3, -3, 2}, // -3 / 2 rounds toward zero: -1
        {3, 0, 3, 1},
        {-5, -4, -1, -4}, // side -1 gives mid = R
        {-32768, -32768, 0, -32768},
        {32767, 32767, 0, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.right);
        const std::int16_t pcm[2] = {c.left, c.right};
        const std::int32_t side = side_of(pcm[0], pcm[1]);
        const std::int32_t mid = mid_of(pcm[1], side);
        EXPECT_EQ(side, c.side);
        EXPECT_EQ(mid, c.mid);
        // Right has to come back first, because left_of adds side to it: mid 2 and side -3 give
        // right 2 + 1 = 3, then left 3 - 3 = 0.
        const std::int32_t right = right_of(mid, side);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(left_of(right, side), c.left);
    }
}

TEST(Zigzag, Table) {
    struct Case {
        std::int32_t r;
        std::uint32_t z;
    };
    // Non-negative r maps to 2r and negative r to -2r - 1, so -294907 gives 589813. The last two
    // rows fill all 32 bits, where doubling in signed arithmetic would overflow.
    const Case cases[] = {{0, 0},
                          {-1, 1},
                          {1, 2},
                          {-2, 3},
                          {2, 4},
                          {-32768, 65535},
                          {32768, 65536},
                          {-294907, 589813},
                          {294908, 589816},
                          {std::numeric_limits<std::int32_t>::min(), 0xffffffffu},
                          {std::numeric_limits<std::int32_t>::max(), 0xfffffffeu}};
    for (const Case& c : cases) {
        EXPECT_EQ(zigzag(c.r), c.z) << c.r;
        EXPECT_EQ(unzigzag(c.z), c.r) << c.z;
    }
}

TEST(Width, SignificantBitsAtLeastOne) {
    // Zero still counts as one bit wide. Widths step up at powers of two, as from 255 to 256;
    // 589816, the code of 294908 in the zigzag table, lies between 2^19 and 2^20 and so needs 20
    // bits.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {255, 8}, {256, 9}, {65535, 16}, {65536, 17}, {589816, 20}};
    for (auto [bits, width] : cases)
        EXPECT_EQ(width_of(bits), width) << bits;
}

TEST(CoefficientValue, StepsOfTwoHundredths) {
    EXPECT_EQ(coefficient_value(128), 0.0);
    EXPECT_EQ(coefficient_value(0), -2.56);
    // Exact equality pins how the result rounds: byte 255 must give the very double that 254 *
    // 0.01 gives. The decimal literal on the next line is compared with a tolerance instead.
    EXPECT_EQ(coefficient_value(255), 254 * 0.01);
    EXPECT_NEAR(coefficient_value(255), 2.54, 1e-15);
    EXPECT_NEAR(coefficient_value(129), 0.02, 1e-17);
}

// Clamping has to come first because converting an out-of-range double to an integer is undefined
// in C++; the infinities would reach that conversion otherwise.
TEST(Prediction, ClampThenTruncate) {
    const std::pair<double, std::int32_t> cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.0, 0},
        {-0.5, 0},
        {40000.5, 32767},
        {-40000.5, -32768},
        {32767.9, 32767},
        {-32768.9, -32768},
        {-32767.5, -32767},
        {std::numeric_limits<double>::infinity(), 32767},
        {-std::numeric_limits<double>::infinity(), -32768}};
    for (auto [t, p] : cases)
        EXPECT_EQ(clamp_prediction(t), p) << t;
}

TEST(Prediction, ZeroCoefficientsPredictZero) {
    // Index 8 is the first with eight earlier values to weigh.
    const std::int32_t d[9] = {5, -7, 100000, 3, 1, 262140, -262140, 9, 0};
    const double c[8] = {};
    EXPECT_EQ(predict(d, 8, c, 8), 0);
    EXPECT_EQ(predict(d, 2, c, 2), 0);
}

TEST(Prediction, KnownValues) {
    // t = -1.00001 * (c0 d[i-1] + c1 d[i-2]).
    const std::int32_t d[3] = {100, 1000, 0};
    double c[2] = {coefficient_value(28), coefficient_value(128 + 25)}; // -2.0, 0.5
    // t = -1.00001 * (-2 * 1000 + 0.5 * 100) = 1950.0195
    EXPECT_EQ(predict(d, 2, c, 2), 1950);
    // The integer form weighs with byte - 128, so bytes 28 and 153 become -100 and 25. The sum
    // -97500 times -100001 is 9750097500, which is 5000000 times the t of 1950.0195 above.
    EXPECT_EQ(predict_from_scaled_sum(-100001LL * (-100 * 1000 + 25 * 100)), 1950);
    // Large magnitudes clamp.
    const std::int32_t big[3] = {262140, 262140, 0};
    c[0] = coefficient_value(0);
    c[1] = coefficient_value(0);
    EXPECT_EQ(predict(big, 2, c, 2), 32767);
    // The products need 64 bits: the sum here is already about -67 million before it is multiplied
    // by -100001.
    EXPECT_EQ(predict_from_scaled_sum(-100001LL * (-128LL * 262140 * 2)), 32767);
    EXPECT_EQ(predict_from_scaled_sum(-100001LL * (128LL * 262140 * 8)), -32768);
    // S = -5000000 is the smallest sum whose exact t (100001) is an integer.
    EXPECT_EQ(predict_from_scaled_sum(-100001LL * (-5000000)), 32767);
    EXPECT_EQ(predict_from_scaled_sum(-100001LL * (-1638)), 32); // 32.7603...
}

} // namespace
