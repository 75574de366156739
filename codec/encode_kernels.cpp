// The encoder's array loops (kernels.h). Each SSE2 path sits beside the
// plain loop it must match; x86-64 always has SSE2, the plain loops serve
// other targets and as the readable definition.
#include <algorithm>
#include <cstdlib>

#include "codec/encode_kernels.h"
#include "codec/transforms.h"
#include "common/byte_order.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void split_channels(const std::uint8_t* pcm, std::uint32_t n, std::int32_t* side,
                    std::int32_t* mid) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    // Four pairs per step: each 32-bit lane holds left in its low half and
    // right in its high half.
    for (; i + 4 <= n; i += 4) {
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + 4 * i));
        const __m128i left = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
        const __m128i right = _mm_srai_epi32(pairs, 16);
        const __m128i s = _mm_sub_epi32(left, right);
        // s / 2 rounding toward zero: add 1 to negative values before the shift.
        const __m128i half = _mm_srai_epi32(_mm_add_epi32(s, _mm_srli_epi32(s, 31)), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(side + i), s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mid + i), _mm_add_epi32(right, half));
    }
#endif
    for (; i < n; ++i) {
        const auto left = static_cast<std::int16_t>(read_le16(pcm + 4 * i));
        const auto right = static_cast<std::int16_t>(read_le16(pcm + 4 * i + 2));
        const std::int32_t s = side_of(left, right);
        side[i] = s;
        mid[i] = mid_of(right, s);
    }
}

void apply_difference(const std::int32_t* x, std::uint32_t n, bool second_order, std::int32_t* d) {
    const std::uint32_t order = second_order ? 2 : 1;
    for (std::uint32_t i = 0; i < n && i < order; ++i)
        d[i] = x[i];
    // Unsigned arithmetic wraps and vectorises.
    const auto* u = reinterpret_cast<const std::uint32_t*>(x);
    auto* out = reinterpret_cast<std::uint32_t*>(d);
    if (second_order) {
        for (std::uint32_t i = 2; i < n; ++i)
            out[i] = u[i] - 2 * u[i - 1] + u[i - 2];
    } else {
        for (std::uint32_t i = 1; i < n; ++i)
            out[i] = u[i] - u[i - 1];
    }
}

// Values handled at a time by the vector paths, converted on the stack
// (a few KiB).
static constexpr std::uint32_t chunk_values = 256;
// Room after a chunk for the values the lags and vector loads reach.
static constexpr std::uint32_t max_lag_padding = 16;

// Adds to R[k] the wrapped products d[j] d[j+k] for j in [begin, end),
// treating values at or past n as 0.
static void add_lag_products_plain(const std::int32_t* d, std::uint32_t n, std::uint32_t begin,
                                   std::uint32_t end, std::uint32_t P, double* R) {
    for (std::uint32_t k = 0; k <= P; ++k) {
        std::int64_t sum = 0;
        for (std::uint32_t j = begin; j < end && j + k < n; ++j)
            sum += wrap_mul(d[j], d[j + k]);
        R[k] += static_cast<double>(sum);
    }
}

// Prediction from the double sum S of (b[k] - 128) d[i-k-1]. S is exact
// (each product below 2^38, the sum below 2^41), and one rounded product
// with 0.0200002 stays within 1e-11 of the exact t below the clamp, far
// inside its distance of 2e-7 from any integer: the truncation is exact.
static constexpr double negative_scaled_step = -0.0200002;

