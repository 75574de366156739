// kit/histogram.cpp: see histogram.h. The counting by comparison with SSE2
// vectors is histogram_template.h's; the AVX2 one is in x86/.
#include "kit/histogram.h"

#include <algorithm>
#include <cstring>

#include "kit/histogram_template.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include "kit/x86/histogram_avx2.h"
#endif

namespace torva {

void count_bytes_plainly(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    std::fill(count, count + byte_value_count, 0);
    for (std::size_t i = 0; i < n; ++i)
        ++count[src[i]];
}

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

namespace {

struct Sse2Bytes {
    using Vector = __m128i;
    static constexpr std::size_t width = 16;
    static Vector load(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static Vector zero() { return _mm_setzero_si128(); }
    static Vector splat(std::uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
    static Vector subtract_matches(Vector acc, Vector x, Vector y) {
        return _mm_sub_epi8(acc, _mm_cmpeq_epi8(x, y));
    }
    // Two sums of eight lanes each (below 2^16).
    static std::uint64_t sum_lanes(Vector acc) {
        const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
        return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    }
    // Bytes of 8 or more stay nonzero after a saturating subtraction of 7.
    static unsigned large_mask(Vector x) {
        const __m128i below = _mm_set1_epi8(static_cast<char>(small_value_count - 1));
        const __m128i small = _mm_cmpeq_epi8(_mm_subs_epu8(x, below), _mm_setzero_si128());
        return ~static_cast<unsigned>(_mm_movemask_epi8(small)) & 0xffffu;
    }
};

} // namespace

#endif

std::size_t count_small_values(CpuLevel level, const std::uint8_t* src, std::size_t n,
                               std::uint32_t* count) {
#if defined(__x86_64__)
    if (level >= CpuLevel::avx2)
        return count_small_values_avx2(src, n, count);
#endif
#if defined(__SSE2__)
    if (level >= CpuLevel::sse2)
        return count_small_values_with<Sse2Bytes>(src, n, count);
#endif
    (void)level;
    return count_small_values_plainly(src, n, count);
}

void count_large_values(CpuLevel level, const std::uint8_t* src, std::size_t n,
                        std::uint32_t* count) {
#if defined(__x86_64__)
    if (level >= CpuLevel::avx2) {
        count_large_values_avx2(src, n, count);
        return;
    }
#endif
#if defined(__SSE2__)
    if (level >= CpuLevel::sse2) {
        count_large_values_with<Sse2Bytes>(src, n, count);
        return;
    }
#endif
    (void)level;
    count_large_values_plainly(src, n, count);
}

void add_byte_counts_by_comparison(CpuLevel level, const std::uint8_t* src, std::size_t n,
                                   std::uint32_t* count) {
    if (count_small_values(level, src, n, count) != 0)
        count_large_values(level, src, n, count);
}

bool small_values_expected(CpuLevel level, const std::uint8_t* src, std::size_t n) {
    const std::size_t probe = std::min<std::size_t>(n, 512);
    std::uint32_t scratch[small_value_count] = {};
    // At most one large byte in 32: the second pass then adds little to the
    // comparisons.
    return count_small_values(level, src, probe, scratch) * 32 <= probe;
}

// Counts the eight bytes p[0 .. 8), one in each of the eight tables.
static inline void count_eight(std::uint16_t (*part)[byte_value_count], const std::uint8_t* p) {
    ++part[0][p[0]];
    ++part[1][p[1]];
    ++part[2][p[2]];
    ++part[3][p[3]];
    ++part[4][p[4]];
    ++part[5][p[5]];
    ++part[6][p[6]];
    ++part[7][p[7]];
}

// The loops are unrolled by hand: at -O2 the compiler keeps loops over the
// 16 bytes and the 8 tables, with many more instructions.
void add_byte_counts_by_tables(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    constexpr std::size_t chunk = std::size_t{1} << 18;
    for (std::size_t from = 0; from < n; from += chunk) {
        const std::size_t to = std::min(n, from + chunk);
        std::uint16_t part[8][byte_value_count] = {};
        std::size_t i = from;
        for (; i + 16 <= to; i += 16) {
            count_eight(part, src + i);
            count_eight(part, src + i + 8);
        }
        for (; i < to; ++i)
            ++part[0][src[i]];
        for (unsigned s = 0; s < byte_value_count; ++s)
            count[s] += (part[0][s] + part[1][s]) + (part[2][s] + part[3][s]) +
                        ((part[4][s] + part[5][s]) + (part[6][s] + part[7][s]));
    }
}

void add_byte_counts(CpuLevel level, const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    if (level >= CpuLevel::sse2 && small_values_expected(level, src, n))
        add_byte_counts_by_comparison(level, src, n, count);
    else
        add_byte_counts_by_tables(src, n, count);
}

// Counts the four bytes p[0 .. 4) of a segment, alternating between its two
// tables.
static inline void count_four(std::uint16_t (*count)[byte_value_count], const std::uint8_t* p) {
    ++count[0][p[0]];
    ++count[1][p[1]];
    ++count[0][p[2]];
    ++count[1][p[3]];
}

// count_four_segments by tables. Two tables per segment keep runs of one
// byte from stalling on a single counter; 16-bit counters (a table sees at
// most half a segment) halve the memory to clear. The loops over the four
// segments are written out: at -O2 the compiler keeps them as loops, with
// many more instructions.
template <unsigned first>
static void count_segments_by_tables(const std::uint8_t* src, std::size_t seg, std::size_t last,
                                     std::uint32_t (*counts)[byte_value_count]) {
    static_assert(first <= 1);
    static_assert((max_segmented_plane / 4 + 3) / 2 + 3 <= 0xffff);
    std::uint16_t seg_count[4][2][byte_value_count];
    std::memset(seg_count[first], 0, sizeof seg_count[0] * (4 - first));
    const std::uint8_t* const s0 = src;
    const std::uint8_t* const s1 = src + seg;
    const std::uint8_t* const s2 = src + 2 * seg;
    const std::uint8_t* const s3 = src + 3 * seg;
    std::size_t i = 0;
    for (; i + 4 <= last; i += 4) {
        if constexpr (first == 0)
            count_four(seg_count[0], s0 + i);
        count_four(seg_count[1], s1 + i);
        count_four(seg_count[2], s2 + i);
        count_four(seg_count[3], s3 + i);
    }
    for (; i < last; ++i) {
        if constexpr (first == 0)
            ++seg_count[0][0][s0[i]];
        ++seg_count[1][0][s1[i]];
        ++seg_count[2][0][s2[i]];
        ++seg_count[3][0][s3[i]];
    }
    for (; i < seg; ++i) {
        if constexpr (first == 0)
            ++seg_count[0][0][s0[i]];
        ++seg_count[1][0][s1[i]];
        ++seg_count[2][0][s2[i]];
    }
    for (unsigned k = first; k < 4; ++k)
        for (unsigned c = 0; c < byte_value_count; ++c)
            counts[k][c] = std::uint32_t{seg_count[k][0][c]} + seg_count[k][1][c];
}

void count_four_segments(CpuLevel level, const std::uint8_t* src, std::size_t seg, std::size_t last,
                         unsigned first, std::uint32_t (*counts)[byte_value_count]) {
    const std::size_t from = first * seg;
    if (level >= CpuLevel::sse2 &&
        small_values_expected(level, src + from, 3 * seg + last - from)) {
        for (unsigned k = first; k < 4; ++k) {
            std::fill(counts[k], counts[k] + byte_value_count, 0);
            add_byte_counts_by_comparison(level, src + k * seg, k < 3 ? seg : last, counts[k]);
        }
    } else if (first == 1) {
        count_segments_by_tables<1>(src, seg, last, counts);
    } else {
        count_segments_by_tables<0>(src, seg, last, counts);
    }
}

// count lies apart from counts: the restrict qualifiers spare the vector
// loop the compiler makes of this a test for overlap at run time.
ByteCountExtent add_four_segments(const std::uint32_t (*__restrict counts)[byte_value_count],
                                  std::uint32_t* __restrict count) {
    std::uint32_t largest = 0;
    for (unsigned c = 0; c < byte_value_count; ++c) {
        count[c] = counts[0][c] + counts[1][c] + counts[2][c] + counts[3][c];
        largest = std::max(largest, count[c]);
    }
    unsigned top = byte_value_count - 1;
    while (top > 0 && count[top] == 0)
        --top;
    return ByteCountExtent{largest, top};
}

// Two passes: the largest count (a loop the compiler turns into vector
// code), then the largest value counted, from the top down, where a plane
// rarely leaves many values absent.
ByteCountExtent byte_count_extent(const std::uint32_t* count, unsigned values) {
    std::uint32_t largest = 0;
    for (unsigned s = 0; s < values; ++s)
        largest = std::max(largest, count[s]);
    unsigned top = values - 1;
    while (top > 0 && count[top] == 0)
        --top;
    return ByteCountExtent{largest, top};
}

} // namespace torva
