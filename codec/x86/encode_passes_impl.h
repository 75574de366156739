// codec/x86/encode_passes_impl.h: the passes of EncodeKernels (encode_kernels.h)
// written once for every vector width.
//
// Included only by the variant sources (encode_kernels_sse2.cpp, _avx2.cpp,
// _avx512.cpp), each compiled for its processor family, after they define an
// Ops record of vector operations on `lanes` 32-bit lanes:
//   Int, lanes, Wide (a sum of 64-bit lanes), load, store, zero, set1, add, sub, bit_or, madd
//   (pairs of 16-bit products), low_halves / high_halves (the sign-extended 16-bit halves of each
//   lane), zigzag, magnitude, half_toward_zero, mul_wrapped (low 32 bits of the products),
//   or_lanes, lane_index, predictions, keep_lanes_below, store_narrow (two vectors), store_planes
//   and store_codes (an even and an odd vector, or one vector in order), wide_zero, add_wide,
//   sum_wide.
// Everything here has internal linkage, so the copies compiled for each
// family never meet at link time.
//
// The residual pass computes 2 * lanes outputs i ... i + 2 lanes - 1 at a
// time from the narrow (16-bit) difference values, split by parity: lane j
// of the "even" vector is output i + 2j, of the "odd" one i + 2j + 1. A
// 32-bit load at narrow + m holds the pairs (narrow[m + 2j], narrow[m + 2j +
// 1]), so one multiply-add of the pairs with (b[2q+1] - 128, b[2q] - 128)
// adds two terms of the prediction sum of every output of one parity. No
// lane ever moves across the vector until the codes are stored, where the
// two parities interleave back into order.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/encode_kernels.h"
#include "format/channel_stream.h"

namespace torva {

namespace {

template <class Ops>
void split_channels_pass(const std::uint8_t* pcm, std::uint32_t n, std::int32_t* side,
                         std::int32_t* mid) {
    using Int = typename Ops::Int;
    std::uint32_t i = 0;
    // Each 32-bit lane holds one pair: left in its low half, right in its high half.
    for (; i + Ops::lanes <= n; i += Ops::lanes) {
        const Int pairs = Ops::load(pcm + 4 * i);
        const Int right = Ops::high_halves(pairs);
        const Int s = Ops::sub(Ops::low_halves(pairs), right);
        Ops::store(side + i, s);
        Ops::store(mid + i, Ops::add(right, Ops::half_toward_zero(s)));
    }
    split_channels(pcm + 4 * i, n - i, side + i, mid + i);
}

// choose_second_order four samples at a time: lanes 0, 1, 2 of the loads at
// x + 8s hold x[i-2], x[i-1], x[i] of the sample i = 8s + 2; a transpose
// gathers them across four samples. The sums are kept in 64-bit lanes, as
// the magnitudes of any 32-bit differences reach 2^31.
inline bool choose_second_order_pass(const std::int32_t* x, std::uint32_t n) {
    if (n < 3)
        return true;
    const std::uint32_t samples = (n - 3) / 8 + 1;
    const __m128i zero = _mm_setzero_si128();
    __m128i first = zero;
    __m128i second = zero;
    std::uint32_t s = 0;
    // The last load of a step reads x[8 (s + 3) + 3], which must exist.
    for (; s + 4 <= samples && 8 * (s + 3) + 4 <= n; s += 4) {
        const std::int32_t* p = x + 8 * s;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24));
        const __m128i ab_low = _mm_unpacklo_epi32(a, b);
        const __m128i cd_low = _mm_unpacklo_epi32(c, d);
        const __m128i x0 = _mm_unpacklo_epi64(ab_low, cd_low);
        const __m128i x1 = _mm_unpackhi_epi64(ab_low, cd_low);
        const __m128i x2 = _mm_unpacklo_epi64(_mm_unpackhi_epi32(a, b), _mm_unpackhi_epi32(c, d));
        const __m128i d1 = _mm_sub_epi32(x2, x1);
        const __m128i d2 = _mm_add_epi32(_mm_sub_epi32(d1, x1), x0);
        const __m128i s1 = _mm_srai_epi32(d1, 31);
        const __m128i s2 = _mm_srai_epi32(d2, 31);
        const __m128i m1 = _mm_sub_epi32(_mm_xor_si128(d1, s1), s1);
        const __m128i m2 = _mm_sub_epi32(_mm_xor_si128(d2, s2), s2);
        first = _mm_add_epi64(first, _mm_unpacklo_epi32(m1, zero));
        first = _mm_add_epi64(first, _mm_unpackhi_epi32(m1, zero));
        second = _mm_add_epi64(second, _mm_unpacklo_epi32(m2, zero));
        second = _mm_add_epi64(second, _mm_unpackhi_epi32(m2, zero));
    }
    alignas(16) std::uint64_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), first);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 2), second);
    std::uint64_t sum_first = lanes[0] + lanes[1];
    std::uint64_t sum_second = lanes[2] + lanes[3];
    for (std::uint32_t i = 8 * s + 2; i < n; i += 8) {
        const std::int32_t d1 = wrap_sub(x[i], x[i - 1]);
        const std::int32_t d2 = wrap_add(wrap_sub(d1, x[i - 1]), x[i - 2]);
        const auto u1 = static_cast<std::uint32_t>(d1);
        const auto u2 = static_cast<std::uint32_t>(d2);
        sum_first += d1 < 0 ? 0u - u1 : u1;
        sum_second += d2 < 0 ? 0u - u2 : u2;
    }
    return sum_first >= sum_second;
}