#if defined(__SSE2__)
// Narrows count values to 16 bits (saturating) and returns the OR of their
// magnitudes: below 32768 the narrowing was exact, and every magnitude is
// below the next power of two.
static std::uint32_t narrow_values(const std::int32_t* d, std::uint32_t count, std::int16_t* e) {
    __m128i bits = _mm_setzero_si128();
    std::uint32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j + 4));
        const __m128i s0 = _mm_srai_epi32(v0, 31);
        const __m128i s1 = _mm_srai_epi32(v1, 31);
        bits = _mm_or_si128(bits, _mm_sub_epi32(_mm_xor_si128(v0, s0), s0));
        bits = _mm_or_si128(bits, _mm_sub_epi32(_mm_xor_si128(v1, s1), s1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(e + j), _mm_packs_epi32(v0, v1));
    }
    bits = _mm_or_si128(bits, _mm_shuffle_epi32(bits, 0x4e));
    bits = _mm_or_si128(bits, _mm_shuffle_epi32(bits, 0xb1));
    auto magnitudes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bits));
    for (; j < count; ++j) {
        const auto u = static_cast<std::uint32_t>(d[j]);
        const std::uint32_t sign = 0u - (u >> 31);
        magnitudes |= (u ^ sign) - sign;
        e[j] = static_cast<std::int16_t>(std::clamp(d[j], -32768, 32767));
    }
    return magnitudes;
}

// Converts count values to double.
static void widen_values(const std::int32_t* d, std::uint32_t count, double* x) {
    std::uint32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j));
        _mm_storeu_pd(x + j, _mm_cvtepi32_pd(v));
        _mm_storeu_pd(x + j + 2, _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)));
    }
    for (; j < count; ++j)
        x[j] = static_cast<double>(d[j]);
}

static std::int64_t sum_lanes(__m128i v) {
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

// Lag products of 16-bit values below 4096 in magnitude: a pair of products
// is below 2^25, so the 32-bit lanes hold the sums of 32 steps (256 values)
// with room to spare, and no product can wrap. e holds count + P values,
// count a multiple of 8, followed by 8 more.
template <std::uint32_t P>
static void add_lag_products_small(const std::int16_t* e, std::uint32_t count, double* R) {
    __m128i acc[P + 1];
    for (std::uint32_t k = 0; k <= P; ++k)
        acc[k] = _mm_setzero_si128();
    for (std::uint32_t j = 0; j < count; j += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + j));
        for (std::uint32_t k = 0; k <= P; ++k)
            acc[k] = _mm_add_epi32(
                acc[k],
                _mm_madd_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + j + k))));
    }
    for (std::uint32_t k = 0; k <= P; ++k)
        R[k] += static_cast<double>(sum_lanes(acc[k]));
}

// Lag products in double of values up to 46340 in magnitude: no product
// reaches 2^31, so none wraps and each is exact, as is every partial sum (an
// integer below 2^45). x holds count + P values, count even, then one more.
template <std::uint32_t P>
static void add_lag_products_double(const double* x, std::uint32_t count, double* R) {
    __m128d acc[P + 1];
    for (std::uint32_t k = 0; k <= P; ++k)
        acc[k] = _mm_setzero_pd();
    for (std::uint32_t j = 0; j < count; j += 2) {
        const __m128d a = _mm_loadu_pd(x + j);
        for (std::uint32_t k = 0; k <= P; ++k)
            acc[k] = _mm_add_pd(acc[k], _mm_mul_pd(a, _mm_loadu_pd(x + j + k)));
    }
    for (std::uint32_t k = 0; k <= P; ++k) {
        alignas(16) double lanes[2];
        _mm_store_pd(lanes, acc[k]);
        R[k] += lanes[0] + lanes[1];
    }
}

