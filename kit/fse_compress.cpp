// kit/fse_compress.cpp: FSE_compress and the Huffman-weight variant, from
// the compressor of fse_encode.h built for every x86-64 processor.
#include "kit/fse_encode.h"

// Passes planes straight to the shared compressor, with or without counts of their head; only the
// weights variant tallies its symbols here, turning away hopeless input before any coding.
std::size_t FSE_compressBound(std::size_t n) { return n + n / 128 + 524; }

std::size_t FSE_compress(void* dst, std::size_t capacity, const void* src, std::size_t n) {
    return fse_compress_plane(dst, capacity, src, n);
}

std::size_t fse_compress_weights(std::uint8_t* dst, std::size_t capacity,
                                 const std::uint8_t* weights, std::size_t count) {
    // The upper limit also keeps the 32-bit tallies from wrapping.
    if (count <= 1 || count > 0xffffffffu)
        return 0;
    std::uint32_t tally[fse_alphabet_size] = {};
    unsigned m = 0;
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        largest = std::max(largest, ++tally[weights[i]]);
        m = std::max<unsigned>(m, weights[i]);
    }
    // One repeated weight, or weights that are all different, give 0; unlike FSE_compress, no
    // separate result marks the repeated case.
    if (largest == count || largest == 1)
        return 0;
    return compress_counted(dst, capacity, weights, count, tally, m, fse_weights_table_log, false);
}

std::size_t fse_compress_with_head_counts(void* dst, std::size_t capacity, const void* src,
                                          std::size_t n, const std::uint32_t* head_count,
                                          std::size_t head) {
    return fse_compress_plane(dst, capacity, src, n, head_count, head);
}
