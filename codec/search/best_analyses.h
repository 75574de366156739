// codec/search/best_analyses.h: more ways to find predictor coefficients, for the
// encoder's searching levels (best_search.h).
//
// encode_channel derives one set of coefficient bytes per channel: the
// autocorrelation of all its difference values (the one or two values the
// difference stage leaves as they were included, each product wrapped to 32
// bits), the Levinson-Durbin recursion, quantise_coefficient. Other
// analyses do better on many blocks:
//   - the body's autocorrelation: without the undifferenced head values,
//     whose size (a raw sample) can dwarf the rest of a quiet block, and
//     with products that do not wrap;
//   - a windowed autocorrelation, the body tapered at both ends (a Tukey
//     window with half of it tapered), which weighs the block's edges less;
//   - sequential quantisation within the coefficient range: the solution
//     for coefficients limited to -2.56 ... 2.54 (many blocks want larger
//     ones), each coefficient rounded in turn and the ones after it solved
//     again for the rounded values, so later bytes make up for the rounding
//     of earlier ones;
//   - the same for lower orders, padded with neutral bytes.
// Nothing here is part of the file format: a coefficient set is only a
// candidate, and the decoder reads any.
// Every function is plain arithmetic on its inputs and keeps no state.
#pragma once

#include <cstdint>

#include "codec/encode_kernels.h"
#include "format/channel_stream.h"

namespace torva {

// Index of the first difference value the difference stage formed: 2 for the
// second order, 1 for the first (values before it are channel values).
inline std::uint32_t body_start(bool second_order) { return second_order ? 2 : 1; }

// The OR of the magnitudes of the body d[first ... n-1] of the difference
// values v (difference_values has run): from v.chunk_bits for all chunks
// but the first, which also holds the head values, and from v.x for the
// rest. Below 32768 every narrow value of the body is exact.
std::uint32_t body_bits(const DifferenceValues& v);

// The body's autocorrelation from all_R, the autocorrelation of d[0 ...
// n-1] with wrapped products (encode_channel's), by taking the terms of the
// head values away: R[k] = all_R[k] - sum over j < first of d[j] d[j+k],
// wrapped. Exact (autocorrelate_exact, reference/reference_forms.h) when no product of the body
// wraps, as with body magnitudes below 32768. head holds d[0 ... first + P - 1] (as far as n
// reaches).
void remove_head_terms(const std::int32_t* head, std::uint32_t first, std::uint32_t n,
                       std::uint32_t P, const double* all_R, double* R);

// The analyses below work on 16-bit values of at most small_limit in
// magnitude, followed by small_padding zeros: small enough that their
// products add up in 32-bit vector lanes for long stretches.
constexpr std::int32_t small_limit = 8192;
constexpr std::uint32_t small_padding = 16;

// Autocorrelation R[0 ... P] of y[0 ... count-1] (magnitudes at most
// small_limit, small_padding zeros after them), exact: autocorrelate_exact
// of the same values. 16-bit multiply-adds on x86-64, a plain loop
// elsewhere.
void autocorrelate_small(const std::int16_t* y, std::uint32_t count, std::uint32_t P, double* R);

// The loud body d[first ... n-1] (bits: the OR of its magnitudes) divided by
// the power of two that brings every value to at most small_limit in
// magnitude, rounding halves up: y[j] for position first + j, then the
// padding. Scaling every lag alike changes no coefficient, and the rounding
// is far below the sizes of a loud block. Returns the OR of the scaled
// magnitudes.
std::uint32_t scale_body(const std::int32_t* d, std::uint32_t first, std::uint32_t n,
                         std::uint32_t bits, std::int16_t* y);

// The Tukey window (half of it tapered) over m positions: the weight rises
// as sin^2 from 0 to 1 over the first taper_length(m) positions (those i
// with 4i < m - 1), is 1 in the middle and falls again, mirrored, over the
// last taper_length(m). tukey_taper writes the weights of both tapers in
// 14-bit fixed point, T = taper_length(m) values each: the rising ones,
// taper[i] = 16384 w(i) rounded for position i < T, then the falling ones,
// taper[T + i] for position m - T + i (taper[2T - 1 - i] = taper[i]). The
// sine comes from a fixed polynomial, so every processor and library gives
// the same weights.
constexpr int taper_shift = 14;
std::uint32_t taper_length(std::uint32_t m);
void tukey_taper(std::uint32_t m, std::int16_t* taper);

// Values under the window of m positions (taper from tukey_taper(m)):
// body[j] is the value at position first + j (first < m), below 32768 in
// magnitude, bits the OR of their magnitudes (of these or more values).
// Each value is scaled by the power of two that brings bits just below
// 2^12 (up, exactly, for small values; down for large ones), multiplied by
// its weight and rounded: y[j], at most small_limit in magnitude; then the
// padding. Returns the number of values, m - first.
std::uint32_t window_body(const std::int16_t* body, std::uint32_t first, std::uint32_t m,
                          std::uint32_t bits, const std::int16_t* taper, std::int16_t* y);

// The coefficient bytes b[0 ... m-1] of a prediction-error filter of order
// m <= P for the autocorrelation R[0 ... m], quantised in turn within the
// range: for each k from 0 on, the coefficients k ... m-1 are solved for the
// bytes before k, as limited least squares (each coefficient that leaves
// -2.56 ... 2.54, the farthest first, is held at its limit and the rest
// solved again), and b[k] is the byte nearest to coefficient k. b[m ... P-1]
// are neutral. Without a solution (R[0] = 0, or R not positive definite)
// the bytes from there on are neutral.
void quantise_sequentially(const double* R, std::uint32_t m, std::uint32_t P, std::uint8_t* b);

// The byte whose coefficient value is nearest to a (ties away from zero),
// limited to 0 ... 255; 128 for a NaN.
std::uint8_t nearest_coefficient_byte(double a);

} // namespace torva