template <std::uint32_t P>
static void autocorrelate_sse2(const std::int32_t* d, std::uint32_t n, double* R) {
    alignas(16) std::int16_t e[chunk_values + 2 * max_lag_padding];
    alignas(16) double x[chunk_values + 2 * max_lag_padding];
    for (std::uint32_t begin = 0; begin < n; begin += chunk_values) {
        // The chunk, then the P values after it that its products reach
        // (zeros past the block).
        const std::uint32_t count = std::min(chunk_values, n - begin);
        const std::uint32_t span = std::min(count + P, n - begin);
        const std::uint32_t magnitudes = narrow_values(d + begin, span, e);
        if (magnitudes < 4096) {
            const std::uint32_t padded = (count + 7) & ~7u;
            std::fill(e + span, e + padded + P + 8, std::int16_t{0});
            add_lag_products_small<P>(e, padded, R);
        } else if (magnitudes < 32768) {
            widen_values(d + begin, span, x);
            std::fill(x + span, x + count + P + 2, 0.0);
            add_lag_products_double<P>(x, (count + 1) & ~1u, R);
        } else {
            add_lag_products_plain(d, n, begin, begin + count, P, R);
        }
    }
}
#endif

void autocorrelate(const std::int32_t* d, std::uint32_t n, std::uint32_t P, double* R) {
    for (std::uint32_t k = 0; k <= P; ++k)
        R[k] = 0.0;
#if defined(__SSE2__)
    if (P == 8)
        return autocorrelate_sse2<8>(d, n, R);
    if (P == 2)
        return autocorrelate_sse2<2>(d, n, R);
#endif
    add_lag_products_plain(d, n, 0, n, P, R);
}

#if defined(__SSE2__)
// Clamped, truncated predictions from four sums S, as in the plain loop.
static __m128i predictions_of(__m128i sums) {
    const __m128d scale = _mm_set1_pd(negative_scaled_step);
    const __m128d low = _mm_set1_pd(lower_prediction_bound);
    const __m128d high = _mm_set1_pd(upper_prediction_bound);
    __m128d t0 = _mm_mul_pd(_mm_cvtepi32_pd(sums), scale);
    __m128d t1 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(sums, sums)), scale);
    t0 = _mm_min_pd(_mm_max_pd(t0, low), high);
    t1 = _mm_min_pd(_mm_max_pd(t1, low), high);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(t0), _mm_cvttpd_epi32(t1));
}

// Sums S for four outputs from 16-bit values: e[m] = d[i - P + m] for the
// first output i. The weights multiply (d[i-P], ..., d[i-1]) in that order.
template <std::uint32_t P> static __m128i sums_of(const std::int16_t* e, __m128i weights) {
    if constexpr (P == 2) {
        // (d[i-2], d[i-1]), (d[i-1], d[i]), ... side by side.
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e + 1));
        return _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights);
    } else {
        __m128i m[4];
        for (int q = 0; q < 4; ++q)
            m[q] =
                _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + q)), weights);
        // Add the four lanes of each m[q] into lane q.
        const __m128i t0 =
            _mm_add_epi32(_mm_unpacklo_epi32(m[0], m[1]), _mm_unpackhi_epi32(m[0], m[1]));
        const __m128i t1 =
            _mm_add_epi32(_mm_unpacklo_epi32(m[2], m[3]), _mm_unpackhi_epi32(m[2], m[3]));
        return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
    }
}

// Residuals for outputs base ... base + count - 1 (count a multiple of 4)
// from values below 32768 in magnitude; e[m] = d[base - P + m].
template <std::uint32_t P>
static void residuals_small(const std::int32_t* d, const std::int16_t* e, std::uint32_t base,
                            std::uint32_t count, const std::uint8_t* b, std::int32_t* r) {
    alignas(16) std::int16_t w[8] = {};
    for (std::uint32_t k = 0; k < P; ++k)
        w[P - 1 - k] = static_cast<std::int16_t>(b[k] - 128);
    __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(w));
    if constexpr (P == 2)
        weights = _mm_shuffle_epi32(weights, 0); // (w1, w0) in every lane
    for (std::uint32_t m = 0; m < count; m += 4) {
        const __m128i p = predictions_of(sums_of<P>(e + m, weights));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + base + m));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + base + m), _mm_sub_epi32(dv, p));
    }
}

