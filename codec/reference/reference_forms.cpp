// The defining forms (reference_forms.h), which only the tests and the
// benchmarks run.
#include "codec/reference/reference_forms.h"

#include <cassert>

#include "codec/block_encode.h"
#include "codec/encode_kernels.h"
#include "codec/search/best_analyses.h"
#include "codec/transforms.h"
#include "format/channel_stream.h"

namespace torva {

// Evaluates prediction, residuals, zigzag codes, byte planes and signal statistics one value at a
// time. Residuals pass through zigzag_codes to split_planes or narrow_plane, whose bytes
// estimate_entropy can measure; lpc_analyse feeds autocorrelate's sums to solve_levinson. No
// function keeps state, and callers own the arrays.
std::int32_t predict(const std::int32_t* d, std::uint32_t i, const double* c, std::uint32_t P) {
    assert(P == 2 || P == 8);
    assert(i >= P);
    // The scaled coefficients: the first carries the negative gain, so the
    // sums below are subtracted from its product.
    double a[8];
    a[0] = c[0] * negative_predictor_gain;
    for (std::uint32_t k = 1; k < P; ++k)
        a[k] = c[k] * predictor_gain;
    // Indexed by lag, so x[k] pairs with a[k - 1] and x[0] stays unset.
    double x[9];
    for (std::uint32_t k = 1; k <= P; ++k)
        x[k] = static_cast<double>(d[i - k]);
    double t;
    if (P == 2) {
        t = a[0] * x[1] - a[1] * x[2];
    } else {
        // Each sum rounds, so regrouping these terms can change the last bits of t.
        t = a[0] * x[1] -
            ((a[6] * x[7] + a[7] * x[8]) +
             (a[5] * x[6] + ((a[2] * x[3] + a[4] * x[5]) + (a[1] * x[2] + a[3] * x[4]))));
    }
    return clamp_prediction(t);
}

// Products wrap at 32 bits: 65536 times 65536 adds 0 here but 2^32 in autocorrelate_exact.
void autocorrelate(const std::int32_t* d, std::uint32_t n, std::uint32_t P, double* R) {
    for (std::uint32_t k = 0; k <= P; ++k) {
        double sum = 0.0;
        for (std::uint32_t j = 0; j + k < n; ++j)
            sum += static_cast<double>(wrap_mul(d[j], d[j + k]));
        R[k] = sum;
    }
}

// r must not be d: later positions still read the earlier difference values.
void compute_residuals(const std::int32_t* d, std::uint32_t n, const std::uint8_t* b,
                       std::uint32_t P, std::int32_t* r) {
    for (std::uint32_t i = 0; i < n; ++i)
        r[i] = residual_at(d, i, b, P);
}

std::uint32_t zigzag_codes(std::int32_t* v, std::uint32_t n) {
    auto* z = reinterpret_cast<std::uint32_t*>(v);
    std::uint32_t bits = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The value is read before its own slot is overwritten, since z and v are the same
        // storage.
        const std::uint32_t code = zigzag(v[i]);
        z[i] = code;
        bits |= code;
    }
    return bits;
}

// Higher bits are dropped, not saturated: 65536 gives 0 in both planes, where
// split_saturated_planes gives 255.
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

void lpc_analyse(const std::int32_t* d, std::uint32_t n, std::uint32_t P, double* a) {
    assert(P <= max_order);
    double R[max_order + 1];
    autocorrelate(d, n, P, R);
    solve_levinson(R, P, a);
}

double estimate_entropy(const std::uint8_t* bytes, std::uint32_t m) {
    std::uint32_t counts[256] = {};
    for (std::uint32_t i = 0; i < m; ++i)
        ++counts[bytes[i]];
    const double inv = 1.0 / static_cast<double>(m);
    // Terms are added in increasing byte value, which fixes the rounding of the sum.
    double h = 0.0;
    for (std::uint32_t value = 0; value < 256; ++value)
        h = h + entropy_term(counts[value], inv);
    return h;
}

std::uint32_t difference_body(const std::int32_t* x, std::uint32_t n, bool second_order,
                              std::int32_t* d) {
    apply_difference(x, n, second_order, d);
    // The magnitude of the most negative value is 2^31, as an unsigned number.
    std::uint32_t bits = 0;
    // The values before the body are written to d but left out of the OR.
    for (std::uint32_t i = body_start(second_order); i < n; ++i)
        bits |= magnitude_of(d[i]);
    return bits;
}

void autocorrelate_exact(const std::int32_t* d, std::uint32_t first, std::uint32_t n,
                         std::uint32_t P, double* R) {
    for (std::uint32_t k = 0; k <= P; ++k) {
        std::int64_t sum = 0;
        // Widening one factor first makes the product 64-bit; the sum stays an integer, so
        // rounding can occur only in the final conversion.
        for (std::uint32_t j = first; j + k < n; ++j)
            sum += std::int64_t{d[j]} * d[j + k];
        R[k] = static_cast<double>(sum);
    }
}

} // namespace torva
