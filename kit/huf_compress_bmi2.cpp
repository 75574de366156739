// kit/huf_compress_bmi2.cpp: huf_compress_bmi2, the compressor of
// huf_encode.h built for processors with BMI2 (this file alone is compiled
// with -mbmi2): the bit writers shift by the code lengths with one
// instruction each.
#include "kit/huf.h"
#include "kit/huf_encode.h"

std::size_t huf_compress_bmi2(void* dst, std::size_t capacity, const void* src, std::size_t n) {
    return huf_compress_plane(dst, capacity, src, n);
}

std::size_t huf_compress_with_head_counts_bmi2(void* dst, std::size_t capacity, const void* src,
                                               std::size_t n, const std::uint32_t* head_count,
                                               std::size_t head) {
    return huf_compress_plane(dst, capacity, src, n, head_count, head);
}
