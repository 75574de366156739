// common/cpu_features.h: the processor's instruction-set extensions, read
// once, and the levels that code built for particular processors is
// compiled for.
//
// A level is a set of extensions: code compiled for it (with the flags that
// cmake/cpu_variants.cmake derives from the same list) may use any of them
// and none other, and runs only where the processor has every one. The
// levels nest, each holding the one below:
//   baseline  nothing beyond the target's own instruction set: the plain
//             paths, without hand-written vector code
//   sse2      SSE2, which every x86-64 processor has
//   avx       SSE3, SSSE3, SSE4.1, SSE4.2, POPCNT and AVX (-mavx enables
//             them all)
//   avx2      AVX2, FMA, BMI and BMI2
//   avx512    F16C and AVX-512 F, BW, DQ, VL and CD
//
// Every choice of kernels or coders takes a CpuLevel value and runs nothing
// above it, so a test can hand it any level up to cpu_level() and run each
// variant on this machine; the programs pass cpu_level() itself. Besides the
// cached reading below, nothing here keeps state.
#pragma once

#include <cstdint>

namespace torva {

// The extensions the levels are made of, in the compilers' names (-msse4.1,
// __builtin_cpu_supports("sse4.1")).
struct CpuFeatures {
    bool sse2;
    bool sse3;
    bool ssse3;
    bool sse4_1;
    bool sse4_2;
    bool popcnt;
    bool avx;
    bool avx2;
    bool fma;
    bool bmi;
    bool bmi2;
    bool f16c;
    bool avx512f;
    bool avx512bw;
    bool avx512dq;
    bool avx512vl;
    bool avx512cd;
};

// Each feature with its name, for tables and messages.
struct CpuFeatureName {
    const char* name;
    bool CpuFeatures::*member;
};
inline constexpr CpuFeatureName cpu_feature_names[] = {
    {"sse2", &CpuFeatures::sse2},         {"sse3", &CpuFeatures::sse3},
    {"ssse3", &CpuFeatures::ssse3},       {"sse4.1", &CpuFeatures::sse4_1},
    {"sse4.2", &CpuFeatures::sse4_2},     {"popcnt", &CpuFeatures::popcnt},
    {"avx", &CpuFeatures::avx},           {"avx2", &CpuFeatures::avx2},
    {"fma", &CpuFeatures::fma},           {"bmi", &CpuFeatures::bmi},
    {"bmi2", &CpuFeatures::bmi2},         {"f16c", &CpuFeatures::f16c},
    {"avx512f", &CpuFeatures::avx512f},   {"avx512bw", &CpuFeatures::avx512bw},
    {"avx512dq", &CpuFeatures::avx512dq}, {"avx512vl", &CpuFeatures::avx512vl},
    {"avx512cd", &CpuFeatures::avx512cd},
};

// Asks the processor (CPUID, and XGETBV for the register state the operating
// system saves): an extension whose registers the system does not save
// counts as absent. All false off x86.
CpuFeatures read_cpu_features();

// read_cpu_features(), read on the first call and kept for the process.
const CpuFeatures& cpu_features();

enum class CpuLevel : std::uint8_t { baseline, sse2, avx, avx2, avx512 };
constexpr unsigned cpu_level_count = 5;

// "baseline", "sse2", "avx", "avx2", "avx512": test and benchmark names.
const char* cpu_level_name(CpuLevel level);

// Exactly the extensions code of `level` may use (and the rest false).
CpuFeatures cpu_level_features(CpuLevel level);

// Whether `available` holds every extension of `needed`.
bool has_cpu_features(const CpuFeatures& available, const CpuFeatures& needed);

// The highest level all of whose extensions `features` holds.
CpuLevel highest_cpu_level(const CpuFeatures& features);

// highest_cpu_level(cpu_features()), read once: the level the programs and
// libraries run. The environment variable TORVA_CPU_LEVEL, set to the name
// of a lower level, lowers it (for comparing files across variants).
CpuLevel cpu_level();

// The level of every processor the build's target runs on: the level of
// the code compiled without flags of its own.
constexpr CpuLevel portable_cpu_level =
#if defined(__x86_64__)
    CpuLevel::sse2;
#else
    CpuLevel::baseline;
#endif

} // namespace torva
