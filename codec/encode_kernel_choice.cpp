// Which variant of the encoder passes may run here. The processor is asked
// on every call; nothing is stored, so the codec has no state of its own.
#include "codec/encode_kernels.h"

#if defined(__x86_64__)
#include "codec/x86/encode_variants.h"
#endif

const EncodeKernels& portable_encode_kernels() {
#if defined(__x86_64__)
    return sse2_encode_kernels();
#else
    return plain_encode_kernels();
#endif
}

#if defined(__x86_64__)
// The features each variant is compiled for (codec/CMakeLists.txt), asked one
// by one: both compilers know these names.
static bool has_avx2_level() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}

static bool has_avx512_level() {
    return has_avx2_level() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd");
}
#endif

std::uint32_t runnable_encode_kernels(const EncodeKernels** out) {
    std::uint32_t count = 0;
    out[count++] = &plain_encode_kernels();
#if defined(__x86_64__)
    out[count++] = &sse2_encode_kernels();
    __builtin_cpu_init();
    if (has_avx2_level())
        out[count++] = &avx2_encode_kernels();
    if (has_avx512_level())
        out[count++] = &avx512_encode_kernels();
#endif
    return count;
}

// The AVX-512 variant is not chosen: its loops run about a quarter faster
// than the AVX2 ones, but whole encodes ran 2 to 5% slower with it (Xeon of
// the x86-64-v4 level, corpus, one thread), as the processor lowers its clock
// while 512-bit instructions run, and the entropy coders, most of the time,
// then run slower too.
const EncodeKernels& fastest_encode_kernels() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (has_avx2_level())
        return avx2_encode_kernels();
#endif
    return portable_encode_kernels();
}
