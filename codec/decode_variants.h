// codec/decode_variants.h: batch kernels for processor features beyond the
// build's own, and the choice among them.
//
// Their sources (x86/restore_lanes_avx*.cpp) are compiled for the avx, avx2
// and avx512 levels (cmake/cpu_variants.cmake) and belong to the programs
// only: a caller must know the processor has the level, which
// fastest_decode_kernels and list_decode_kernels do, or hand the level it has. Every variant
// writes the same bytes as plain_decode_kernels (decode_kernels.h).
#pragma once

#include <cstdint>

#include "codec/decode_kernels.h"
#include "common/cpu_features.h"

namespace torva {

// The fastest kernels this processor runs (by its level, read once).
DecodeKernels fastest_decode_kernels();

// Writes the kernels this processor runs, plain first and fastest last, to
// out (room for max_decode_variants entries) and returns their count.
constexpr std::uint32_t max_decode_variants = 6;
std::uint32_t list_decode_kernels(DecodeKernels* out);

// The same choices for a given level (common/cpu_features.h) instead of the
// processor's, which the caller must have: the kernels of that level, with
// the BMI2 builds of the entropy decoders from avx2 on; and every level's
// kernels up to it, plain first.
DecodeKernels fastest_decode_kernels(CpuLevel level);
std::uint32_t list_decode_kernels(CpuLevel level, DecodeKernels* out);

} // namespace torva
