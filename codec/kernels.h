// codec/kernels.h: the array loops of the block coders.
//
// Each is the plain loop over the one-value arithmetic of transforms.h and
// gives exactly its values; some have vector paths (SSE2 in every x86-64
// build, 256-bit AVX where the library's AVX build enables it). Arrays may
// not overlap unless a function says so; n is at most max_block_pairs.
#pragma once

#include <cstdint>

// Channel transform of n interleaved left/right pairs into side and mid.
void split_channels(const std::int16_t* pcm, std::uint32_t n, std::int32_t* side,
                    std::int32_t* mid);

// Inverse channel transform: writes n pairs, the low 16 bits of left then
// right, little-endian, 4n bytes at out.
void join_channels(const std::int32_t* side, const std::int32_t* mid, std::uint32_t n,
                   std::uint8_t* out);

// Difference stage. First order: d[0] = x[0], d[i] = x[i] - x[i-1].
// Second order: d[0] = x[0], d[1] = x[1], d[i] = x[i] - 2 x[i-1] + x[i-2].
void apply_difference(const std::int32_t* x, std::uint32_t n, bool second_order, std::int32_t* d);
// Inverse difference stage, in place: difference values to channel values.
void undo_difference(std::int32_t* v, std::uint32_t n, bool second_order);

// Autocorrelation R[0] ... R[P] of d: R[k] is the sum over j of the 32-bit
// wrapped product d[j] d[j+k], each product converted to double before it
// is added; 0 when k >= n. Every partial sum is an integer below 2^45, so the
// order of the additions does not change the result.
void autocorrelate(const std::int32_t* d, std::uint32_t n, std::uint32_t P, double* R);

// Forward predictor: r[i] = d[i] for i < P, r[i] = d[i] - prediction for
// P <= i < n, with the coefficient bytes b[0] ... b[P-1] (P = 2 or 8).
void compute_residuals(const std::int32_t* d, std::uint32_t n, const std::uint8_t* b,
                       std::uint32_t P, std::int32_t* r);
// Inverse predictor, in place: residuals to difference values, in
// increasing order, each prediction from the values already rebuilt.
void restore_differences(std::int32_t* v, std::uint32_t n, const std::uint8_t* b, std::uint32_t P);
// restore_differences, then undo_difference, in one pass.
void restore_channel(std::int32_t* v, std::uint32_t n, const std::uint8_t* b, std::uint32_t P,
                     bool second_order);
// restore_channel for two channels of n values at once (a with coefficient
// bytes ba, b with bb): the same results, faster.
void restore_channels(std::int32_t* a, const std::uint8_t* ba, bool second_a, std::int32_t* b,
                      const std::uint8_t* bb, bool second_b, std::uint32_t n, std::uint32_t P);

// Zigzag codes of r, in place (the array is read as int32, written as
// uint32). Returns the OR of all codes (0 for n = 0).
std::uint32_t zigzag_codes(std::int32_t* v, std::uint32_t n);

// Plane split of codes below 65536: high = z >> 8, low = z & 255.
void split_planes(const std::uint32_t* z, std::uint32_t n, std::uint8_t* high, std::uint8_t* low);
// The one plane of codes below 256.
void narrow_plane(const std::uint32_t* z, std::uint32_t n, std::uint8_t* plane);

// Decoder side: residuals from one plane (z = plane[i]) or from two
// (z = high[i] * 256 + low[i]).
void unzigzag_plane(const std::uint8_t* plane, std::uint32_t n, std::int32_t* r);
void unzigzag_planes(const std::uint8_t* high, const std::uint8_t* low, std::uint32_t n,
                     std::int32_t* r);
