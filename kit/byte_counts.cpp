// kit/byte_counts.cpp: see byte_counts.h.
#include "kit/byte_counts.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::size_t count_small_values_plainly(const std::uint8_t* src, std::size_t n,
                                       std::uint32_t* count) {
    std::size_t large = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (src[i] < small_value_count)
            ++count[src[i]];
        else
            ++large;
    }
    return large;
}

void count_large_values_plainly(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    for (std::size_t i = 0; i < n; ++i)
        if (src[i] >= small_value_count)
            ++count[src[i]];
}

#if defined(__SSE2__)

// One byte lane per value and 16 bytes a step: each lane of acc[v] counts
// the bytes equal to v at its position (cmpeq gives -1, subtracted). A lane
// holds at most 255, so every 255 steps the lanes are summed (psadbw against
// zero adds the 8 bytes of each half) into the 32-bit counts.
std::size_t count_small_values(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t counted = 0;
    std::size_t i = 0;
    while (n - i >= 16) {
        const std::size_t steps = std::min<std::size_t>((n - i) / 16, 255);
        __m128i acc[small_value_count];
        for (__m128i& a : acc)
            a = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            for (unsigned v = 0; v < small_value_count; ++v)
                acc[v] =
                    _mm_sub_epi8(acc[v], _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(v))));
        }
        for (unsigned v = 0; v < small_value_count; ++v) {
            const __m128i sums = _mm_sad_epu8(acc[v], zero);
            const auto c =
                static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
            count[v] += c;
            counted += c;
        }
    }
    const std::size_t large = count_small_values_plainly(src + i, n - i, count);
    return (i - counted) + large;
}

// Bytes of 8 or more are those that stay nonzero after a saturating
// subtraction of 7; their positions come from the byte mask, so a step
// without one costs a compare and a test.
void count_large_values(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i below = _mm_set1_epi8(static_cast<char>(small_value_count - 1));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i small = _mm_cmpeq_epi8(_mm_subs_epu8(x, below), zero);
        unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(small)) & 0xffffu;
        while (mask != 0) {
            ++count[src[i + static_cast<unsigned>(__builtin_ctz(mask))]];
            mask &= mask - 1;
        }
    }
    count_large_values_plainly(src + i, n - i, count);
}

#else

std::size_t count_small_values(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    return count_small_values_plainly(src, n, count);
}

void count_large_values(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    count_large_values_plainly(src, n, count);
}

#endif

void count_by_comparison(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        if (count_small_values_avx2(src, n, count) != 0)
            count_large_values_avx2(src, n, count);
        return;
    }
#endif
    if (count_small_values(src, n, count) != 0)
        count_large_values(src, n, count);
}

bool small_values_expected(const std::uint8_t* src, std::size_t n) {
    const std::size_t probe = std::min<std::size_t>(n, 512);
    std::uint32_t scratch[small_value_count] = {};
    // At most one large byte in 32: the second pass then adds little to the
    // comparisons.
    return count_small_values(src, probe, scratch) * 32 <= probe;
}
