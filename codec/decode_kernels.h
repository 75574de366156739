// codec/decode_kernels.h: the array loops of the block decoder.
//
// Each gives exactly the values of the one-value arithmetic of
// transforms.h; some have SSE2 paths beside the plain loop. Arrays may not
// overlap unless a function says so; n is at most max_block_pairs.
#pragma once

#include <cstdint>

// Inverse channel transform: writes n pairs, the low 16 bits of left then
// right, little-endian, 4n bytes at out.
void join_channels(const std::int32_t* side, const std::int32_t* mid, std::uint32_t n,
                   std::uint8_t* out);

// Inverse difference stage, in place: difference values to channel values.
void undo_difference(std::int32_t* v, std::uint32_t n, bool second_order);

// Inverse predictor followed by the inverse difference stage, in place, for
// the two channels of a block (a with coefficient bytes ba, b with bb; P = 2
// or 8): residuals to channel values, each prediction from the difference
// values already rebuilt.
void restore_channels(std::int32_t* a, const std::uint8_t* ba, bool second_a, std::int32_t* b,
                      const std::uint8_t* bb, bool second_b, std::uint32_t n, std::uint32_t P);

// Residuals from one plane (z = plane[i]) or from two (z = high[i] * 256 + low[i]).
void unzigzag_plane(const std::uint8_t* plane, std::uint32_t n, std::int32_t* r);
void unzigzag_planes(const std::uint8_t* high, const std::uint8_t* low, std::uint32_t n,
                     std::int32_t* r);
