// kit/coder_choice.cpp: the builds of the coders for a processor level
// (fse_compress_at and the others, kit/fse.h and kit/huf.h). Below the avx2
// level the plain builds, with the byte counts of the level given; from it
// on the BMI2 builds of kit/x86/, which count with AVX2. Compiled without
// flags of its own, in the programs' build of the kit.
#include "kit/fse.h"
#include "kit/fse_internal.h"
#include "kit/huf.h"
#include "kit/huf_internal.h"

namespace torva {

// The BMI2 builds exist on x86-64 only; elsewhere their calls below are
// discarded statements, which need no definition.
constexpr bool bmi2_builds =
#if defined(__x86_64__)
    true;
#else
    false;
#endif

std::size_t fse_compress_at(CpuLevel level, void* dst, std::size_t capacity, const void* src,
                            std::size_t n, const std::uint32_t* head_count, std::size_t head) {
    if constexpr (bmi2_builds)
        if (level >= CpuLevel::avx2)
            return fse_compress_with_head_counts_bmi2(dst, capacity, src, n, head_count, head);
    return fse_compress_plain_build(level, dst, capacity, src, n, head_count, head);
}

void fse_compress_two_at(CpuLevel level, const FsePlane* planes, std::size_t* result) {
    if constexpr (bmi2_builds)
        if (level >= CpuLevel::avx2)
            return fse_compress_two_bmi2(planes, result);
    fse_compress_two_plain_build(level, planes, result);
}

std::size_t fse_decompress_at(CpuLevel level, void* dst, std::size_t capacity, const void* src,
                              std::size_t size) {
    if constexpr (bmi2_builds)
        if (level >= CpuLevel::avx2)
            return fse_decompress_bmi2(dst, capacity, src, size);
    return FSE_decompress(dst, capacity, src, size);
}

void fse_decompress_pair_at(CpuLevel level, FseSectionJob& first, FseSectionJob& second,
                            void* tables) {
    if constexpr (bmi2_builds)
        if (level >= CpuLevel::avx2)
            return fse_decompress_pair_bmi2(first, second, tables);
    fse_decompress_pair(first, second, tables);
}

std::size_t huf_compress_at(CpuLevel level, void* dst, std::size_t capacity, const void* src,
                            std::size_t n, const std::uint32_t* head_count, std::size_t head) {
    if constexpr (bmi2_builds)
        if (level >= CpuLevel::avx2)
            return huf_compress_with_head_counts_bmi2(dst, capacity, src, n, head_count, head);
    return huf_compress_plain_build(level, dst, capacity, src, n, head_count, head);
}

std::size_t huf_decompress_at(CpuLevel level, void* dst, std::size_t n, const void* src,
                              std::size_t size) {
    if constexpr (bmi2_builds)
        if (level >= CpuLevel::avx2)
            return huf_decompress_bmi2(dst, n, src, size);
    return HUF_decompress(dst, n, src, size);
}

} // namespace torva
