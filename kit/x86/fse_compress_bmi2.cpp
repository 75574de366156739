// kit/x86/fse_compress_bmi2.cpp: the compressor of fse_compress_template.h
// built with BMI2 (the bmi2 variant, part of the avx2 level), with the byte
// counts of the avx2 level: the coders fse_compress_at chooses from that
// level on. BMI2 shifts take their counts from any register, so the bit
// writer shifts the state's bits into place instead of multiplying them by a
// power of two from a table, and the state's row index takes one
// instruction.
#include "kit/fse.h"
#include "kit/fse_compress_template.h"

namespace torva {

std::size_t fse_compress_bmi2(void* dst, std::size_t capacity, const void* src, std::size_t n) {
    return fse_compress_plane(CpuLevel::avx2, dst, capacity, src, n, nullptr, 0);
}

std::size_t fse_compress_with_head_counts_bmi2(void* dst, std::size_t capacity, const void* src,
                                               std::size_t n, const std::uint32_t* head_count,
                                               std::size_t head) {
    return fse_compress_plane(CpuLevel::avx2, dst, capacity, src, n, head_count, head);
}

void fse_compress_two_bmi2(const FsePlane* planes, std::size_t* result) {
    fse_compress_two_planes(CpuLevel::avx2, planes, result);
}

} // namespace torva