// One narrow difference value; returns its magnitude. For the heads and
// tails of difference_pass.
inline std::uint32_t put_difference(const DifferenceValues& v, std::uint32_t i) {
    const std::int32_t d = difference_at(v.x, i, v.second_order);
    v.narrow[i] = static_cast<std::int16_t>(std::clamp(d, -32768, 32767));
    return magnitude_of(d);
}

template <class Ops, bool second_order> void difference_pass(const DifferenceValues& v) {
    using Int = typename Ops::Int;
    // Two vectors a step. The first step starts where x[i-2] exists and no
    // step straddles a chunk boundary.
    constexpr std::uint32_t step = 2 * Ops::lanes;
    constexpr std::uint32_t head = std::max(16u, step);
    static_assert(head % step == 0 && difference_chunk_values % step == 0);
    const std::int32_t* const x = v.x;
    std::int16_t* const narrow = v.narrow;
    const std::uint32_t n = v.n;
    std::uint32_t chunk = 0;
    for (std::uint32_t begin = 0; begin < n; begin += difference_chunk_values, ++chunk) {
        const std::uint32_t end = std::min(begin + difference_chunk_values, n);
        std::uint32_t bits = 0;
        std::uint32_t i = begin;
        for (; i < std::min(head, end); ++i)
            bits |= put_difference(v, i);
        Int magnitudes = Ops::zero();
        for (; i + step <= end; i += step) {
            const Int previous0 = Ops::load(x + i - 1);
            const Int previous1 = Ops::load(x + i + Ops::lanes - 1);
            Int d0 = Ops::sub(Ops::load(x + i), previous0);
            Int d1 = Ops::sub(Ops::load(x + i + Ops::lanes), previous1);
            if constexpr (second_order) {
                d0 = Ops::add(Ops::sub(d0, previous0), Ops::load(x + i - 2));
                d1 = Ops::add(Ops::sub(d1, previous1), Ops::load(x + i + Ops::lanes - 2));
            }
            Ops::store_narrow(narrow + i, d0, d1);
            magnitudes =
                Ops::bit_or(magnitudes, Ops::bit_or(Ops::magnitude(d0), Ops::magnitude(d1)));
        }
        for (; i < end; ++i)
            bits |= put_difference(v, i);
        v.chunk_bits[chunk] = bits | Ops::or_lanes(magnitudes);
    }
    v.chunk_bits[chunk] = 0;
    std::fill(narrow + n, narrow + n + difference_padding_values, std::int16_t{0});
}

template <class Ops> void difference_values_pass(const DifferenceValues& v) {
    if (v.second_order)
        difference_pass<Ops, true>(v);
    else
        difference_pass<Ops, false>(v);
}

// The full difference values of a stretch, for the rare chunks whose
// magnitudes do not fit the narrow form: `window_values` at most, formed
// again from x on the stack.
constexpr std::uint32_t window_values = difference_chunk_values + 2 * max_order + 32;

