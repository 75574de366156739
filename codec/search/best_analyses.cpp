// Coefficient analyses for the searching levels (best_analyses.h).
#include "codec/search/best_analyses.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "codec/transforms.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torva {

std::uint32_t body_bits(const DifferenceValues& v) {
    const std::uint32_t first = body_start(v.second_order);
    const std::uint32_t chunks = (v.n + difference_chunk_values - 1) / difference_chunk_values;
    std::uint32_t bits = 0;
    for (std::uint32_t c = 1; c < chunks; ++c)
        bits |= v.chunk_bits[c];
    for (std::uint32_t i = first; i < std::min(v.n, difference_chunk_values); ++i)
        bits |= magnitude_of(difference_at(v.x, i, v.second_order));
    return bits;
}

void remove_head_terms(const std::int32_t* head, std::uint32_t first, std::uint32_t n,
                       std::uint32_t P, const double* all_R, double* R) {
    // Every sum is an integer below 2^53, so the doubles subtract exactly.
    for (std::uint32_t k = 0; k <= P; ++k) {
        double sum = all_R[k];
        for (std::uint32_t j = 0; j < first && j + k < n; ++j)
            sum -= static_cast<double>(wrap_mul(head[j], head[j + k]));
        R[k] = sum;
    }
}

void autocorrelate_small(const std::int16_t* y, std::uint32_t count, std::uint32_t P, double* R) {
    assert(P <= max_order);
#if defined(__SSE2__)
    // Eight values a step: each 32-bit lane of a multiply-add holds two
    // products, at most 2 small_limit^2 = 2^25 together, so a lane takes 32
    // steps before it is added to the 64-bit sums. Past count the zeros add
    // nothing.
    constexpr std::uint32_t steps_per_sum = 15;
    const __m128i zero = _mm_setzero_si128();
    __m128i sums[max_order + 1];
    for (std::uint32_t k = 0; k <= P; ++k)
        sums[k] = zero;
    for (std::uint32_t j = 0; j < count;) {
        __m128i lanes[max_order + 1];
        for (std::uint32_t k = 0; k <= P; ++k)
            lanes[k] = zero;
        for (const std::uint32_t stop = std::min(count, j + 8 * steps_per_sum); j < stop; j += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + j));
            for (std::uint32_t k = 0; k <= P; ++k) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + j + k));
                lanes[k] = _mm_add_epi32(lanes[k], _mm_madd_epi16(a, b));
            }
        }
        for (std::uint32_t k = 0; k <= P; ++k) {
            const __m128i sign = _mm_srai_epi32(lanes[k], 31);
            sums[k] = _mm_add_epi64(sums[k], _mm_unpacklo_epi32(lanes[k], sign));
            sums[k] = _mm_add_epi64(sums[k], _mm_unpackhi_epi32(lanes[k], sign));
        }
    }
    for (std::uint32_t k = 0; k <= P; ++k) {
        alignas(16) std::int64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums[k]);
        R[k] = static_cast<double>(halves[0] + halves[1]);
    }
#else
    for (std::uint32_t k = 0; k <= P; ++k) {
        std::int64_t sum = 0;
        for (std::uint32_t j = 0; j + k < count; ++j)
            sum += std::int32_t{y[j]} * y[j + k];
        R[k] = static_cast<double>(sum);
    }
#endif
}

// Bits of the values the small analyses take: below 2^12, or 2^12 itself
// after rounding.
constexpr int small_bits = 13;

std::uint32_t scale_body(const std::int32_t* d, std::uint32_t first, std::uint32_t n,
                         std::uint32_t bits, std::int16_t* y) {
    const std::uint32_t count = n > first ? n - first : 0;
    // Divided by 2^shift, rounding halves up, in 64 bits where the
    // magnitudes reach 2^31.
    const int shift = std::max(0, static_cast<int>(std::bit_width(bits)) - small_bits);
    const std::int64_t half = shift > 0 ? std::int64_t{1} << (shift - 1) : 0;
    std::uint32_t scaled = 0;
    for (std::uint32_t j = 0; j < count; ++j) {
        y[j] = static_cast<std::int16_t>((d[first + j] + half) >> shift);
        scaled |= static_cast<std::uint32_t>(std::abs(std::int32_t{y[j]}));
    }
    std::fill(y + count, y + count + small_padding, std::int16_t{0});
    return scaled;
}

