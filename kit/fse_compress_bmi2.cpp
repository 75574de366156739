// kit/fse_compress_bmi2.cpp: fse_compress_bmi2, the compressor of
// fse_encode.h built for processors with BMI2 (this file alone is compiled
// with -mbmi2). Its shifts take their counts from any register, so the bit
// writer shifts the state's bits into place instead of multiplying them by a
// power of two from a table, and the state's row index takes one instruction.
#include "kit/fse.h"
#include "kit/fse_encode.h"

std::size_t fse_compress_bmi2(void* dst, std::size_t capacity, const void* src, std::size_t n) {
    return fse_compress_plane(dst, capacity, src, n);
}

std::size_t fse_compress_with_head_counts_bmi2(void* dst, std::size_t capacity, const void* src,
                                               std::size_t n, const std::uint32_t* head_count,
                                               std::size_t head) {
    return fse_compress_plane(dst, capacity, src, n, head_count, head);
}