// Writes the difference values first ... first + count - 1 of v to out,
// zeros from v.n on.
template <class Ops>
void fill_window(const DifferenceValues& v, std::uint32_t first, std::uint32_t count,
                 std::int32_t* out) {
    using Int = typename Ops::Int;
    const std::uint32_t end = first + count;
    const std::uint32_t filled = std::min(end, v.n);
    std::uint32_t i = first;
    for (; i < filled && i < 2; ++i)
        out[i - first] = difference_at(v.x, i, v.second_order);
    for (; i + Ops::lanes <= filled; i += Ops::lanes) {
        const Int previous = Ops::load(v.x + i - 1);
        Int d = Ops::sub(Ops::load(v.x + i), previous);
        if (v.second_order)
            d = Ops::add(Ops::sub(d, previous), Ops::load(v.x + i - 2));
        Ops::store(out + i - first, d);
    }
    for (; i < filled; ++i)
        out[i - first] = difference_at(v.x, i, v.second_order);
    for (; i < end; ++i)
        out[i - first] = 0;
}

// Autocorrelation, chunk by chunk; the products of a chunk's values reach
// the first P values of the next, so both bounds decide its arithmetic.
// Below 32768, 16-bit multiply-adds, each lane of which is at most 2 bound^2,
// are summed in 32-bit lanes for as long as the sum of those maxima stays
// below 2^31, then widened into 64-bit sums: for typical music that is once
// every several chunks. Otherwise the chunk's full values are formed again
// and their 32-bit wrapped products go straight into the 64-bit sums. The
// sums are integers below 2^45 in every order, so R is exact.
template <class Ops, std::uint32_t P>
void autocorrelate_lags(const DifferenceValues& v, double* R) {
    using Int = typename Ops::Int;
    using Wide = typename Ops::Wide;
    constexpr std::uint32_t narrow_step = 2 * Ops::lanes;
    static_assert(difference_padding_values >= narrow_step + P);
    static_assert(window_values >= difference_chunk_values + Ops::lanes + P);
    constexpr std::uint64_t lane_limit = 0x7fffffff;
    Wide sums[P + 1];
    Int acc[P + 1];
    for (std::uint32_t k = 0; k <= P; ++k) {
        sums[k] = Ops::wide_zero();
        acc[k] = Ops::zero();
    }
    std::uint64_t used = 0; // largest magnitude acc can hold now
    const std::int16_t* const e = v.narrow;
    std::uint32_t chunk = 0;
    for (std::uint32_t begin = 0; begin < v.n; begin += difference_chunk_values, ++chunk) {
        // Past n both forms hold zeros, which add nothing.
        const std::uint32_t end = std::min(begin + difference_chunk_values, v.n);
        const std::uint32_t bound = v.chunk_bits[chunk] | v.chunk_bits[chunk + 1];
        if (bound < 32768) {
            const std::uint64_t step_most = 2 * std::uint64_t{bound} * bound;
            for (std::uint32_t j = begin; j < end;) {
                if (used + step_most > lane_limit) {
                    for (std::uint32_t k = 0; k <= P; ++k) {
                        Ops::add_wide(sums[k], acc[k]);
                        acc[k] = Ops::zero();
                    }
                    used = 0;
                }
                // As many steps as the sums hold, without a check between them.
                const std::uint64_t room =
                    step_most == 0 ? difference_chunk_values : (lane_limit - used) / step_most;
                const std::uint32_t steps = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(room, (end - j + narrow_step - 1) / narrow_step));
                for (const std::uint32_t stop = j + steps * narrow_step; j < stop;
                     j += narrow_step) {
                    const Int a = Ops::load(e + j);
                    for (std::uint32_t k = 0; k <= P; ++k)
                        acc[k] = Ops::add(acc[k], Ops::madd(a, Ops::load(e + j + k)));
                }
                used += steps * step_most;
            }
        } else {
            alignas(64) std::int32_t d[window_values];
            const std::uint32_t count = (end - begin + Ops::lanes - 1) / Ops::lanes * Ops::lanes;
            fill_window<Ops>(v, begin, count + P, d);
            for (std::uint32_t j = 0; j < count; j += Ops::lanes) {
                const Int a = Ops::load(d + j);
                for (std::uint32_t k = 0; k <= P; ++k)
                    Ops::add_wide(sums[k], Ops::mul_wrapped(a, Ops::load(d + j + k)));
            }
        }
    }
    for (std::uint32_t k = 0; k <= P; ++k) {
        Ops::add_wide(sums[k], acc[k]);
        R[k] = static_cast<double>(Ops::sum_wide(sums[k]));
    }
}