// sin^2(pi/2 t) for 0 <= t <= 1: the sine by its Taylor polynomial to the
// 11th power, within 6e-8 on [0, pi/2].
static double rising_weight(double t) {
    const double x = 1.5707963267948966 * t;
    const double x2 = x * x;
    const double s =
        x * (1.0 + x2 * (-1.0 / 6 +
                         x2 * (1.0 / 120 +
                               x2 * (-1.0 / 5040 + x2 * (1.0 / 362880 + x2 * (-1.0 / 39916800))))));
    return s * s;
}

std::uint32_t taper_length(std::uint32_t m) { return m < 2 ? 0 : (m + 2) / 4; }

void tukey_taper(std::uint32_t m, std::int16_t* taper) {
    const std::uint32_t T = taper_length(m);
    const double step = T > 0 ? 4.0 / static_cast<double>(m - 1) : 0.0;
    constexpr double one = 1 << taper_shift;
    for (std::uint32_t i = 0; i < T; ++i)
        taper[i] =
            static_cast<std::int16_t>(rising_weight(static_cast<double>(i) * step) * one + 0.5);
    for (std::uint32_t i = 0; i < T; ++i)
        taper[T + i] = taper[T - 1 - i];
}

std::uint32_t window_body(const std::int16_t* body, std::uint32_t first, std::uint32_t m,
                          std::uint32_t bits, const std::int16_t* taper, std::int16_t* y) {
    assert(first < m && bits < 32768);
    const std::uint32_t count = m - first;
    // v 2^up w / 2^down, rounded: up for small values, down by more than the
    // weight's 14 bits for large ones. Before the shift the product stays
    // below 2^29.
    const int scale = small_bits - static_cast<int>(std::bit_width(bits));
    const int up = std::max(0, scale);
    const int down = taper_shift + std::max(0, -scale);
    const std::int32_t half = 1 << (down - 1);
    constexpr std::int32_t whole = 1 << taper_shift;
    // Index j holds position first + j. The rising weights cover the
    // positions below T, the falling ones those from m - T on.
    const std::size_t T = taper_length(m);
    const std::size_t rise = T > first ? T - first : 0;
    const std::size_t fall = std::min<std::size_t>(T, count - rise);
    const std::int16_t* const rising = taper + first;
    const std::int16_t* const falling = taper + T + (T - fall);
    const std::int32_t factor = 1 << up;
    for (std::size_t j = 0; j < rise; ++j)
        y[j] = static_cast<std::int16_t>((body[j] * factor * rising[j] + half) >> down);
    for (std::size_t j = rise; j < count - fall; ++j)
        y[j] = static_cast<std::int16_t>((body[j] * factor * whole + half) >> down);
    const std::int16_t* const last = body + (count - fall);
    std::int16_t* const last_y = y + (count - fall);
    for (std::size_t k = 0; k < fall; ++k)
        last_y[k] = static_cast<std::int16_t>((last[k] * factor * falling[k] + half) >> down);
    std::fill(y + count, y + count + small_padding, std::int16_t{0});
    return count;
}

std::uint8_t nearest_coefficient_byte(double a) {
    const double steps = a * 50.0;
    if (std::isnan(steps))
        return neutral_coefficient;
    if (steps >= 127.0)
        return 255;
    if (steps <= -128.0)
        return 0;
    return static_cast<std::uint8_t>(128 + static_cast<int>(std::round(steps)));
}

// Cholesky factorisation M = L L' of the m x m symmetric matrix M (rows of
// max_order), L written over M's lower half. False when M is not positive
// definite to working precision. The leading k x k block of L factors the
// leading k x k block of M.
static bool factor_symmetric(double (*M)[max_order], std::uint32_t m) {
    for (std::uint32_t i = 0; i < m; ++i) {
        for (std::uint32_t j = 0; j <= i; ++j) {
            double sum = M[i][j];
            for (std::uint32_t k = 0; k < j; ++k)
                sum -= M[i][k] * M[j][k];
            if (i != j)
                M[i][j] = sum / M[j][j];
            else if (sum > 0.0)
                M[i][i] = std::sqrt(sum);
            else
                return false;
        }
    }
    return true;
}

