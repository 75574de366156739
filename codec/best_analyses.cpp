// Coefficient analyses for the searching levels (best_analyses.h).
#include "codec/best_analyses.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "codec/transforms.h"

static std::uint32_t magnitude_of(std::uint32_t v) {
    const std::uint32_t sign = 0u - (v >> 31);
    return (v ^ sign) - sign;
}

std::uint32_t body_bits(const DifferenceValues& v) {
    const std::uint32_t first = body_start(v.second_order);
    const std::uint32_t chunks = (v.n + difference_chunk_values - 1) / difference_chunk_values;
    std::uint32_t bits = 0;
    for (std::uint32_t c = 1; c < chunks; ++c)
        bits |= v.chunk_bits[c];
    for (std::uint32_t i = first; i < std::min(v.n, difference_chunk_values); ++i)
        bits |= magnitude_of(static_cast<std::uint32_t>(difference_at(v.x, i, v.second_order)));
    return bits;
}

std::uint32_t difference_body(const std::int32_t* x, std::uint32_t n, bool second_order,
                              std::int32_t* d) {
    const std::uint32_t first = body_start(second_order);
    for (std::uint32_t i = 0; i < n && i < first; ++i)
        d[i] = x[i];
    // Unsigned arithmetic wraps; the magnitude of the most negative value is
    // 2^31, as an unsigned number.
    const auto* u = reinterpret_cast<const std::uint32_t*>(x);
    auto* out = reinterpret_cast<std::uint32_t*>(d);
    std::uint32_t bits = 0;
    if (second_order) {
        for (std::uint32_t i = 2; i < n; ++i) {
            out[i] = u[i] - 2 * u[i - 1] + u[i - 2];
            bits |= magnitude_of(out[i]);
        }
    } else {
        for (std::uint32_t i = 1; i < n; ++i) {
            out[i] = u[i] - u[i - 1];
            bits |= magnitude_of(out[i]);
        }
    }
    return bits;
}