template <class Ops>
void autocorrelate_pass(const DifferenceValues& v, std::uint32_t P, double* R) {
    if (P == 8)
        autocorrelate_lags<Ops, 8>(v, R);
    else
        autocorrelate_lags<Ops, 2>(v, R);
}

// Where the residual pass puts its codes: the two planes of the saturated
// codes, or the codes themselves. A group is 2 lanes outputs as an even and
// an odd vector, a row `lanes` outputs in order; partial ones go through a
// buffer so that nothing is written past the last output.
struct PlaneOutput {
    std::uint8_t* high;
    std::uint8_t* low;

    void put(std::uint32_t i, std::uint32_t z) const {
        const std::uint32_t code = std::min<std::uint32_t>(z, 65535);
        high[i] = static_cast<std::uint8_t>(code >> 8);
        low[i] = static_cast<std::uint8_t>(code);
    }
    template <class Ops, class Int> void put_group(std::uint32_t i, Int even, Int odd) const {
        Ops::store_planes(even, odd, high + i, low + i);
    }
    template <class Ops, class Int> void put_row(std::uint32_t i, Int z) const {
        Ops::store_planes(z, high + i, low + i);
    }
    template <class Ops, class Int>
    void put_partial_group(std::uint32_t i, std::uint32_t count, Int even, Int odd) const {
        std::uint8_t h[2 * Ops::lanes];
        std::uint8_t l[2 * Ops::lanes];
        Ops::store_planes(even, odd, h, l);
        std::memcpy(high + i, h, count);
        std::memcpy(low + i, l, count);
    }
    template <class Ops, class Int>
    void put_partial_row(std::uint32_t i, std::uint32_t count, Int z) const {
        std::uint8_t h[Ops::lanes];
        std::uint8_t l[Ops::lanes];
        Ops::store_planes(z, h, l);
        std::memcpy(high + i, h, count);
        std::memcpy(low + i, l, count);
    }
};

struct CodeOutput {
    std::uint32_t* z;

    void put(std::uint32_t i, std::uint32_t code) const { z[i] = code; }
    template <class Ops, class Int> void put_group(std::uint32_t i, Int even, Int odd) const {
        Ops::store_codes(even, odd, z + i);
    }
    template <class Ops, class Int> void put_row(std::uint32_t i, Int codes) const {
        Ops::store(z + i, codes);
    }
    template <class Ops, class Int>
    void put_partial_group(std::uint32_t i, std::uint32_t count, Int even, Int odd) const {
        std::uint32_t codes[2 * Ops::lanes];
        Ops::store_codes(even, odd, codes);
        std::memcpy(z + i, codes, count * sizeof(std::uint32_t));
    }
    template <class Ops, class Int>
    void put_partial_row(std::uint32_t i, std::uint32_t count, Int codes) const {
        std::uint32_t buffer[Ops::lanes];
        Ops::store(buffer, codes);
        std::memcpy(z + i, buffer, count * sizeof(std::uint32_t));
    }
};

// Codes of the outputs i ... i + 2 lanes - 1 from narrow values below 32768
// in magnitude (see the top of this file). w[q] pairs the weights
// (b[2q+1] - 128, b[2q] - 128), low half first.
template <class Ops, std::uint32_t P, bool may_clamp>
inline void residual_group(const std::int16_t* e, std::uint32_t i, const typename Ops::Int* w,
                           typename Ops::Int& even, typename Ops::Int& odd) {
    using Int = typename Ops::Int;
    Int sum_even = Ops::madd(Ops::load(e + i - 2), w[0]);
    Int sum_odd = Ops::madd(Ops::load(e + i - 1), w[0]);
    for (std::uint32_t q = 1; q < P / 2; ++q) {
        sum_even = Ops::add(sum_even, Ops::madd(Ops::load(e + i - 2 - 2 * q), w[q]));
        sum_odd = Ops::add(sum_odd, Ops::madd(Ops::load(e + i - 1 - 2 * q), w[q]));
    }
    const Int values = Ops::load(e + i);
    even = Ops::zigzag(
        Ops::sub(Ops::low_halves(values), Ops::template predictions<may_clamp>(sum_even)));
    odd = Ops::zigzag(
        Ops::sub(Ops::high_halves(values), Ops::template predictions<may_clamp>(sum_odd)));
}

