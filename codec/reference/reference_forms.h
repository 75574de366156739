// codec/reference/reference_forms.h: the defining forms that only tests and
// benchmarks run.
//
// Each states plainly, a value or a step at a time, something the coders
// compute another, faster way; the tests hold the fast forms to these value
// for value, and the benchmarks measure against them. No coder calls them:
// they are built into the codec library for the tests and benchmarks, and
// left out of the source lists the programs' and the libraries' builds take.
#pragma once

#include <cstdint>

namespace torva {

// ---- The prediction (transforms.h) ----------------------------------------

// The prediction for position i >= P from d[i - 1] ... d[i - P] with the
// coefficient values c[0] ... c[P - 1], P = 2 or 8. This is the defining
// double evaluation: every product and sum rounded on its own, grouped as
// written. It approximates t = -1.00001 (c[0] d[i-1] + ... + c[P-1] d[i-P]);
// predict_from_scaled_sum gives the same from exact integers.
std::int32_t predict(const std::int32_t* d, std::uint32_t i, const double* c, std::uint32_t P);

// ---- The encoder's loops (encode_kernels.h) -------------------------------

// Autocorrelation R[0] ... R[P] of d: R[k] is the sum over j of the 32-bit
// wrapped product d[j] d[j+k], each product converted to double before it
// is added; 0 when k >= n. Every partial sum is an integer below 2^45, so the
// order of the additions does not change the result. EncodeKernels'
// autocorrelate gives this for the difference values.
void autocorrelate(const std::int32_t* d, std::uint32_t n, std::uint32_t P, double* R);

// Forward predictor: r[i] = residual_at(d, i, b, P) for i < n (P = 2 or 8).
void compute_residuals(const std::int32_t* d, std::uint32_t n, const std::uint8_t* b,
                       std::uint32_t P, std::int32_t* r);

// Zigzag codes of r, in place (the array is read as int32, written as
// uint32). Returns the OR of all codes (0 for n = 0).
std::uint32_t zigzag_codes(std::int32_t* v, std::uint32_t n);

// Plane split of codes below 65536: high = z >> 8, low = z & 255.
void split_planes(const std::uint32_t* z, std::uint32_t n, std::uint8_t* high, std::uint8_t* low);
// The one plane of codes below 256.
void narrow_plane(const std::uint32_t* z, std::uint32_t n, std::uint8_t* plane);

// ---- The encoder's choices (block_encode.h) -------------------------------

// Coefficients a[1] ... a[P] of the prediction-error filter of d, written to
// a[0] ... a[P-1]: autocorrelation of the 32-bit wrapped products, then the
// Levinson-Durbin recursion in doubles with no guard (a zero error gives
// infinite or undefined coefficients).
void lpc_analyse(const std::int32_t* d, std::uint32_t n, std::uint32_t P, double* a);

// Estimated entropy in bits per byte of the first m bytes: the sum of the
// entropy_term of every byte value, one after the other. Undefined (NaN)
// for m = 0.
double estimate_entropy(const std::uint8_t* bytes, std::uint32_t m);

// ---- The search's analyses (search/best_analyses.h) -----------------------

// The difference values d[0 ... n-1] of x (apply_difference); returns the
// OR of the magnitudes of the body d[first ... n-1] (0 when n <= first).
std::uint32_t difference_body(const std::int32_t* x, std::uint32_t n, bool second_order,
                              std::int32_t* d);

// Autocorrelation R[0 ... P] of d[first ... n-1] with exact products (64-bit
// integers), each sum converted to double at the end; 0 for lags beyond the
// values: what autocorrelate_small and remove_head_terms are held to.
void autocorrelate_exact(const std::int32_t* d, std::uint32_t first, std::uint32_t n,
                         std::uint32_t P, double* R);

} // namespace torva
