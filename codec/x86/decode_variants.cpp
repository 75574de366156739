// The choice among the batch kernels, from the processor's feature bits.
#include "codec/decode_variants.h"

#include "codec/decode_kernels.h"

// Defined in restore_lanes_*.cpp, each compiled for its instruction set.
DecodeKernels avx_decode_kernels();
DecodeKernels avx2_decode_kernels();
DecodeKernels avx512_decode_kernels();

std::uint32_t list_decode_kernels(DecodeKernels* out) {
    __builtin_cpu_init();
    std::uint32_t count = 0;
    out[count++] = plain_decode_kernels();
    out[count++] = portable_decode_kernels();
    if (__builtin_cpu_supports("avx"))
        out[count++] = avx_decode_kernels();
    // Processors with AVX2 have BMI2 as well (x86-64-v3); the entropy
    // decoders built for it go with the wider kernels.
    const bool bmi2 = __builtin_cpu_supports("bmi2");
    const auto with_bmi2_decoders = [bmi2](DecodeKernels kernels) {
        if (bmi2) {
            kernels.fse_decompress = fse_decompress_bmi2;
            kernels.huf_decompress = huf_decompress_bmi2;
        }
        return kernels;
    };
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        out[count++] = with_bmi2_decoders(avx2_decode_kernels());
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        out[count++] = with_bmi2_decoders(avx512_decode_kernels());
    return count;
}

DecodeKernels fastest_decode_kernels() {
    DecodeKernels all[max_decode_variants];
    return all[list_decode_kernels(all) - 1];
}