// Runs the 16-bit groups of outputs i ... end - 1 (see residual_pass).
template <class Ops, std::uint32_t P, bool may_clamp, class Output>
inline typename Ops::Int residual_groups(const std::int16_t* e, std::uint32_t i, std::uint32_t end,
                                         const typename Ops::Int* w, typename Ops::Int codes,
                                         const Output& out) {
    using Int = typename Ops::Int;
    constexpr std::uint32_t group = 2 * Ops::lanes;
    Int even, odd;
    for (; i + group <= end; i += group) {
        residual_group<Ops, P, may_clamp>(e, i, w, even, odd);
        codes = Ops::bit_or(codes, Ops::bit_or(even, odd));
        out.template put_group<Ops>(i, even, odd);
    }
    if (i < end) {
        const Int even_index = Ops::add(Ops::lane_index(), Ops::lane_index());
        const Int odd_index = Ops::add(even_index, Ops::set1(1));
        const auto left = static_cast<std::int32_t>(end - i);
        residual_group<Ops, P, may_clamp>(e, i, w, even, odd);
        even = Ops::keep_lanes_below(even, even_index, left);
        odd = Ops::keep_lanes_below(odd, odd_index, left);
        codes = Ops::bit_or(codes, Ops::bit_or(even, odd));
        out.template put_partial_group<Ops>(i, end - i, even, odd);
    }
    return codes;
}

// Codes of the outputs i ... i + lanes - 1 in order from wide values below
// 2^18 in magnitude: every product and the sum S (below 2^28) fit 32 bits.
// c[k] holds b[k] - 128 in every lane.
template <class Ops, std::uint32_t P>
inline typename Ops::Int residual_row(const std::int32_t* d, std::uint32_t i,
                                      const typename Ops::Int* c) {
    using Int = typename Ops::Int;
    Int sum = Ops::mul_wrapped(Ops::load(d + i - 1), c[0]);
    for (std::uint32_t k = 1; k < P; ++k)
        sum = Ops::add(sum, Ops::mul_wrapped(Ops::load(d + i - 1 - k), c[k]));
    return Ops::zigzag(Ops::sub(Ops::load(d + i), Ops::template predictions<true>(sum)));
}

// Magnitudes below this take residual_row; all difference values of 16-bit
// input do (they stay within 262140).
constexpr std::uint32_t row_bits_limit = 1u << 18;

