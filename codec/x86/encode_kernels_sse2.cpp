// The SSE2 variant of the encoder passes: four 32-bit lanes, for every
// x86-64 processor. Compiled with the project's flags (no -m option).
#include <emmintrin.h>

#include "codec/x86/encode_passes_impl.h"
#include "codec/x86/encode_variants.h"

namespace torva {

namespace {

struct Sse2Ops {
    using Int = __m128i;
    struct Wide {
        __m128i low; // 64-bit sums of lanes 0 and 1
        __m128i high;
    };
    static constexpr std::uint32_t lanes = 4;

    static Int load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, Int v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static Int zero() { return _mm_setzero_si128(); }
    static Int set1(std::int32_t v) { return _mm_set1_epi32(v); }
    static Int add(Int a, Int b) { return _mm_add_epi32(a, b); }
    static Int sub(Int a, Int b) { return _mm_sub_epi32(a, b); }
    static Int bit_or(Int a, Int b) { return _mm_or_si128(a, b); }
    static Int madd(Int a, Int b) { return _mm_madd_epi16(a, b); }
    static Int low_halves(Int v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
    static Int high_halves(Int v) { return _mm_srai_epi32(v, 16); }
    static Int zigzag(Int r) { return _mm_xor_si128(_mm_slli_epi32(r, 1), _mm_srai_epi32(r, 31)); }
    static Int magnitude(Int v) {
        const __m128i sign = _mm_srai_epi32(v, 31);
        return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
    }
    // s / 2 rounding toward zero: add 1 to negative values before the shift.
    static Int half_toward_zero(Int s) {
        return _mm_srai_epi32(_mm_add_epi32(s, _mm_srli_epi32(s, 31)), 1);
    }
    // The low halves of the 64-bit products of lanes 0, 2 and of lanes 1, 3
    // are the low 32 bits of the signed products.
    static Int mul_wrapped(Int a, Int b) {
        const __m128i even = _mm_mul_epu32(a, b);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
    }
    static std::uint32_t or_lanes(Int v) {
        v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0x4e));
        v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0xb1));
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    }
    // Truncated predictions from four sums S, clamped unless the caller
    // knows no S can reach the clamp. SSE2 has no 32-bit minimum, so the
    // clamp is done on the doubles.
    template <bool may_clamp> static Int predictions(Int sums) {
        const __m128d scale = _mm_set1_pd(negative_scaled_step);
        __m128d t0 = _mm_mul_pd(_mm_cvtepi32_pd(sums), scale);
        __m128d t1 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(sums, sums)), scale);
        if constexpr (may_clamp) {
            const __m128d low = _mm_set1_pd(lower_prediction_bound);
            const __m128d high = _mm_set1_pd(upper_prediction_bound);
            t0 = _mm_min_pd(_mm_max_pd(t0, low), high);
            t1 = _mm_min_pd(_mm_max_pd(t1, low), high);
        }
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(t0), _mm_cvttpd_epi32(t1));
    }
    static Int lane_index() { return _mm_setr_epi32(0, 1, 2, 3); }
    static Int keep_lanes_below(Int v, Int index, std::int32_t limit) {
        return _mm_and_si128(v, _mm_cmplt_epi32(index, _mm_set1_epi32(limit)));
    }
    static void store_narrow(std::int16_t* e, Int v0, Int v1) { store(e, _mm_packs_epi32(v0, v1)); }
    // Codes below 2^31 offset by -32768 saturate to 16 bits with the signed
    // pack (SSE2 has no unsigned one); the offset is then taken back.
    static __m128i limit_codes(Int a, Int b) {
        const __m128i offset = _mm_set1_epi32(32768);
        return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, offset), _mm_sub_epi32(b, offset)),
                             _mm_set1_epi16(-32768));
    }
    // The low bytes of eight 16-bit codes, then their high bytes.
    static __m128i split_bytes(__m128i codes) {
        return _mm_packus_epi16(_mm_and_si128(codes, _mm_set1_epi16(0xff)),
                                _mm_srli_epi16(codes, 8));
    }
    // Eight outputs: the even and odd codes interleave back into order.
    static void store_planes(Int even, Int odd, std::uint8_t* high, std::uint8_t* low) {
        const __m128i packed = limit_codes(even, odd);
        const __m128i bytes = split_bytes(_mm_unpacklo_epi16(packed, _mm_srli_si128(packed, 8)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(low), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(high), _mm_srli_si128(bytes, 8));
    }
    // Four outputs in order.
    static void store_planes(Int z, std::uint8_t* high, std::uint8_t* low) {
        const __m128i bytes = split_bytes(limit_codes(z, z));
        const auto low_bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        const auto high_bytes =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
        std::memcpy(low, &low_bytes, 4);
        std::memcpy(high, &high_bytes, 4);
    }
    static void store_codes(Int even, Int odd, std::uint32_t* z) {
        store(z, _mm_unpacklo_epi32(even, odd));
        store(z + 4, _mm_unpackhi_epi32(even, odd));
    }
    static Wide wide_zero() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
    static void add_wide(Wide& sum, Int v) {
        const __m128i sign = _mm_srai_epi32(v, 31);
        sum.low = _mm_add_epi64(sum.low, _mm_unpacklo_epi32(v, sign));
        sum.high = _mm_add_epi64(sum.high, _mm_unpackhi_epi32(v, sign));
    }
    static std::int64_t sum_wide(const Wide& sum) {
        alignas(16) std::int64_t lanes64[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes64), _mm_add_epi64(sum.low, sum.high));
        return lanes64[0] + lanes64[1];
    }
};

constexpr EncodeKernels sse2_kernels = make_encode_kernels<Sse2Ops>("sse2");

} // namespace

const EncodeKernels& sse2_encode_kernels() { return sse2_kernels; }

} // namespace torva
