// Which variant of the encoder passes may run here, by the processor level
// of common/cpu_features.h (read once there); the codec keeps no state of
// its own.
#include "codec/encode_kernels.h"

#include "common/cpu_features.h"

#if defined(__x86_64__)
#include "codec/encode_variants.h"
#endif

const EncodeKernels& portable_encode_kernels() {
#if defined(__x86_64__)
    return sse2_encode_kernels();
#else
    return plain_encode_kernels();
#endif
}

std::uint32_t runnable_encode_kernels(const EncodeKernels** out) {
    std::uint32_t count = 0;
    out[count++] = &plain_encode_kernels();
#if defined(__x86_64__)
    out[count++] = &sse2_encode_kernels();
    if (cpu_level() >= CpuLevel::avx2)
        out[count++] = &avx2_encode_kernels();
    if (cpu_level() >= CpuLevel::avx512)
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
    if (cpu_level() >= CpuLevel::avx2)
        return avx2_encode_kernels();
#endif
    return portable_encode_kernels();
}
