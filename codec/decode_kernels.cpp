// The decoder's array loops (decode_kernels.h). The inverse predictor is a serial
// recurrence and dominates decoding; it runs in exact integer arithmetic
// with the recent values in registers. The other loops have SSE2 paths
// beside their plain definitions.
#include <array>
#include <cstddef>

#include "codec/decode_kernels.h"
#include "codec/transforms.h"
#include "common/byte_order.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torva {

void join_channels(const std::int32_t* side, const std::int32_t* mid, std::uint32_t n,
                   std::uint8_t* out) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    // Four pairs per step; a pair is one 32-bit lane, left in the low half.
    const __m128i low_half = _mm_set1_epi32(0xffff);
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side + i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mid + i));
        const __m128i half = _mm_srai_epi32(_mm_add_epi32(s, _mm_srli_epi32(s, 31)), 1);
        const __m128i right = _mm_sub_epi32(m, half);
        const __m128i left = _mm_add_epi32(right, s);
        const __m128i pairs =
            _mm_or_si128(_mm_and_si128(left, low_half), _mm_slli_epi32(right, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), pairs);
    }
#endif
    for (; i < n; ++i) {
        const std::int32_t right = right_of(mid[i], side[i]);
        const std::int32_t left = left_of(right, side[i]);
        write_le16(out + 4 * i, static_cast<std::uint16_t>(left));
        write_le16(out + 4 * i + 2, static_cast<std::uint16_t>(right));
    }
}

void undo_difference(std::int32_t* v, std::uint32_t n, bool second_order) {
    auto* u = reinterpret_cast<std::uint32_t*>(v);
    if (second_order) {
        for (std::uint32_t i = 2; i < n; ++i)
            u[i] = 2 * u[i - 1] - u[i - 2] + u[i];
    } else {
        for (std::uint32_t i = 1; i < n; ++i)
            u[i] = u[i - 1] + u[i];
    }
}

// Coefficient bytes scaled for the exact prediction: -100001 (b - 128).
// Read from a table so that the compiler keeps each product whole instead
// of factoring 100001 out of the sum, which would put a second multiply on
// the critical path (g++ 12 did that with the products computed in place;
// decode_bench.cpp has the measurement).
static constexpr std::array<std::int64_t, 256> scaled_weights = [] {
    std::array<std::int64_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = std::int64_t{b - 128} * -100001;
    return table;
}();

// One channel's state in the inverse predictor and difference stage: the
// scaled weights, the last P difference values (d[k] is k + 1 places back)
// and the last two channel values.
template <std::uint32_t P, std::uint32_t Difference> struct ChannelRestore {
    std::int32_t* v;
    std::int64_t w[P];
    std::int64_t d[P] = {};
    std::uint32_t x1 = 0, x2 = 0;

    ChannelRestore(std::int32_t* values, const std::uint8_t* b) : v(values) {
        for (std::uint32_t k = 0; k < P; ++k)
            w[k] = scaled_weights[b[k]];
    }
    // Position i gets the difference value `value` (residual plus prediction).
    void store(std::uint32_t i, std::uint32_t value) {
        for (std::uint32_t k = P - 1; k >= 1; --k)
            d[k] = d[k - 1];
        d[0] = static_cast<std::int32_t>(value);
        if (Difference == 1 && i >= 1)
            value += x1;
        if (Difference == 2 && i >= 2)
            value += 2 * x1 - x2;
        x2 = x1;
        x1 = value;
        v[i] = static_cast<std::int32_t>(value);
    }
    std::int32_t prediction() const {
        std::int64_t rest = 0;
        for (std::uint32_t k = P - 1; k >= 1; --k)
            rest += w[k] * d[k];
        return predict_from_scaled_sum(rest + w[0] * d[0]);
    }
    void step(std::uint32_t i) {
        store(i, static_cast<std::uint32_t>(v[i]) + static_cast<std::uint32_t>(prediction()));
    }
};

// Both channels of a block in one loop: two independent chains, so the
// processor overlaps their latencies.
template <std::uint32_t P, std::uint32_t DifferenceA, std::uint32_t DifferenceB>
static void restore_two(std::int32_t* a, const std::uint8_t* ba, std::int32_t* b,
                        const std::uint8_t* bb, std::uint32_t n) {
    ChannelRestore<P, DifferenceA> ca(a, ba);
    ChannelRestore<P, DifferenceB> cb(b, bb);
    std::uint32_t i = 0;
    for (; i < n && i < P; ++i) {
        ca.store(i, static_cast<std::uint32_t>(a[i]));
        cb.store(i, static_cast<std::uint32_t>(b[i]));
    }
    for (; i < n; ++i) {
        ca.step(i);
        cb.step(i);
    }
}

void unzigzag_plane(const std::uint8_t* plane, std::uint32_t n, std::int32_t* r) {
    for (std::uint32_t i = 0; i < n; ++i)
        r[i] = unzigzag(plane[i]);
}

void unzigzag_planes(const std::uint8_t* high, const std::uint8_t* low, std::uint32_t n,
                     std::int32_t* r) {
    for (std::uint32_t i = 0; i < n; ++i)
        r[i] = unzigzag(static_cast<std::uint32_t>(high[i]) << 8 | low[i]);
}

template <std::uint32_t P>
static void restore_two_orders(std::int32_t* a, const std::uint8_t* ba, bool second_a,
                               std::int32_t* b, const std::uint8_t* bb, bool second_b,
                               std::uint32_t n) {
    if (second_a && second_b)
        restore_two<P, 2, 2>(a, ba, b, bb, n);
    else if (second_a)
        restore_two<P, 2, 1>(a, ba, b, bb, n);
    else if (second_b)
        restore_two<P, 1, 2>(a, ba, b, bb, n);
    else
        restore_two<P, 1, 1>(a, ba, b, bb, n);
}

void restore_channels(std::int32_t* a, const std::uint8_t* ba, bool second_a, std::int32_t* b,
                      const std::uint8_t* bb, bool second_b, std::uint32_t n, std::uint32_t P) {
    if (P == 2)
        restore_two_orders<2>(a, ba, second_a, b, bb, second_b, n);
    else
        restore_two_orders<8>(a, ba, second_a, b, bb, second_b, n);
}

// One block at a time: the two-channel loop, then the channel transform.
static void restore_blocks_plainly(BlockBatch& batch) {
    for (std::uint32_t b = 0; b < batch.blocks; ++b) {
        std::int32_t* side = batch.channels[b];
        std::int32_t* mid = batch.channels[batch.blocks + b];
        restore_channels(side, batch.coefficients[b], batch.second_order[b], mid,
                         batch.coefficients[batch.blocks + b], batch.second_order[batch.blocks + b],
                         batch.n, batch.P);
        join_channels(side, mid, batch.n, batch.out[b]);
    }
}

DecodeKernels plain_decode_kernels() { return {restore_blocks_plainly, 1, 1, "plain"}; }

} // namespace torva
