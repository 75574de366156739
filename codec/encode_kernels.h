// codec/encode_kernels.h: the array loops of the block encoder.
//
// Each is the plain loop over the one-value arithmetic of transforms.h and
// gives exactly its values; some have SSE2 paths beside the plain loop.
// Arrays may not overlap unless a function says so; n is at most
// max_block_pairs.
#pragma once

#include <cstdint>

// Channel transform of n interleaved 16-bit little-endian left/right pairs
// (4n bytes) into side and mid.
void split_channels(const std::uint8_t* pcm, std::uint32_t n, std::int32_t* side,
                    std::int32_t* mid);

// Difference stage. First order: d[0] = x[0], d[i] = x[i] - x[i-1].
// Second order: d[0] = x[0], d[1] = x[1], d[i] = x[i] - 2 x[i-1] + x[i-2].
void apply_difference(const std::int32_t* x, std::uint32_t n, bool second_order, std::int32_t* d);

// Autocorrelation R[0] ... R[P] of d: R[k] is the sum over j of the 32-bit
// wrapped product d[j] d[j+k], each product converted to double before it
// is added; 0 when k >= n. Every partial sum is an integer below 2^45, so the
// order of the additions does not change the result.
void autocorrelate(const std::int32_t* d, std::uint32_t n, std::uint32_t P, double* R);

// Forward predictor: r[i] = d[i] for i < P, r[i] = d[i] - prediction for
// P <= i < n, with the coefficient bytes b[0] ... b[P-1] (P = 2 or 8).
void compute_residuals(const std::int32_t* d, std::uint32_t n, const std::uint8_t* b,
                       std::uint32_t P, std::int32_t* r);

// Zigzag codes of r, in place (the array is read as int32, written as
// uint32). Returns the OR of all codes (0 for n = 0).
std::uint32_t zigzag_codes(std::int32_t* v, std::uint32_t n);

// Plane split of codes below 65536: high = z >> 8, low = z & 255.
void split_planes(const std::uint32_t* z, std::uint32_t n, std::uint8_t* high, std::uint8_t* low);
// The one plane of codes below 256.
void narrow_plane(const std::uint32_t* z, std::uint32_t n, std::uint8_t* plane);
