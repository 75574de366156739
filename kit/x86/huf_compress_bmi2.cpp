// kit/x86/huf_compress_bmi2.cpp: the compressor of huf_compress_template.h
// built with BMI2 (the bmi2 variant, part of the avx2 level), with the byte
// counts of the avx2 level: the coders huf_compress_at chooses from that
// level on. The bit writers shift by the code lengths with one instruction
// each.
#include "kit/huf.h"
#include "kit/huf_compress_template.h"

namespace torva {

std::size_t huf_compress_bmi2(void* dst, std::size_t capacity, const void* src, std::size_t n) {
    return huf_compress_plane(CpuLevel::avx2, dst, capacity, src, n, nullptr, 0);
}

std::size_t huf_compress_with_head_counts_bmi2(void* dst, std::size_t capacity, const void* src,
                                               std::size_t n, const std::uint32_t* head_count,
                                               std::size_t head) {
    return huf_compress_plane(CpuLevel::avx2, dst, capacity, src, n, head_count, head);
}

} // namespace torva
