// The AVX2 variant of the encoder passes: eight 32-bit lanes. Compiled with
// the AVX2, FMA, BMI, BMI2 and POPCNT flags (codec/CMakeLists.txt);
// fastest_encode_kernels picks it only on processors that have all of them.
#include <immintrin.h>

#include "codec/x86/encode_passes_impl.h"
#include "codec/x86/encode_variants.h"

namespace torva {

namespace {

struct Avx2Ops {
    using Int = __m256i;
    struct Wide {
        __m256i low; // 64-bit sums of lanes 0 to 3
        __m256i high;
    };
    static constexpr std::uint32_t lanes = 8;

    static Int load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void store(void* p, Int v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static Int zero() { return _mm256_setzero_si256(); }
    static Int set1(std::int32_t v) { return _mm256_set1_epi32(v); }
    static Int add(Int a, Int b) { return _mm256_add_epi32(a, b); }
    static Int sub(Int a, Int b) { return _mm256_sub_epi32(a, b); }
    static Int bit_or(Int a, Int b) { return _mm256_or_si256(a, b); }
    static Int madd(Int a, Int b) { return _mm256_madd_epi16(a, b); }
    static Int low_halves(Int v) { return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16); }
    static Int high_halves(Int v) { return _mm256_srai_epi32(v, 16); }
    static Int zigzag(Int r) {
        return _mm256_xor_si256(_mm256_slli_epi32(r, 1), _mm256_srai_epi32(r, 31));
    }
    static Int magnitude(Int v) { return _mm256_abs_epi32(v); }
    static Int half_toward_zero(Int s) {
        return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_srli_epi32(s, 31)), 1);
    }
    static Int mul_wrapped(Int a, Int b) { return _mm256_mullo_epi32(a, b); }
    static std::uint32_t or_lanes(Int v) {
        __m128i x = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        x = _mm_or_si128(x, _mm_shuffle_epi32(x, 0x4e));
        x = _mm_or_si128(x, _mm_shuffle_epi32(x, 0xb1));
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
    }
    // Truncated predictions from eight sums S, clamped unless the caller
    // knows no S can reach the clamp: S is limited first (see
    // lowest_unclamped_sum), so the doubles need no clamp.
    template <bool may_clamp> static Int predictions(Int sums) {
        const __m256d scale = _mm256_set1_pd(negative_scaled_step);
        if constexpr (may_clamp)
            sums = _mm256_min_epi32(_mm256_max_epi32(sums, _mm256_set1_epi32(lowest_unclamped_sum)),
                                    _mm256_set1_epi32(highest_unclamped_sum));
        const __m256d t0 = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(sums)), scale);
        const __m256d t1 =
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(sums, 1)), scale);
        return _mm256_set_m128i(_mm256_cvttpd_epi32(t1), _mm256_cvttpd_epi32(t0));
    }
    static Int lane_index() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static Int keep_lanes_below(Int v, Int index, std::int32_t limit) {
        return _mm256_and_si256(v, _mm256_cmpgt_epi32(_mm256_set1_epi32(limit), index));
    }
    // The packs work within 128-bit halves: put the quarters in order.
    static void store_narrow(std::int16_t* e, Int v0, Int v1) {
        store(e, _mm256_permute4x64_epi64(_mm256_packs_epi32(v0, v1), 0xd8));
    }
    // Sixteen outputs. The unsigned pack limits the codes to 65535 and gives
    // per half (e0 e1 e2 e3 o0 o1 o2 o3) as 16-bit values; the byte shuffle
    // takes their low bytes in the order e0 o0 e1 o1 ..., then their high
    // bytes; the quarters go to the planes.
    static void store_planes(Int even, Int odd, std::uint8_t* high, std::uint8_t* low) {
        const __m256i order =
            _mm256_setr_epi8(0, 8, 2, 10, 4, 12, 6, 14, 1, 9, 3, 11, 5, 13, 7, 15, 0, 8, 2, 10, 4,
                             12, 6, 14, 1, 9, 3, 11, 5, 13, 7, 15);
        const __m256i bytes = _mm256_permute4x64_epi64(
            _mm256_shuffle_epi8(_mm256_packus_epi32(even, odd), order), 0xd8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(bytes, 1));
    }
    // Eight outputs in order: the same with (z0 z1 z2 z3 z0 ...) per half.
    static void store_planes(Int z, std::uint8_t* high, std::uint8_t* low) {
        const __m256i order = _mm256_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 0, 2, 4, 6, 1, 3, 5, 7, 0, 2,
                                               4, 6, 1, 3, 5, 7, 0, 2, 4, 6, 1, 3, 5, 7);
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_packus_epi32(z, z), order),
                                        _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(high),
                         _mm_srli_si128(_mm256_castsi256_si128(bytes), 8));
    }
    static void store_codes(Int even, Int odd, std::uint32_t* z) {
        const __m256i first = _mm256_unpacklo_epi32(even, odd);  // outputs 0-3, 8-11
        const __m256i second = _mm256_unpackhi_epi32(even, odd); // outputs 4-7, 12-15
        store(z, _mm256_permute2x128_si256(first, second, 0x20));
        store(z + 8, _mm256_permute2x128_si256(first, second, 0x31));
    }
    static Wide wide_zero() { return {_mm256_setzero_si256(), _mm256_setzero_si256()}; }
    static void add_wide(Wide& sum, Int v) {
        sum.low = _mm256_add_epi64(sum.low, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)));
        sum.high =
            _mm256_add_epi64(sum.high, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
    }
    static std::int64_t sum_wide(const Wide& sum) {
        alignas(32) std::int64_t lanes64[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes64),
                           _mm256_add_epi64(sum.low, sum.high));
        return lanes64[0] + lanes64[1] + lanes64[2] + lanes64[3];
    }
};

// The processors of this variant have BMI2, so it packs with the BMI2 builds
// of the entropy coders.
constexpr EncodeKernels avx2_kernels = make_encode_kernels<Avx2Ops>(
    "avx2", fse_compress_bmi2, huf_compress_bmi2, fse_compress_with_head_counts_bmi2,
    huf_compress_with_head_counts_bmi2);

} // namespace

const EncodeKernels& avx2_encode_kernels() { return avx2_kernels; }

} // namespace torva