void autocorrelate_exact(const std::int32_t* d, std::uint32_t first, std::uint32_t n,
                         std::uint32_t P, double* R) {
    for (std::uint32_t k = 0; k <= P; ++k) {
        std::int64_t sum = 0;
        for (std::uint32_t j = first; j + k < n; ++j)
            sum += std::int64_t{d[j]} * d[j + k];
        R[k] = static_cast<double>(sum);
    }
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

std::uint32_t finish_narrow(std::int16_t* narrow, std::uint32_t count, std::uint32_t* chunk_bits,
                            std::int32_t* sums) {
    std::fill(narrow + count, narrow + count + difference_padding_values, std::int16_t{0});
    std::uint32_t all = 0;
    std::uint32_t chunk = 0;
    for (std::uint32_t begin = 0; begin < count; begin += difference_chunk_values, ++chunk) {
        const std::uint32_t end = std::min(begin + difference_chunk_values, count);
        std::uint32_t bits = 0;
        for (std::uint32_t j = begin; j < end; ++j)
            bits |= static_cast<std::uint32_t>(std::abs(std::int32_t{narrow[j]}));
        chunk_bits[chunk] = bits;
        all |= bits;
    }
    chunk_bits[chunk] = 0;
    // At most 12,288 values below 2^15: the sums stay below 2^29.
    std::int32_t sum = 0;
    for (std::uint32_t j = 0; j < count; ++j) {
        sum += narrow[j];
        sums[j] = sum;
    }
    return all;
}

// Bits of the largest values the scaled bodies hold: below 2^13, 2^13 itself
// after rounding.
constexpr int scaled_bits = 13;

std::uint32_t scale_body(const std::int32_t* d, std::uint32_t first, std::uint32_t n,
                         std::uint32_t bits, std::int16_t* narrow, std::uint32_t* chunk_bits,
                         std::int32_t* sums) {
    const std::uint32_t count = n > first ? n - first : 0;
    // Divided by 2^shift, rounding halves up, in 64 bits where the
    // magnitudes reach 2^31.
    const int shift = std::max(0, static_cast<int>(std::bit_width(bits)) - scaled_bits);
    const std::int64_t half = shift > 0 ? std::int64_t{1} << (shift - 1) : 0;
    for (std::uint32_t j = 0; j < count; ++j)
        narrow[j] = static_cast<std::int16_t>((d[first + j] + half) >> shift);
    return finish_narrow(narrow, count, chunk_bits, sums);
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

std::uint32_t taper_length(std::uint32_t n) { return n < 2 ? 0 : (n + 2) / 4; }

void tukey_taper(std::uint32_t n, std::int16_t* taper) {
    const std::uint32_t T = taper_length(n);
    const double step = T > 0 ? 4.0 / static_cast<double>(n - 1) : 0.0;
    constexpr double one = 1 << taper_shift;
    for (std::uint32_t i = 0; i < T; ++i)
        taper[i] =
            static_cast<std::int16_t>(rising_weight(static_cast<double>(i) * step) * one + 0.5);
    for (std::uint32_t i = 0; i < T; ++i)
        taper[T + i] = taper[T - 1 - i];
}

std::uint32_t window_body(const std::int16_t* body, std::uint32_t first, std::uint32_t n,
                          std::uint32_t bits, const std::int16_t* taper, std::int16_t* narrow,
                          std::uint32_t* chunk_bits, std::int32_t* sums) {
    const std::uint32_t count = n > first ? n - first : 0;
    const std::int32_t scale =
        1 << std::max(0, scaled_bits - static_cast<int>(std::bit_width(bits)));
    // Index j holds position first + j. The rising weights cover the
    // positions below T, the falling ones those from n - T on; a scaled
    // value times a weight stays below 2^29.
    const std::uint32_t T = taper_length(n);
    const std::uint32_t rise = T > first ? T - first : 0;
    const std::uint32_t fall = std::min(T, count - rise);
    const std::int16_t* const falling = taper + T + (T - fall);
    constexpr std::int32_t round_weighted = 1 << (taper_shift - 1);
    for (std::uint32_t j = 0; j < rise; ++j)
        narrow[j] = static_cast<std::int16_t>(
            (body[j] * scale * taper[first + j] + round_weighted) >> taper_shift);
    for (std::uint32_t j = rise; j < count - fall; ++j)
        narrow[j] = static_cast<std::int16_t>(body[j] * scale);
    for (std::uint32_t j = count - fall, k = 0; j < count; ++j, ++k)
        narrow[j] = static_cast<std::int16_t>((body[j] * scale * falling[k] + round_weighted) >>
                                              taper_shift);
    finish_narrow(narrow, count, chunk_bits, sums);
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

// Solves M y = r in place for the m x m symmetric matrix M (rows of
// max_order) by Cholesky factorisation. False when M is not positive
// definite to working precision.
static bool solve_symmetric(double (*M)[max_order], double* r, std::uint32_t m) {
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
    for (std::uint32_t i = 0; i < m; ++i) {
        double sum = r[i];
        for (std::uint32_t k = 0; k < i; ++k)
            sum -= M[i][k] * r[k];
        r[i] = sum / M[i][i];
    }
    for (std::uint32_t i = m; i-- > 0;) {
        double sum = r[i];
        for (std::uint32_t k = i + 1; k < m; ++k)
            sum -= M[k][i] * r[k];
        r[i] = sum / M[i][i];
    }
    return true;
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
            double M[max_order][max_order];
            double r[max_order];
            for (std::uint32_t p = 0; p < count; ++p) {
                const std::uint32_t row = free[p];
                for (std::uint32_t q = 0; q < count; ++q)
                    M[p][q] = R[row > free[q] ? row - free[q] : free[q] - row];
                double sum = -R[row + 1];
                for (std::uint32_t j = 0; j < m; ++j)
                    if (j < k || held[j])
                        sum -= a[j] * R[row > j ? row - j : j - row];
                r[p] = sum;
            }
            if (!solve_symmetric(M, r, count))
                return;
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