// The same for any 32-bit values, in double; x[m] = d[base - P + m].
template <std::uint32_t P>
static void residuals_double(const std::int32_t* d, const double* x, std::uint32_t base,
                             std::uint32_t count, const std::uint8_t* b, std::int32_t* r) {
    __m128d wk[P];
    for (std::uint32_t k = 0; k < P; ++k)
        wk[k] = _mm_set1_pd(static_cast<double>(b[k] - 128));
    const __m128d scale = _mm_set1_pd(negative_scaled_step);
    const __m128d low = _mm_set1_pd(lower_prediction_bound);
    const __m128d high = _mm_set1_pd(upper_prediction_bound);
    for (std::uint32_t m = 0; m < count; m += 2) {
        // Outputs base + m and base + m + 1; d[i-k-1] is x[m + P - k - 1].
        __m128d s = _mm_mul_pd(wk[0], _mm_loadu_pd(x + m + P - 1));
        for (std::uint32_t k = 1; k < P; ++k)
            s = _mm_add_pd(s, _mm_mul_pd(wk[k], _mm_loadu_pd(x + m + P - 1 - k)));
        const __m128d t = _mm_min_pd(_mm_max_pd(_mm_mul_pd(s, scale), low), high);
        const __m128i p = _mm_cvttpd_epi32(t);
        const __m128i dv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + base + m));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(r + base + m), _mm_sub_epi32(dv, p));
    }
}

// Residuals from position P up to the last multiple of 4 after it; returns
// the first position left to the plain loop.
template <std::uint32_t P>
static std::uint32_t residuals_sse2(const std::int32_t* d, std::uint32_t n, const std::uint8_t* b,
                                    std::int32_t* r) {
    alignas(16) std::int16_t e[chunk_values + 2 * max_lag_padding];
    alignas(16) double x[chunk_values + 2 * max_lag_padding];
    std::uint32_t i = P;
    while (i + 4 <= n) {
        const std::uint32_t count = std::min(chunk_values, n - i) & ~3u;
        if (narrow_values(d + i - P, count + P, e) < 32768) {
            residuals_small<P>(d, e, i, count, b, r);
        } else {
            widen_values(d + i - P, count + P, x);
            residuals_double<P>(d, x, i, count, b, r);
        }
        i += count;
    }
    return i;
}
#endif

void compute_residuals(const std::int32_t* d, std::uint32_t n, const std::uint8_t* b,
                       std::uint32_t P, std::int32_t* r) {
    for (std::uint32_t i = 0; i < n && i < P; ++i)
        r[i] = d[i];
    std::uint32_t i = P;
#if defined(__SSE2__)
    if (P == 8)
        i = residuals_sse2<8>(d, n, b, r);
    else if (P == 2)
        i = residuals_sse2<2>(d, n, b, r);
#endif
    for (; i < n; ++i) {
        double s = 0.0;
        for (std::uint32_t k = 0; k < P; ++k)
            s += static_cast<double>(b[k] - 128) * static_cast<double>(d[i - k - 1]);
        r[i] = wrap_sub(d[i], clamp_prediction(s * negative_scaled_step));
    }
}

std::uint32_t zigzag_codes(std::int32_t* v, std::uint32_t n) {
    auto* z = reinterpret_cast<std::uint32_t*>(v);
    std::uint32_t bits = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t code = zigzag(v[i]);
        z[i] = code;
        bits |= code;
    }
    return bits;
}

void split_planes(const std::uint32_t* z, std::uint32_t n, std::uint8_t* high, std::uint8_t* low) {
    for (std::uint32_t i = 0; i < n; ++i) {
        high[i] = static_cast<std::uint8_t>(z[i] >> 8);
        low[i] = static_cast<std::uint8_t>(z[i]);
    }
}

void narrow_plane(const std::uint32_t* z, std::uint32_t n, std::uint8_t* plane) {
    for (std::uint32_t i = 0; i < n; ++i)
        plane[i] = static_cast<std::uint8_t>(z[i]);
}
