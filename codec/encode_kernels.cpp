// The encoder's plain loops (encode_kernels.h) and the plain variant of its
// passes, built from them. These are the readable definitions: the vector
// variants (x86/encode_passes_impl.h) are tested against them value for value.
#include "codec/encode_kernels.h"

#include <algorithm>

#include "codec/block_encode.h"
#include "common/byte_order.h"
#include "format/channel_stream.h"

namespace torva {

// Turns interleaved stereo samples into side and mid channels, forms differences of a channel, and
// codes what remains after prediction as zigzag values or byte planes. The first loops work on
// plain arrays; the passes after them take a DifferenceValues and are reached through one constant
// table. difference_values_plain fills narrow and chunk_bits, but the other passes form each
// difference again from v.x and so do not depend on it having run.
void split_channels(const std::uint8_t* pcm, std::uint32_t n, std::int32_t* side,
                    std::int32_t* mid) {
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto left = static_cast<std::int16_t>(read_le16(pcm + 4 * i));
        const auto right = static_cast<std::int16_t>(read_le16(pcm + 4 * i + 2));
        const std::int32_t s = side_of(left, right);
        side[i] = s;
        mid[i] = mid_of(right, s);
    }
}

// d must not share storage with x: each step reads x[i - 1], and x[i - 2] for second order, after
// d has been written at those positions.
void apply_difference(const std::int32_t* x, std::uint32_t n, bool second_order, std::int32_t* d) {
    const std::uint32_t order = second_order ? 2 : 1;
    for (std::uint32_t i = 0; i < n && i < order; ++i)
        d[i] = x[i];
    // Unsigned arithmetic wraps.
    const auto* u = reinterpret_cast<const std::uint32_t*>(x);
    auto* out = reinterpret_cast<std::uint32_t*>(d);
    if (second_order) {
        for (std::uint32_t i = 2; i < n; ++i)
            out[i] = u[i] - 2 * u[i - 1] + u[i - 2];
    } else {
        for (std::uint32_t i = 1; i < n; ++i)
            out[i] = u[i] - u[i - 1];
    }
}

void split_saturated_planes(const std::uint32_t* z, std::uint32_t n, std::uint8_t* high,
                            std::uint8_t* low) {
    for (std::uint32_t i = 0; i < n; ++i) {
        // The limit comes before the split: 300 gives 1 and 44, while 65536 without it would give
        // 0 and 0, the planes of code 0.
        const std::uint32_t code = std::min<std::uint32_t>(z[i], 65535);
        high[i] = static_cast<std::uint8_t>(code >> 8);
        low[i] = static_cast<std::uint8_t>(code);
    }
}

void count_bytes(const std::uint8_t* bytes, std::uint32_t m, std::uint32_t* counts) {
    // Four tables, so that runs of one value do not wait on their own
    // increments; summed at the end.
    std::uint32_t table[4][256] = {};
    std::uint32_t i = 0;
    for (; i + 4 <= m; i += 4) {
        ++table[0][bytes[i]];
        ++table[1][bytes[i + 1]];
        ++table[2][bytes[i + 2]];
        ++table[3][bytes[i + 3]];
    }
    for (; i < m; ++i)
        ++table[0][bytes[i]];
    for (std::uint32_t v = 0; v < 256; ++v)
        counts[v] = table[0][v] + table[1][v] + table[2][v] + table[3][v];
}

// ---- The plain variant ---------------------------------------------------

static void difference_values_plain(const DifferenceValues& v) {
    std::uint32_t chunk = 0;
    for (std::uint32_t begin = 0; begin < v.n; begin += difference_chunk_values, ++chunk) {
        const std::uint32_t end = std::min(begin + difference_chunk_values, v.n);
        std::uint32_t bits = 0;
        for (std::uint32_t i = begin; i < end; ++i) {
            const std::int32_t d = difference_at(v.x, i, v.second_order);
            // Taken before the clamp, so a chunk still shows that it is too loud: d = 40000 is
            // stored as 32767, but its full magnitude enters bits.
            bits |= magnitude_of(d);
            v.narrow[i] = static_cast<std::int16_t>(std::clamp(d, -32768, 32767));
        }
        v.chunk_bits[chunk] = bits;
    }
    // Here chunk equals the number of chunks: n = 600 fills entries 0 to 2 and clears entry 3, and
    // n = 0 clears entry 0.
    v.chunk_bits[chunk] = 0;
    std::fill(v.narrow + v.n, v.narrow + v.n + difference_padding_values, std::int16_t{0});
}

// The difference value at i, 0 from n on.
static std::int32_t difference_or_zero(const DifferenceValues& v, std::uint32_t i) {
    return i < v.n ? difference_at(v.x, i, v.second_order) : 0;
}

static void autocorrelate_plain(const DifferenceValues& v, std::uint32_t P, double* R) {
    for (std::uint32_t k = 0; k <= P; ++k) {
        double sum = 0.0;
        for (std::uint32_t j = 0; j + k < v.n; ++j)
            sum += static_cast<double>(
                wrap_mul(difference_or_zero(v, j), difference_or_zero(v, j + k)));
        R[k] = sum;
    }
}

// zigzag(residual_at(d, i, b, P)) of the difference values d of v.
static std::uint32_t code_at(const DifferenceValues& v, std::uint32_t i, const std::uint8_t* b,
                             std::uint32_t P) {
    std::int32_t d[max_order + 1];
    // Only the window that residual_at reads is formed, with position i last. For i = 10 and P = 8
    // it holds positions 2 to 10, so the current value is d[8]. For i < P it holds position i
    // alone, in d[0], and no prediction is made.
    const std::uint32_t first = i < P ? i : i - P;
    for (std::uint32_t j = first; j <= i; ++j)
        d[j - first] = difference_at(v.x, j, v.second_order);
    return zigzag(i < P ? d[0] : residual_at(d, P, b, P));
}

static std::uint32_t residual_planes_plain(const DifferenceValues& v, const std::uint8_t* b,
                                           std::uint32_t P, std::uint8_t* high, std::uint8_t* low) {
    std::uint32_t bits = 0;
    for (std::uint32_t i = 0; i < v.n; ++i) {
        const std::uint32_t z = code_at(v, i, b, P);
        // The OR takes the unlimited code, so the returned width goes past 16 bits even where both
        // planes are saturated.
        bits |= z;
        split_saturated_planes(&z, 1, high + i, low + i);
    }
    return bits;
}

static std::uint32_t residual_codes_plain(const DifferenceValues& v, const std::uint8_t* b,
                                          std::uint32_t P, std::uint32_t* z) {
    std::uint32_t bits = 0;
    for (std::uint32_t i = 0; i < v.n; ++i) {
        z[i] = code_at(v, i, b, P);
        bits |= z[i];
    }
    return bits;
}

// The entries follow the member order of EncodeKernels; the four coder members are not listed and
// keep their default initialisers.
static constexpr EncodeKernels plain_kernels = {
    "plain",
    split_channels,
    choose_second_order,
    difference_values_plain,
    autocorrelate_plain,
    residual_planes_plain,
    residual_codes_plain,
};

const EncodeKernels& plain_encode_kernels() { return plain_kernels; }

} // namespace torva
