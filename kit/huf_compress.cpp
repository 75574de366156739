// kit/huf_compress.cpp: HUF_compress and the code-length builder, from the
// compressor of huf_compress_template.h built for every processor of the
// target (HUF_compress takes the byte counts of the portable level), and
// what both builds share.
#include "kit/huf.h"
#include "kit/huf_compress_template.h"
#include "kit/table_log.h"

namespace torva {

size_t HUF_compressBound(size_t n) { return n + n / 256 + 137; }

// The table log rule (kit/table_log.h) with Huff0's margin of 1: codes of at
// most highest_bit(n - 1) - 1 bits.
unsigned huf_code_length_limit(size_t n, unsigned m) {
    return choose_table_log(n, m, huf_max_code_length, 1);
}

unsigned huf_build_code_lengths(const uint32_t* count, unsigned m, unsigned limit,
                                uint8_t* lengths) {
    return build_code_lengths(count, m, limit, lengths);
}

size_t HUF_compress(void* dst, size_t capacity, const void* src, size_t n) {
    return huf_compress_plane(portable_cpu_level, dst, capacity, src, n, nullptr, 0);
}

std::size_t huf_compress_with_head_counts(void* dst, std::size_t capacity, const void* src,
                                          std::size_t n, const std::uint32_t* head_count,
                                          std::size_t head) {
    return huf_compress_plane(portable_cpu_level, dst, capacity, src, n, head_count, head);
}

std::size_t huf_compress_plain_build(CpuLevel level, void* dst, std::size_t capacity,
                                     const void* src, std::size_t n,
                                     const std::uint32_t* head_count, std::size_t head) {
    return huf_compress_plane(level, dst, capacity, src, n, head_count, head);
}

} // namespace torva