// Solves L L' y = r in place with the leading m x m block of the factor L.
static void substitute(const double (*L)[max_order], double* r, std::uint32_t m) {
    for (std::uint32_t i = 0; i < m; ++i) {
        double sum = r[i];
        for (std::uint32_t k = 0; k < i; ++k)
            sum -= L[i][k] * r[k];
        r[i] = sum / L[i][i];
    }
    for (std::uint32_t i = m; i-- > 0;) {
        double sum = r[i];
        for (std::uint32_t k = i + 1; k < m; ++k)
            sum -= L[k][i] * r[k];
        r[i] = sum / L[i][i];
    }
}

// The coefficient range.
constexpr double lowest_coefficient = -2.56;
constexpr double highest_coefficient = 2.54;

void quantise_sequentially(const double* R, std::uint32_t m, std::uint32_t P, std::uint8_t* b) {
    assert(m <= P && P <= max_order);
    for (std::uint32_t k = 0; k < P; ++k)
        b[k] = neutral_coefficient;
    if (!(R[0] > 0.0))
        return;
    // The prediction error of the coefficients a[0 ... m-1] (lags 1 ... m)
    // is R[0] + 2 sum a[i] R[i+1] + sum a[i] a[j] R[|i-j|]; with some of them
    // known, the others solve sum_j a[j] R[|i-j|] = -R[i+1] for each of them,
    // the known terms moved to the right side.
    // Without held coefficients the free ones are k ... m-1, and their
    // matrix, R[|i-j|] over them, is the leading block of the whole one: one
    // factor serves every step.
    double toeplitz[max_order][max_order];
    for (std::uint32_t i = 0; i < m; ++i)
        for (std::uint32_t j = 0; j < m; ++j)
            toeplitz[i][j] = R[i > j ? i - j : j - i];
    if (!factor_symmetric(toeplitz, m))
        return;
    double a[max_order] = {};
    for (std::uint32_t k = 0; k < m; ++k) {
        // a[0 ... k-1] are the rounded coefficients; the rest start free, and
        // the one farthest outside the range is held at its limit until the
        // solution of the others stays inside.
        bool held[max_order] = {};
        for (std::uint32_t round = k; round < m; ++round) {
            std::uint32_t free[max_order];
            std::uint32_t count = 0;
            for (std::uint32_t i = k; i < m; ++i)
                if (!held[i])
                    free[count++] = i;
            double r[max_order];
            for (std::uint32_t p = 0; p < count; ++p) {
                const std::uint32_t row = free[p];
                double sum = -R[row + 1];
                for (std::uint32_t j = 0; j < m; ++j)
                    if (j < k || held[j])
                        sum -= a[j] * R[row > j ? row - j : j - row];
                r[p] = sum;
            }
            if (round == k) {
                substitute(toeplitz, r, count);
            } else {
                double M[max_order][max_order];
                for (std::uint32_t p = 0; p < count; ++p)
                    for (std::uint32_t q = 0; q < count; ++q)
                        M[p][q] = R[free[p] > free[q] ? free[p] - free[q] : free[q] - free[p]];
                if (!factor_symmetric(M, count))
                    return;
                substitute(M, r, count);
            }
            std::uint32_t farthest = m;
            double excess = 0.0;
            for (std::uint32_t p = 0; p < count; ++p) {
                const double value = r[p];
                a[free[p]] = value;
                const double beyond =
                    std::max(value - highest_coefficient, lowest_coefficient - value);
                if (beyond > excess) {
                    excess = beyond;
                    farthest = free[p];
                }
            }
            if (farthest == m)
                break;
            held[farthest] = true;
            a[farthest] = a[farthest] > 0 ? highest_coefficient : lowest_coefficient;
        }
        b[k] = nearest_coefficient_byte(a[k]);
        a[k] = coefficient_value(b[k]);
    }
}

} // namespace torva
