// kit/x86/huf_decompress_bmi2.cpp: huf_decompress_bmi2, the decompressor of
// huf_decompress_template.h built with BMI2 (the bmi2 variant, part of the
// avx2 level): the stream readers shift their windows by the code lengths
// with one instruction each.
#include "kit/huf.h"
#include "kit/huf_decompress_template.h"

namespace torva {

std::size_t huf_decompress_bmi2(void* dst, std::size_t n, const void* src, std::size_t size) {
    return huf_decompress_plane(dst, n, src, size, HufDecoder::by_cost);
}

} // namespace torva
