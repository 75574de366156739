// codec/x86/restore_lanes_impl.h: the batch kernel, one channel per SIMD lane.
//
// A block's inverse predictor is a serial chain: each difference value needs
// the prediction from the ones before it. Every channel of every block starts
// its own chain, so a batch of blocks runs its channels side by side, one per
// lane, and the processor overlaps the chains' latencies.
//
// This header is compiled once per instruction set: restore_lanes.cpp with
// the build's own flags (BuildLanes below: Sse2Lanes, or AvxLanes, 256-bit
// AVX, when the build says -mavx), and the variant sources with theirs, each
// passing its own operations (a struct like Sse2Lanes) to restore_lanes.
// Everything here has internal linkage, so that copies compiled for
// different processors never merge at link time; nothing here calls an
// inline function defined outside it, for the same reason.
//
// The prediction in double form. S = sum (b[k] - 128) d[i-k-1] is an
// integer below 2^41 in magnitude for any 32-bit d, so each product and sum
// of it is exact in double, in any order and with or without a fused
// multiply-add. The exact t = -S * 0.0200002 is 0, of magnitude 100001 or
// more, or at least 1 / 5000000 from every integer; one rounded product with
// the double nearest -0.0200002 is within 1e-11 of it below the clamp. So
// clamping that product and truncating it gives exactly
// predict_from_scaled_sum (transforms.h). The newest term is added last, so
// that the chain from one difference value to the next is one multiply-add,
// one multiply, the clamp, two conversions and an integer add.
//
// The short form, for batches whose residuals all lie within -32768 ...
// 32768 (every channel coded in one or two planes). Then |d| <= 65536, as a
// prediction is clamped to 16 bits, so |S| <= 8 * 128 * 2^16 = 2^26 and
// |t| < 1.4e6. The weights are taken already scaled, (b[k] - 128) times the
// double nearest -0.0200002, each rounded once, and the sum of their
// products with d rounds at most 16 times (twice per term without a fused
// multiply-add), each time by at most 2^-53 of a partial sum below 1.4e6.
// With the two scalings' own errors that is below 3e-9 in all, far inside
// the 1 / 5000000 that separates the exact t from every integer it is not,
// so truncating the rounded t still gives the exact prediction. The chain
// loses the multiply, and the clamp moves to the integers (one cycle per
// bound instead of four), as t is far inside the 32-bit range.
#pragma once

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#if defined(__AVX__)
#include <immintrin.h>
#endif

#include "codec/decode_kernels.h"

namespace torva {

namespace {

constexpr double lane_scaled_step = -0.0200002;
constexpr double lane_upper_bound = 32767.0;
constexpr double lane_lower_bound = -32768.0;

// Transposes four rows of four 32-bit values in place.
[[gnu::always_inline]] inline void transpose_quad(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i t0 = _mm_unpacklo_epi32(a, b);
    const __m128i t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b);
    const __m128i t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

// Integer operations on four 32-bit lanes (SSE2; VEX-coded under -mavx).
struct IntLanes128 {
    using I = __m128i;
    static I add(I a, I b) { return _mm_add_epi32(a, b); }
    static I sub(I a, I b) { return _mm_sub_epi32(a, b); }
    static I mask(I a, I m) { return _mm_and_si128(a, m); }
    static I merge(I a, I b) { return _mm_or_si128(a, b); }
    static I load(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const I*>(p)); }
    static I splat(std::int32_t v) { return _mm_set1_epi32(v); }
    template <int k> static I shift_right_signed(I a) { return _mm_srai_epi32(a, k); }
    template <int k> static I shift_right(I a) { return _mm_srli_epi32(a, k); }
    template <int k> static I shift_left(I a) { return _mm_slli_epi32(a, k); }
    // t[j] = step h + j of the four lanes whose residuals are at rows[0 .. 3]
    // (j = 0 ... 3).
    static void load_steps(const std::int32_t* const* rows, std::uint32_t h, I* t) {
        for (std::uint32_t j = 0; j < 4; ++j)
            t[j] = load(rows[j] + h);
        transpose_quad(t[0], t[1], t[2], t[3]);
    }
    // Stores t[j], the PCM pairs of step h + j of four blocks (j = 0 ... 3),
    // at out[0 .. 3] + 4h.
    static void store_steps(I* t, std::uint8_t* const* out, std::uint32_t h) {
        transpose_quad(t[0], t[1], t[2], t[3]);
        for (std::uint32_t j = 0; j < 4; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[j] + 4 * h), t[j]);
    }
};

