// common/cpu_features.cpp: see cpu_features.h.
#include "common/cpu_features.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace torva {

#if defined(__x86_64__)

// The register state the operating system saves on a switch (XCR0). Only
// asked where CPUID says the instruction is usable (OSXSAVE).
static std::uint64_t saved_register_state() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<std::uint64_t>(high) << 32 | low;
}

// XCR0 bits: 1 the SSE registers, 2 the upper halves of the AVX registers,
// 5 to 7 the AVX-512 mask registers and the upper and extra AVX-512 registers.
constexpr std::uint64_t avx_state = 0x06;
constexpr std::uint64_t avx512_state = 0xe6;

CpuFeatures read_cpu_features() {
    CpuFeatures f{};
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return f;
    const std::uint64_t state = (c & bit_OSXSAVE) != 0 ? saved_register_state() : 0;
    const bool avx_saved = (state & avx_state) == avx_state;
    const bool avx512_saved = (state & avx512_state) == avx512_state;
    f.sse2 = (d & bit_SSE2) != 0;
    f.sse3 = (c & bit_SSE3) != 0;
    f.ssse3 = (c & bit_SSSE3) != 0;
    f.sse4_1 = (c & bit_SSE4_1) != 0;
    f.sse4_2 = (c & bit_SSE4_2) != 0;
    f.popcnt = (c & bit_POPCNT) != 0;
    f.avx = avx_saved && (c & bit_AVX) != 0;
    f.fma = avx_saved && (c & bit_FMA) != 0;
    f.f16c = avx_saved && (c & bit_F16C) != 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
        return f;
    f.bmi = (b & bit_BMI) != 0;
    f.bmi2 = (b & bit_BMI2) != 0;
    f.avx2 = avx_saved && (b & bit_AVX2) != 0;
    f.avx512f = avx512_saved && (b & bit_AVX512F) != 0;
    f.avx512bw = avx512_saved && (b & bit_AVX512BW) != 0;
    f.avx512dq = avx512_saved && (b & bit_AVX512DQ) != 0;
    f.avx512vl = avx512_saved && (b & bit_AVX512VL) != 0;
    f.avx512cd = avx512_saved && (b & bit_AVX512CD) != 0;
    return f;
}

#else

CpuFeatures read_cpu_features() { return CpuFeatures{}; }

#endif

const CpuFeatures& cpu_features() {
    static const CpuFeatures features = read_cpu_features();
    return features;
}

const char* cpu_level_name(CpuLevel level) {
    switch (level) {
    case CpuLevel::baseline:
        return "baseline";
    case CpuLevel::sse2:
        return "sse2";
    case CpuLevel::avx:
        return "avx";
    case CpuLevel::avx2:
        return "avx2";
    case CpuLevel::avx512:
        return "avx512";
    }
    return "?";
}

// The one rule: what each level adds to the one below. cmake/cpu_variants.cmake
// lists the same extensions for the compiler flags, and
// tests/unit/common/cpu_features_test.cpp checks that the two agree.
CpuFeatures cpu_level_features(CpuLevel level) {
    CpuFeatures f{};
    if (level >= CpuLevel::sse2)
        f.sse2 = true;
    if (level >= CpuLevel::avx) {
        // -mavx turns on the SSE extensions below AVX and POPCNT too.
        f.sse3 = f.ssse3 = f.sse4_1 = f.sse4_2 = f.popcnt = true;
        f.avx = true;
    }
    if (level >= CpuLevel::avx2)
        f.avx2 = f.fma = f.bmi = f.bmi2 = true;
    if (level >= CpuLevel::avx512) {
        // Clang's -mavx512f turns on F16C.
        f.f16c = true;
        f.avx512f = f.avx512bw = f.avx512dq = f.avx512vl = f.avx512cd = true;
    }
    return f;
}

bool has_cpu_features(const CpuFeatures& available, const CpuFeatures& needed) {
    for (const CpuFeatureName& feature : cpu_feature_names)
        if (needed.*feature.member && !(available.*feature.member))
            return false;
    return true;
}

CpuLevel highest_cpu_level(const CpuFeatures& features) {
    auto level = CpuLevel::baseline;
    for (unsigned i = 1; i < cpu_level_count; ++i) {
        const auto next = static_cast<CpuLevel>(i);
        if (!has_cpu_features(features, cpu_level_features(next)))
            break;
        level = next;
    }
    return level;
}

// TORVA_CPU_LEVEL may name a lower level to run at, so that whole files can
// be compared across every variant this machine runs; a higher level or an
// unknown name changes nothing.
static CpuLevel capped_by_environment(CpuLevel level) {
    const char* name = std::getenv("TORVA_CPU_LEVEL");
    if (name == nullptr)
        return level;
    for (unsigned l = 0; l < cpu_level_count; ++l) {
        const auto named = static_cast<CpuLevel>(l);
        if (std::strcmp(name, cpu_level_name(named)) == 0)
            return std::min(level, named);
    }
    return level;
}

CpuLevel cpu_level() {
    static const CpuLevel level = capped_by_environment(highest_cpu_level(cpu_features()));
    return level;
}

} // namespace torva
