// kit/huf_compress.cpp: HUF_compress and the code-length builder, from the
// compressor of huf_encode.h built for every x86-64 processor, and the bounds
// both builds share.
#include "kit/huf_encode.h"

size_t HUF_compressBound(size_t n) { return n + n / 256 + 137; }

// Table-log style choice shared with the FSE coder: start from 11, no more
// than the plane size supports, but at least what the alphabet needs. The
// subtraction wraps on purpose for tiny n (the term then drops out).
unsigned huf_code_length_limit(size_t n, unsigned m) {
    const unsigned size_bound = static_cast<unsigned>(std::bit_width(n - 1)) - 2;
    unsigned limit = huf_max_code_length;
    if (size_bound < limit)
        limit = size_bound;
    const unsigned need = std::min(highest_bit(n) + 1, highest_bit(std::max(m, 1u)) + 2);
    if (need > limit)
        limit = need;
    return std::clamp(limit, 5u, 12u);
}

unsigned huf_build_code_lengths(const uint32_t* count, unsigned m, unsigned limit,
                                uint8_t* lengths) {
    return build_code_lengths(count, m, limit, lengths);
}

size_t HUF_compress(void* dst, size_t capacity, const void* src, size_t n) {
    return huf_compress_plane(dst, capacity, src, n);
}

std::size_t huf_compress_with_head_counts(void* dst, std::size_t capacity, const void* src,
                                          std::size_t n, const std::uint32_t* head_count,
                                          std::size_t head) {
    return huf_compress_plane(dst, capacity, src, n, head_count, head);
}