// Four lanes: doubles in two 128-bit registers (SSE2, every x86-64
// processor).
struct Sse2Lanes : IntLanes128 {
    static constexpr std::uint32_t width = 4;
    static constexpr const char* name = "sse2";
    static constexpr std::uint32_t min_blocks = 4; // see DecodeKernels
    struct D {
        __m128d low, high;
    };
    static D load_double(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
    static D to_double(I a) {
        return {_mm_cvtepi32_pd(a), _mm_cvtepi32_pd(_mm_shuffle_epi32(a, 0xee))};
    }
    static D multiply(D a, D b) { return {_mm_mul_pd(a.low, b.low), _mm_mul_pd(a.high, b.high)}; }
    static D multiply_add(D a, D b, D c) {
        return {_mm_add_pd(_mm_mul_pd(a.low, b.low), c.low),
                _mm_add_pd(_mm_mul_pd(a.high, b.high), c.high)};
    }
    // SSE2 has no 32-bit integer maximum: both bounds are applied in double.
    static __m128i predictions_of(__m128d s) {
        return clamp_and_truncate(_mm_mul_pd(s, _mm_set1_pd(lane_scaled_step)));
    }
    static I predictions(D s) {
        return _mm_unpacklo_epi64(predictions_of(s.low), predictions_of(s.high));
    }
    static __m128i clamp_and_truncate(__m128d t) {
        t = _mm_min_pd(_mm_max_pd(t, _mm_set1_pd(lane_lower_bound)), _mm_set1_pd(lane_upper_bound));
        return _mm_cvttpd_epi32(t);
    }
    // The short form's predictions: the bounds in double here too.
    static I short_predictions(D t) {
        return _mm_unpacklo_epi64(clamp_and_truncate(t.low), clamp_and_truncate(t.high));
    }
};

#if defined(__AVX__)
// Four lanes: doubles in 256-bit registers, integers in 128-bit ones (AVX
// has no 256-bit integer operations).
struct AvxLanes : IntLanes128 {
    static constexpr std::uint32_t width = 4;
    static constexpr const char* name = "avx";
    static constexpr std::uint32_t min_blocks = 3; // see DecodeKernels
    using D = __m256d;
    static D load_double(const double* p) { return _mm256_loadu_pd(p); }
    static D to_double(I a) { return _mm256_cvtepi32_pd(a); }
    static D multiply(D a, D b) { return _mm256_mul_pd(a, b); }
    // a * b + c; exact for the integers here, so rounding twice is fine.
    static D multiply_add(D a, D b, D c) { return _mm256_add_pd(_mm256_mul_pd(a, b), c); }
    // The clamped, truncated predictions from four sums S. Products above
    // the upper bound are cut to it in double; those below the lower bound
    // convert to it or to INT32_MIN (out of range), which the integer
    // maximum lifts to it.
    static I predictions(D s) {
        D t = _mm256_mul_pd(s, _mm256_set1_pd(lane_scaled_step));
        t = _mm256_min_pd(t, _mm256_set1_pd(lane_upper_bound));
        return _mm_max_epi32(_mm256_cvttpd_epi32(t), _mm_set1_epi32(-32768));
    }
    // The clamped, truncated predictions from four scaled sums t of the short form.
    static I short_predictions(D t) {
        const I p = _mm256_cvttpd_epi32(t);
        return _mm_max_epi32(_mm_min_epi32(p, _mm_set1_epi32(32767)), _mm_set1_epi32(-32768));
    }
};

// The lanes of the build's own flags (portable_decode_kernels,
// restore_lanes.cpp): AVX under -mavx, else SSE2.
using BuildLanes = AvxLanes;
#else
using BuildLanes = Sse2Lanes;
#endif

// Steps taken per pass of the main loop: a multiple of 4 (the transposes)
// and of P, so that the history below is back in place after every pass.
template <std::uint32_t P> constexpr std::uint32_t pass_steps = P > 4 ? P : 4;

// The state of a batch between passes. Lane c < Blocks holds the side
// channel of block c, lane Blocks + c its mid channel; a group is one
// register's worth of lanes. The history is a ring: d[i - k - 1] sits in
// slot (i - k - 1) mod P, so a step overwrites the oldest slot instead of
// moving the others.
template <class V, std::uint32_t P, std::uint32_t Blocks> struct LaneState {
    static constexpr std::uint32_t lanes = 2 * Blocks;
    static constexpr std::uint32_t groups = lanes / V::width;
    static_assert(Blocks % 4 == 0 && lanes % V::width == 0);
    typename V::D w[groups][P];   // b[k] - 128 (times the scale in the short form)
    typename V::D d[groups][P];   // difference values, in their ring slots
    typename V::I x1[groups];     // the last channel value
    typename V::I x2[groups];     // the one before
    typename V::I second[groups]; // all ones for the second-order stage
};

// One pass of pass_steps<P> steps of every lane, starting at a position i
// that is a multiple of P. rows[c] holds lane c's next residuals; block b's
// PCM pairs go to out[b]. Short: the short form (weights already scaled).
template <class V, std::uint32_t P, std::uint32_t Blocks, bool Short>
[[gnu::always_inline]] inline void restore_pass(LaneState<V, P, Blocks>& s,
                                                const std::int32_t* const* rows,
                                                std::uint8_t* const* out) {
    using I = typename V::I;
    using D = typename V::D;
    using State = LaneState<V, P, Blocks>;
    constexpr std::uint32_t steps = pass_steps<P>;
    constexpr std::uint32_t groups = State::groups;

    // Residuals, turned so that r[j][g] holds step j of group g's lanes.
    I r[steps][groups];
#pragma GCC unroll 16
    for (std::uint32_t g = 0; g < groups; ++g) {
#pragma GCC unroll 2
        for (std::uint32_t h = 0; h < steps; h += 4) {
            I t[4];
            V::load_steps(rows + g * V::width, h, t);
            for (std::uint32_t j = 0; j < 4; ++j)
                r[h + j][g] = t[j];
        }
    }

    I words[steps][groups / 2]; // PCM pairs, step j of the blocks of group g
#pragma GCC unroll 8
    for (std::uint32_t j = 0; j < steps; ++j) {
        I x[State::groups];
#pragma GCC unroll 16
        for (std::uint32_t g = 0; g < State::groups; ++g) {
            // The older terms first: they are ready well before the newest.
            D sum = V::multiply(s.w[g][P - 1], s.d[g][j % P]); // the oldest, d[i - P]
#pragma GCC unroll 8
            for (std::uint32_t k = P - 2; k >= 1; --k)
                sum = V::multiply_add(s.w[g][k], s.d[g][(j + 2 * P - 1 - k) % P], sum);
            sum = V::multiply_add(s.w[g][0], s.d[g][(j + P - 1) % P], sum);
            // d = r + p wraps in 32 bits, as the plain loop does.
            const I p = Short ? V::short_predictions(sum) : V::predictions(sum);
            const I d = V::add(r[j][g], p);
            s.d[g][j % P] = V::to_double(d);
            // Difference stage: x = d + x1, plus x1 - x2 in second-order lanes.
            const I step = V::mask(V::sub(s.x1[g], s.x2[g]), s.second[g]);
            x[g] = V::add(V::add(d, s.x1[g]), step);
            s.x2[g] = s.x1[g];
            s.x1[g] = x[g];
        }
        // Channel transform: R = mid - side / 2 (toward zero), L = R + side.
#pragma GCC unroll 16
        for (std::uint32_t g = 0; g < State::groups / 2; ++g) {
            const I side = x[g];
            const I mid = x[g + State::groups / 2];
            const I half =
                V::template shift_right_signed<1>(V::add(side, V::template shift_right<31>(side)));
            const I right = V::sub(mid, half);
            const I left = V::add(right, side);
            const I pairs =
                V::merge(V::mask(left, V::splat(0xffff)), V::template shift_left<16>(right));
            words[j][g] = pairs;
        }
    }

#pragma GCC unroll 16
    for (std::uint32_t g = 0; g < groups / 2; ++g) {
#pragma GCC unroll 2
        for (std::uint32_t h = 0; h < steps; h += 4) {
            I t[4] = {words[h][g], words[h + 1][g], words[h + 2][g], words[h + 3][g]};
            V::store_steps(t, out + g * V::width, h);
        }
    }
}

// The inverse predictor, difference stage and channel transform of a batch
// of 1 ... Blocks blocks (BlockBatch, decode_kernels.h). Lanes without a
// block of their own repeat block 0 and write its bytes again. Short: the
// batch's residuals lie within -32768 ... 32768, for the short form.
template <class V, std::uint32_t P, std::uint32_t Blocks, bool Short>
void restore_lanes(BlockBatch& batch) {
    using State = LaneState<V, P, Blocks>;
    constexpr std::uint32_t lanes = State::lanes;
    const std::uint32_t n = batch.n;
    const std::uint32_t blocks = batch.blocks;
    if (n == 0)
        return;

    // Lane c reads channel source[c]; block lane b writes out[b].
    std::int32_t* source[lanes];
    std::uint8_t* out[Blocks];
    for (std::uint32_t b = 0; b < Blocks; ++b) {
        const std::uint32_t block = b < blocks ? b : 0;
        source[b] = batch.channels[block];
        source[Blocks + b] = batch.channels[blocks + block];
        out[b] = batch.out[block];
    }

    // The first P values of a channel have no prediction: they are their own
    // difference values. The plain loops restore them, and the lanes start
    // from their state.
    const std::uint32_t head = n < P ? n : P;
    alignas(64) double weights[P][lanes];
    alignas(64) double history[P][lanes]; // ring slot k holds d[k] at i = P
    alignas(64) std::int32_t x1[lanes], x2[lanes], second[lanes];
    for (std::uint32_t c = 0; c < lanes; ++c) {
        const std::uint32_t channel =
            c < Blocks ? (c < blocks ? c : 0) : blocks + (c - Blocks < blocks ? c - Blocks : 0);
        std::int32_t x[P];
        std::memcpy(x, source[c], head * sizeof *x);
        undo_difference(x, head, batch.second_order[channel]);
        for (std::uint32_t k = 0; k < P; ++k) {
            const auto weight = static_cast<double>(batch.coefficients[channel][k] - 128);
            weights[k][c] = Short ? weight * lane_scaled_step : weight;
            history[k][c] = k < head ? static_cast<double>(source[c][k]) : 0.0;
        }
        x1[c] = head >= 1 ? x[head - 1] : 0;
        x2[c] = head >= 2 ? x[head - 2] : 0;
        second[c] = batch.second_order[channel] ? -1 : 0;
        if (c >= Blocks && c - Blocks < blocks) {
            std::int32_t side[P];
            std::memcpy(side, source[c - Blocks], head * sizeof *side);
            undo_difference(side, head, batch.second_order[c - Blocks]);
            join_channels(side, x, head, out[c - Blocks]);
        }
    }
    if (n <= P)
        return;

    State s;
    for (std::uint32_t g = 0; g < State::groups; ++g) {
        for (std::uint32_t k = 0; k < P; ++k) {
            s.w[g][k] = V::load_double(&weights[k][g * V::width]);
            s.d[g][k] = V::load_double(&history[k][g * V::width]);
        }
        s.x1[g] = V::load(&x1[g * V::width]);
        s.x2[g] = V::load(&x2[g * V::width]);
        s.second[g] = V::load(&second[g * V::width]);
    }

    const std::int32_t* rows[lanes];
    std::uint8_t* at[Blocks];
    std::uint32_t i = P;
    constexpr std::uint32_t steps = pass_steps<P>;
    for (; i + steps <= n; i += steps) {
        for (std::uint32_t c = 0; c < lanes; ++c)
            rows[c] = source[c] + i;
        for (std::uint32_t b = 0; b < Blocks; ++b)
            at[b] = out[b] + 4 * i;
        restore_pass<V, P, Blocks, Short>(s, rows, at);
    }

    // The last steps: a pass over copies padded with zeros.
    const std::uint32_t rest = n - i;
    if (rest == 0)
        return;
    alignas(16) std::int32_t padded[lanes][steps] = {};
    alignas(16) std::uint8_t tail[Blocks][4 * steps];
    for (std::uint32_t c = 0; c < lanes; ++c) {
        std::memcpy(padded[c], source[c] + i, rest * sizeof(std::int32_t));
        rows[c] = padded[c];
    }
    for (std::uint32_t b = 0; b < Blocks; ++b)
        at[b] = tail[b];
    restore_pass<V, P, Blocks, Short>(s, rows, at);
    for (std::uint32_t b = 0; b < blocks; ++b)
        std::memcpy(batch.out[b] + 4 * i, tail[b], 4 * rest);
}

#if defined(__AVX2__)
// Residuals from planes, 16 a step: the values of unzigzag_plane and
// unzigzag_planes (decode_kernels.h), for the AVX2 and AVX-512 kernels.
[[gnu::always_inline]] inline __m256i unzigzag_lanes(__m256i z) {
    const __m256i sign =
        _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(z, _mm256_set1_epi32(1)));
    return _mm256_xor_si256(_mm256_srli_epi32(z, 1), sign);
}

