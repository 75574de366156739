// codec/kernel_level.h: the processor levels the kernel choices take.
//
// A level is a set of instruction-set extensions, each level holding the
// one below:
//   baseline  nothing beyond the target's own instruction set: the plain
//             loops, without vector code of our own
//   sse2      SSE2, which every x86-64 processor has
//   avx       SSE3 ... SSE4.2, POPCNT and AVX
//   avx2      AVX2, FMA, BMI and BMI2 (x86-64-v3)
//   avx512    AVX-512 F, BW, DQ, VL and CD (the part of x86-64-v4 we use)
// A choice given a level runs no variant built for a higher one, so a test
// can hand it any level up to the processor's and run every lower variant
// on this machine; the programs hand it the processor's own.
#pragma once

#include <cstdint>

enum class KernelLevel : std::uint8_t { baseline, sse2, avx, avx2, avx512 };
constexpr unsigned kernel_level_count = 5;
