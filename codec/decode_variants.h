// codec/decode_variants.h: batch kernels for processor features beyond the
// build's own, and the choice among them.
//
// Their sources (x86/restore_lanes_avx*.cpp) are compiled with -mavx,
// -mavx2 -mfma and the AVX-512 flags and belong to the programs only: a
// caller must check the processor first, which fastest_decode_kernels and
// list_decode_kernels do, or hand the level it has. Every variant
// writes the same bytes as plain_decode_kernels (decode_kernels.h).
#pragma once

#include <cstdint>

#include "codec/decode_kernels.h"
#include "codec/kernel_level.h"

// The fastest kernels this processor runs (read from its feature bits on
// each call: call once at start and pass the value down).
DecodeKernels fastest_decode_kernels();

// Writes the kernels this processor runs, plain first and fastest last, to
// out (room for max_decode_variants entries) and returns their count.
constexpr std::uint32_t max_decode_variants = 6;
std::uint32_t list_decode_kernels(DecodeKernels* out);

// The same choices for a given level (kernel_level.h) instead of the
// processor's, which the caller must have: the kernels of that level, with
// the BMI2 builds of the entropy decoders from avx2 on; and every level's
// kernels up to it, plain first.
DecodeKernels fastest_decode_kernels(KernelLevel level);
std::uint32_t list_decode_kernels(KernelLevel level, DecodeKernels* out);