void unzigzag_plane_avx2(const std::uint8_t* plane, std::uint32_t n, std::int32_t* r) {
    std::uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + i));
        const __m256i first = unzigzag_lanes(_mm256_cvtepu8_epi32(z));
        const __m256i second = unzigzag_lanes(_mm256_cvtepu8_epi32(_mm_srli_si128(z, 8)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + i), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + i + 8), second);
    }
    unzigzag_plane(plane + i, n - i, r + i); // the last values, by the plain loop
}

void unzigzag_planes_avx2(const std::uint8_t* high, const std::uint8_t* low, std::uint32_t n,
                          std::int32_t* r) {
    std::uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + i));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + i));
        // 16-bit codes, low byte first.
        const __m256i first = unzigzag_lanes(_mm256_cvtepu16_epi32(_mm_unpacklo_epi8(l, h)));
        const __m256i second = unzigzag_lanes(_mm256_cvtepu16_epi32(_mm_unpackhi_epi8(l, h)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + i), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + i + 8), second);
    }
    unzigzag_planes(high + i, low + i, n - i, r + i);
}
#endif

// The kernel for either order, in the short form where the batch allows it.
template <class V, std::uint32_t Blocks> void restore_lanes_any_order(BlockBatch& batch) {
    if (batch.short_residuals) {
        if (batch.P == 2)
            restore_lanes<V, 2, Blocks, true>(batch);
        else
            restore_lanes<V, 8, Blocks, true>(batch);
    } else {
        if (batch.P == 2)
            restore_lanes<V, 2, Blocks, false>(batch);
        else
            restore_lanes<V, 8, Blocks, false>(batch);
    }
}

// The kernels of the lanes V: batches of 8 blocks, of which decode_blocks
// hands over runs of min_blocks or more; with the residual loops above
// where the build has AVX2.
template <class V> DecodeKernels lane_kernels(std::uint32_t min_blocks, const char* name) {
    DecodeKernels kernels{restore_lanes_any_order<V, 8>, 8, min_blocks, name};
#if defined(__AVX2__)
    kernels.unzigzag_plane = unzigzag_plane_avx2;
    kernels.unzigzag_planes = unzigzag_planes_avx2;
#endif
    return kernels;
}

} // namespace

} // namespace torva
