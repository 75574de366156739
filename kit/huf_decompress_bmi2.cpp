// kit/huf_decompress_bmi2.cpp: huf_decompress_bmi2, the decompressor of
// huf_decode.h built for processors with BMI2 (this file alone is compiled
// with -mbmi2): the stream readers shift their windows by the code lengths
// with one instruction each.
#include "kit/huf.h"
#include "kit/huf_decode.h"

std::size_t huf_decompress_bmi2(void* dst, std::size_t n, const void* src, std::size_t size) {
    return huf_decompress_plane(dst, n, src, size, HufDecoder::by_cost);
}
