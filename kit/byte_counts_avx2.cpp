// kit/byte_counts_avx2.cpp: count_small_values_avx2 and
// count_large_values_avx2 (byte_counts.h), compiled with -mavx2. The loops
// of byte_counts.cpp, 32 bytes a step.
#include <immintrin.h>

#include "kit/byte_counts.h"

// Tallies bytes 32 at a time: small values by comparing the whole vector with each of 0 ... 7,
// larger ones by masking them out and visiting them singly. Both functions add to count without
// clearing it and leave the last n mod 32 bytes to the plain versions. They touch separate parts
// of count, so neither depends on the other having run.
std::size_t count_small_values_avx2(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    const __m256i zero = _mm256_setzero_si256();
    std::size_t counted = 0;
    std::size_t i = 0;
    while (n - i >= 32) {
        // A byte lane holds at most 255: sum the lanes every 255 steps.
        const std::size_t left = (n - i) / 32;
        const std::size_t steps = left < 255 ? left : 255;
        __m256i acc[small_value_count];
        for (__m256i& a : acc)
            a = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
            // A matching lane compares to 0xff, which is -1, so subtracting it adds one.
            for (unsigned v = 0; v < small_value_count; ++v)
                acc[v] = _mm256_sub_epi8(
                    acc[v], _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(v))));
        }
        for (unsigned v = 0; v < small_value_count; ++v) {
            // Four 64-bit sums of eight lanes each.
            const __m256i sums = _mm256_sad_epu8(acc[v], zero);
            const __m128i pair =
                _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
            const auto c =
                static_cast<std::uint32_t>(_mm_cvtsi128_si64(pair) + _mm_extract_epi64(pair, 1));
            count[v] += c;
            counted += c;
        }
    }
    const std::size_t large = count_small_values_plainly(src + i, n - i, count);
    // Whatever the vectors did not count is large: with n = 40, 30 small bytes in the first 32 and
    // 5 in the tail give 2 + 3 = 5.
    return (i - counted) + large;
}

void count_large_values_avx2(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i below = _mm256_set1_epi8(static_cast<char>(small_value_count - 1));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        // The subtraction stops at 0, so 0 ... 7 all become 0 while 8 becomes 1, an unsigned
        // comparison in effect.
        const __m256i small = _mm256_cmpeq_epi8(_mm256_subs_epu8(x, below), zero);
        auto mask = ~static_cast<unsigned>(_mm256_movemask_epi8(small));
        while (mask != 0) {
            ++count[src[i + static_cast<unsigned>(__builtin_ctz(mask))]];
            mask &= mask - 1;
        }
    }
    count_large_values_plainly(src + i, n - i, count);
}
