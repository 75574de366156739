// The batch kernel for AVX-512 processors (compiled with -mavx512f
// -mavx512vl -mavx2 -mfma): eight lanes, doubles in 512-bit registers and
// integers in 256-bit ones.
#include "codec/x86/restore_lanes_impl.h"

#include <immintrin.h>

#include "codec/decode_kernels.h"
#include "codec/x86/restore_variants.h"

namespace torva {

namespace {

struct Avx512Lanes {
    static constexpr std::uint32_t width = 8;
    using I = __m256i;
    using D = __m512d;
    static I add(I a, I b) { return _mm256_add_epi32(a, b); }
    static I sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I mask(I a, I m) { return _mm256_and_si256(a, m); }
    static I merge(I a, I b) { return _mm256_or_si256(a, b); }
    static I load(const std::int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const I*>(p));
    }
    static I splat(std::int32_t v) { return _mm256_set1_epi32(v); }
    template <int k> static I shift_right_signed(I a) { return _mm256_srai_epi32(a, k); }
    template <int k> static I shift_right(I a) { return _mm256_srli_epi32(a, k); }
    template <int k> static I shift_left(I a) { return _mm256_slli_epi32(a, k); }
    // Both 128-bit halves hold four lanes, and the unpacks of transpose_quad
    // work within halves: one turn transposes the two quads at once. A half
    // comes from memory straight into its place, without a shuffle.
    static void transpose_halves(I* t) {
        const I t0 = _mm256_unpacklo_epi32(t[0], t[1]);
        const I t1 = _mm256_unpacklo_epi32(t[2], t[3]);
        const I t2 = _mm256_unpackhi_epi32(t[0], t[1]);
        const I t3 = _mm256_unpackhi_epi32(t[2], t[3]);
        t[0] = _mm256_unpacklo_epi64(t0, t1);
        t[1] = _mm256_unpackhi_epi64(t0, t1);
        t[2] = _mm256_unpacklo_epi64(t2, t3);
        t[3] = _mm256_unpackhi_epi64(t2, t3);
    }
    static void load_steps(const std::int32_t* const* rows, std::uint32_t h, I* t) {
        for (std::uint32_t j = 0; j < 4; ++j)
            t[j] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(rows[4 + j] + h),
                                       reinterpret_cast<const __m128i*>(rows[j] + h));
        transpose_halves(t);
    }
    static void store_steps(I* t, std::uint8_t* const* out, std::uint32_t h) {
        transpose_halves(t);
        for (std::uint32_t j = 0; j < 4; ++j)
            _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out[4 + j] + 4 * h),
                                 reinterpret_cast<__m128i*>(out[j] + 4 * h), t[j]);
    }

    static D load_double(const double* p) { return _mm512_loadu_pd(p); }
    // The zero-masked forms with every lane selected compile to the plain
    // instructions; the plain intrinsics draw -Wmaybe-uninitialized from
    // g++ 12's own header.
    static D to_double(I a) { return _mm512_maskz_cvtepi32_pd(0xff, a); }
    static D multiply(D a, D b) { return _mm512_mul_pd(a, b); }
    static D multiply_add(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
    static I predictions(D s) {
        D t = _mm512_mul_pd(s, _mm512_set1_pd(lane_scaled_step));
        t = _mm512_maskz_min_pd(0xff, t, _mm512_set1_pd(lane_upper_bound));
        return _mm256_max_epi32(_mm512_maskz_cvttpd_epi32(0xff, t), _mm256_set1_epi32(-32768));
    }
    static I short_predictions(D t) {
        const I p = _mm512_maskz_cvttpd_epi32(0xff, t);
        return _mm256_max_epi32(_mm256_min_epi32(p, _mm256_set1_epi32(32767)),
                                _mm256_set1_epi32(-32768));
    }
};

} // namespace

DecodeKernels avx512_decode_kernels() { return lane_kernels<Avx512Lanes>(2, "avx512"); }

} // namespace torva
