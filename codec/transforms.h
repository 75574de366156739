// codec/transforms.h: the sample arithmetic, one value at a time.
//
// Encoder: samples -> channel transform -> difference stage -> predictor ->
// zigzag. Decoder: the same stages backwards. Encoder and decoder must agree
// on every value, so the widths, the wrapping, the double constants, the
// clamp and the truncation below are part of the file format. The array
// loops built from these (encode_kernels.h, decode_kernels.h and their
// variants for particular processors in x86/) must give exactly the same
// values.
//
// Integer stages work on signed 32-bit values and wrap on overflow; only
// damaged input overflows, and wrapping is done in unsigned arithmetic so
// that it is defined.
#pragma once

// The double arithmetic below must round as IEEE 754 says, operation by
// operation: the codec's targets compile with -fno-fast-math and
// -ffp-contract=off (torva_exact_fp, codec/CMakeLists.txt), and a build that
// turns fast maths on would write files other builds cannot read.
#if defined(__FAST_MATH__)
#error "the codec's arithmetic is part of the file format: build it without -ffast-math"
#endif

#include <bit>
#include <cstdint>

namespace torva {

inline std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Low 32 bits of the product, read as a signed value.
inline std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// |v| as an unsigned number: 2^31 for the most negative value.
inline std::uint32_t magnitude_of(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    const std::uint32_t sign = 0u - (u >> 31);
    return (u ^ sign) - sign;
}

// Channel transform. side = L - R; mid = R + side / 2, the division
// truncating toward zero. Side lies in -65535 ... 65535, mid in -32768 ... 32767.
inline std::int32_t side_of(std::int32_t left, std::int32_t right) { return wrap_sub(left, right); }
inline std::int32_t mid_of(std::int32_t right, std::int32_t side) {
    return wrap_add(right, side / 2);
}
// Inverse: R = mid - side / 2, L = R + side. The decoded pair is the low
// 16 bits of each.
inline std::int32_t right_of(std::int32_t mid, std::int32_t side) {
    return wrap_sub(mid, side / 2);
}
inline std::int32_t left_of(std::int32_t right, std::int32_t side) { return wrap_add(right, side); }

// Predictor constants: each the double nearest to the decimal value.
constexpr double coefficient_step = 0.01;
constexpr double predictor_gain = 1.00001;
constexpr double negative_predictor_gain = -1.00001;
constexpr double lower_prediction_bound = -32768.0;
constexpr double upper_prediction_bound = 32767.0;

// The coefficient a byte stands for: 2 (b - 128) as a double times 0.01,
// one rounding. -2.56 for 0, 0 for 128, 2.54 for 255.
inline double coefficient_value(std::uint8_t b) {
    return static_cast<double>(2 * (b - 128)) * coefficient_step;
}

// Clamps a raw prediction to -32768 ... 32767, then truncates toward zero.
inline std::int32_t clamp_prediction(double t) {
    if (t < lower_prediction_bound)
        t = lower_prediction_bound;
    if (t > upper_prediction_bound)
        t = upper_prediction_bound;
    return static_cast<std::int32_t>(t);
}

// The prediction for position i >= P from d[i - 1] ... d[i - P], from
// num = -100001 S, S the integer sum of (b[k] - 128) d[i-k-1] over the
// coefficient bytes b. It approximates t = -1.00001 (c[0] d[i-1] + ... +
// c[P-1] d[i-P]) for the coefficient values c = coefficient_value(b), and
// the defining evaluation of that is in doubles, every product and sum
// rounded on its own (predict, reference/reference_forms.h). The exact value
// of t is -S * 0.0200002 = num / 5000000; it is either 0, of magnitude
// 100001 or more (and clamped), or at least 1/5000000 away from every
// integer, so its truncation, computed exactly here, is what predict gives
// for every difference value a coded block can hold (|d| <= 262140). Defined for any
// |S| <= 2^41, which covers every 32-bit d (|num| < 2^58).
inline std::int32_t predict_from_scaled_sum(std::int64_t num) {
    const std::int64_t q = num / 5000000;
    if (q < -32768)
        return -32768;
    if (q > 32767)
        return 32767;
    return static_cast<std::int32_t>(q);
}

// Zigzag mapping: 0, -1, 1, -2, 2 ... to 0, 1, 2, 3, 4 ...
inline std::uint32_t zigzag(std::int32_t r) {
    return (static_cast<std::uint32_t>(r) << 1) ^ static_cast<std::uint32_t>(r >> 31);
}
inline std::int32_t unzigzag(std::uint32_t z) {
    return static_cast<std::int32_t>((z >> 1) ^ (0u - (z & 1u)));
}

// Width of a stream whose codes OR together to `bits` (the OR has the same
// significant bits as the largest code): at least 1.
inline std::uint32_t width_of(std::uint32_t bits) {
    return bits > 1 ? static_cast<std::uint32_t>(std::bit_width(bits)) : 1;
}

} // namespace torva
