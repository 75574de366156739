// The AVX-512 variant of the encoder passes: sixteen 32-bit lanes. Compiled
// with the AVX2 variant's flags and AVX-512 F, BW, DQ, VL and CD
// (codec/CMakeLists.txt); only processors that have all of them run it.
// GCC 12's AVX-512 header fills "undefined" vectors with themselves, which
// its own uninitialised-value warnings then report at every inlined use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "codec/x86/encode_passes_impl.h"
#include "codec/x86/encode_variants.h"

namespace torva {

namespace {

struct Avx512Ops {
    using Int = __m512i;
    struct Wide {
        __m512i low; // 64-bit sums of lanes 0 to 7
        __m512i high;
    };
    static constexpr std::uint32_t lanes = 16;

    static Int load(const void* p) { return _mm512_loadu_si512(p); }
    static void store(void* p, Int v) { _mm512_storeu_si512(p, v); }
    static Int zero() { return _mm512_setzero_si512(); }
    static Int set1(std::int32_t v) { return _mm512_set1_epi32(v); }
    static Int add(Int a, Int b) { return _mm512_add_epi32(a, b); }
    static Int sub(Int a, Int b) { return _mm512_sub_epi32(a, b); }
    static Int bit_or(Int a, Int b) { return _mm512_or_si512(a, b); }
    static Int madd(Int a, Int b) { return _mm512_madd_epi16(a, b); }
    static Int low_halves(Int v) { return _mm512_srai_epi32(_mm512_slli_epi32(v, 16), 16); }
    static Int high_halves(Int v) { return _mm512_srai_epi32(v, 16); }
    static Int zigzag(Int r) {
        return _mm512_xor_si512(_mm512_slli_epi32(r, 1), _mm512_srai_epi32(r, 31));
    }
    static Int magnitude(Int v) { return _mm512_abs_epi32(v); }
    static Int half_toward_zero(Int s) {
        return _mm512_srai_epi32(_mm512_add_epi32(s, _mm512_srli_epi32(s, 31)), 1);
    }
    static Int mul_wrapped(Int a, Int b) { return _mm512_mullo_epi32(a, b); }
    static std::uint32_t or_lanes(Int v) {
        return static_cast<std::uint32_t>(_mm512_reduce_or_epi32(v));
    }
    // Truncated predictions from sixteen sums S, clamped unless the caller
    // knows no S can reach the clamp: S is limited first (see
    // lowest_unclamped_sum), so the doubles need no clamp.
    template <bool may_clamp> static Int predictions(Int sums) {
        const __m512d scale = _mm512_set1_pd(negative_scaled_step);
        if constexpr (may_clamp)
            sums = _mm512_min_epi32(_mm512_max_epi32(sums, _mm512_set1_epi32(lowest_unclamped_sum)),
                                    _mm512_set1_epi32(highest_unclamped_sum));
        const __m512d t0 = _mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(sums)), scale);
        const __m512d t1 =
            _mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(sums, 1)), scale);
        return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(t0)),
                                  _mm512_cvttpd_epi32(t1), 1);
    }
    static Int lane_index() {
        return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    static Int keep_lanes_below(Int v, Int index, std::int32_t limit) {
        return _mm512_maskz_mov_epi32(_mm512_cmplt_epi32_mask(index, _mm512_set1_epi32(limit)), v);
    }
    static void store_narrow(std::int16_t* e, Int v0, Int v1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e), _mm512_cvtsepi32_epi16(v0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + lanes), _mm512_cvtsepi32_epi16(v1));
    }
    // 32 outputs. The unsigned pack limits the codes to 65535 and gives per
    // 128-bit block (e0 e1 e2 e3 o0 o1 o2 o3) as 16-bit values; the byte
    // shuffle takes their low bytes in the order e0 o0 e1 o1 ..., then their
    // high bytes; the 64-bit quarters go to the planes.
    static void store_planes(Int even, Int odd, std::uint8_t* high, std::uint8_t* low) {
        const __m512i order = _mm512_broadcast_i32x4(
            _mm_setr_epi8(0, 8, 2, 10, 4, 12, 6, 14, 1, 9, 3, 11, 5, 13, 7, 15));
        const __m512i bytes =
            _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                     _mm512_shuffle_epi8(_mm512_packus_epi32(even, odd), order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(low), _mm512_castsi512_si256(bytes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(high), _mm512_extracti64x4_epi64(bytes, 1));
    }
    // Sixteen outputs in order, limited to 65535 by the unsigned narrow.
    static void store_planes(Int z, std::uint8_t* high, std::uint8_t* low) {
        const __m256i codes = _mm512_cvtusepi32_epi16(z);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_cvtepi16_epi8(codes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high),
                         _mm256_cvtepi16_epi8(_mm256_srli_epi16(codes, 8)));
    }
    static void store_codes(Int even, Int odd, std::uint32_t* z) {
        // Per 128-bit block b: first holds outputs 8b ... 8b + 3, second 8b + 4 ... 8b + 7.
        const __m512i first = _mm512_unpacklo_epi32(even, odd);
        const __m512i second = _mm512_unpackhi_epi32(even, odd);
        const __m512i front = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
        const __m512i back = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
        store(z, _mm512_permutex2var_epi64(first, front, second));
        store(z + 16, _mm512_permutex2var_epi64(first, back, second));
    }
    static Wide wide_zero() { return {_mm512_setzero_si512(), _mm512_setzero_si512()}; }
    static void add_wide(Wide& sum, Int v) {
        sum.low = _mm512_add_epi64(sum.low, _mm512_cvtepi32_epi64(_mm512_castsi512_si256(v)));
        sum.high =
            _mm512_add_epi64(sum.high, _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(v, 1)));
    }
    static std::int64_t sum_wide(const Wide& sum) {
        return _mm512_reduce_add_epi64(_mm512_add_epi64(sum.low, sum.high));
    }
};

constexpr EncodeKernels avx512_kernels = make_encode_kernels<Avx512Ops>(
    "avx512", fse_compress_bmi2, huf_compress_bmi2, fse_compress_with_head_counts_bmi2,
    huf_compress_with_head_counts_bmi2);

} // namespace

const EncodeKernels& avx512_encode_kernels() { return avx512_kernels; }

} // namespace torva