// The residual pass. Outputs below P are the values themselves; the rest go
// in segments of one chunk's length, each taking the arithmetic the values
// it reads (its chunk and the P values before) allow: 16-bit groups below
// 32768, else the full values formed again, in 32-bit rows below 2^18, else
// one at a time. Only the last segment can end in a partial group or row:
// its lanes past n are cleared before they join the OR, and only its first
// outputs are stored.
template <class Ops, std::uint32_t P, class Output>
std::uint32_t residual_pass(const DifferenceValues& v, const std::uint8_t* b, const Output& out) {
    using Int = typename Ops::Int;
    constexpr std::uint32_t group = 2 * Ops::lanes;
    static_assert(difference_chunk_values % group == 0 && difference_padding_values >= group);
    static_assert(window_values >= P + difference_chunk_values);
    const std::uint32_t n = v.n;
    const std::int16_t* const e = v.narrow;
    const std::uint32_t* const chunk_bits = v.chunk_bits;
    std::uint32_t bits = 0;
    for (std::uint32_t i = 0; i < n && i < P; ++i) {
        const std::uint32_t z = zigzag(difference_at(v.x, i, v.second_order));
        bits |= z;
        out.put(i, z);
    }
    Int w[P / 2];
    Int c[P];
    for (std::uint32_t q = 0; q < P / 2; ++q) {
        const auto high = static_cast<std::uint16_t>(b[2 * q] - 128);
        const auto low = static_cast<std::uint16_t>(b[2 * q + 1] - 128);
        w[q] = Ops::set1(static_cast<std::int32_t>(static_cast<std::uint32_t>(high) << 16 | low));
    }
    for (std::uint32_t k = 0; k < P; ++k)
        c[k] = Ops::set1(b[k] - 128);
    std::uint32_t weight_sum = 0;
    for (std::uint32_t k = 0; k < P; ++k)
        weight_sum += static_cast<std::uint32_t>(std::abs(b[k] - 128));
    const Int row_index = Ops::lane_index();
    Int codes = Ops::zero();
    std::uint32_t chunk = 0;
    for (std::uint32_t begin = P; begin < n; begin += difference_chunk_values, ++chunk) {
        const std::uint32_t end = std::min(begin + difference_chunk_values, n);
        const std::uint32_t bound = chunk_bits[chunk] | chunk_bits[chunk + 1];
        std::uint32_t i = begin;
        if (bound < 32768) {
            // Where every |S| <= weight_sum * bound stays inside the limits,
            // no prediction can reach the clamp.
            constexpr std::uint64_t unclamped =
                std::min(-lowest_unclamped_sum, highest_unclamped_sum);
            if (std::uint64_t{weight_sum} * bound <= unclamped)
                codes = residual_groups<Ops, P, false>(e, i, end, w, codes, out);
            else
                codes = residual_groups<Ops, P, true>(e, i, end, w, codes, out);
            continue;
        }
        // d[j] is the difference value begin - P + j.
        alignas(64) std::int32_t d[window_values];
        const std::uint32_t rows = (end - begin + Ops::lanes - 1) / Ops::lanes * Ops::lanes;
        fill_window<Ops>(v, begin - P, P + rows, d);
        if (bound < row_bits_limit) {
            for (; i + Ops::lanes <= end; i += Ops::lanes) {
                const Int z = residual_row<Ops, P>(d, i - begin + P, c);
                codes = Ops::bit_or(codes, z);
                out.template put_row<Ops>(i, z);
            }
            if (i < end) {
                const auto left = static_cast<std::int32_t>(end - i);
                const Int z = Ops::keep_lanes_below(residual_row<Ops, P>(d, i - begin + P, c),
                                                    row_index, left);
                codes = Ops::bit_or(codes, z);
                out.template put_partial_row<Ops>(i, end - i, z);
            }
        } else {
            for (; i < end; ++i) {
                const std::uint32_t z = zigzag(residual_at(d, i - begin + P, b, P));
                bits |= z;
                out.put(i, z);
            }
        }
    }
    return bits | Ops::or_lanes(codes);
}

template <class Ops>
std::uint32_t residual_planes_pass(const DifferenceValues& v, const std::uint8_t* b,
                                   std::uint32_t P, std::uint8_t* high, std::uint8_t* low) {
    const PlaneOutput out{high, low};
    return P == 8 ? residual_pass<Ops, 8>(v, b, out) : residual_pass<Ops, 2>(v, b, out);
}

template <class Ops>
std::uint32_t residual_codes_pass(const DifferenceValues& v, const std::uint8_t* b, std::uint32_t P,
                                  std::uint32_t* z) {
    const CodeOutput out{z};
    return P == 8 ? residual_pass<Ops, 8>(v, b, out) : residual_pass<Ops, 2>(v, b, out);
}

// The variant's record of passes.
template <class Ops>
constexpr EncodeKernels
make_encode_kernels(const char* name, KitCoder fse_compress = FSE_compress,
                    KitCoder huf_compress = HUF_compress,
                    KitHeadCoder fse_compress_with_head = fse_compress_with_head_counts,
                    KitHeadCoder huf_compress_with_head = huf_compress_with_head_counts) {
    return {name,
            split_channels_pass<Ops>,
            choose_second_order_pass,
            difference_values_pass<Ops>,
            autocorrelate_pass<Ops>,
            residual_planes_pass<Ops>,
            residual_codes_pass<Ops>,
            fse_compress,
            huf_compress,
            fse_compress_with_head,
            huf_compress_with_head};
}

} // namespace

} // namespace torva
