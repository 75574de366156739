// kit/x86/histogram_avx2.cpp: the counting by comparison of
// histogram_template.h with 32-byte vectors, compiled for the avx2 level.
#include "kit/x86/histogram_avx2.h"

#include <immintrin.h>

#include "kit/histogram_template.h"

namespace torva {

namespace {

struct Avx2Bytes {
    using Vector = __m256i;
    static constexpr std::size_t width = 32;
    static Vector load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static Vector zero() { return _mm256_setzero_si256(); }
    static Vector splat(std::uint8_t byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
    static Vector subtract_matches(Vector acc, Vector x, Vector y) {
        return _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(x, y));
    }
    // Four 64-bit sums of eight lanes each, added up.
    static std::uint64_t sum_lanes(Vector acc) {
        const __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());
        const __m128i pair =
            _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair) + _mm_extract_epi64(pair, 1));
    }
    // Bytes of 8 or more stay nonzero after a saturating subtraction of 7.
    static unsigned large_mask(Vector x) {
        const __m256i below = _mm256_set1_epi8(static_cast<char>(small_value_count - 1));
        const __m256i small = _mm256_cmpeq_epi8(_mm256_subs_epu8(x, below), _mm256_setzero_si256());
        return ~static_cast<unsigned>(_mm256_movemask_epi8(small));
    }
};

} // namespace

std::size_t count_small_values_avx2(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    return count_small_values_with<Avx2Bytes>(src, n, count);
}

void count_large_values_avx2(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    count_large_values_with<Avx2Bytes>(src, n, count);
}

} // namespace torva
