// codec/encode_kernels.h: the array loops of the block encoder.
//
// Two layers:
//   - the plain loops (split_channels ... count_bytes below), one value at a
//     time over the arithmetic of transforms.h: the readable definition that
//     every faster form must match (with the loops no coder runs, such as
//     autocorrelate and compute_residuals, in reference/reference_forms.h);
//   - the passes encode_channel runs (EncodeKernels), in one variant per
//     processor family: plain, SSE2 (every x86-64), AVX2 and AVX-512. The
//     caller picks one (portable_encode_kernels, fastest_encode_kernels) and
//     hands it to encode_block; nothing is chosen behind its back and no
//     variant keeps state. Every variant gives exactly the plain results.
//
// Arrays may not overlap unless a function says so; n is at most
// max_block_pairs.
#pragma once

#include <cstdint>

#include "codec/section.h"
#include "codec/transforms.h"
#include "common/cpu_features.h"
#include "format/cut_rule.h"
#include "kit/fse.h"
#include "kit/huf.h"

namespace torva {

// ---- Plain loops -------------------------------------------------------

// Channel transform of n interleaved 16-bit little-endian left/right pairs
// (4n bytes) into side and mid.
void split_channels(const std::uint8_t* pcm, std::uint32_t n, std::int32_t* side,
                    std::int32_t* mid);

// Difference stage. First order: d[0] = x[0], d[i] = x[i] - x[i-1].
// Second order: d[0] = x[0], d[1] = x[1], d[i] = x[i] - 2 x[i-1] + x[i-2].
void apply_difference(const std::int32_t* x, std::uint32_t n, bool second_order, std::int32_t* d);

// The prediction in the form the encoder evaluates it: t = S * -0.0200002,
// S the sum of (b[k] - 128) d[i-k-1] in doubles. S is exact (each product
// below 2^39, the sum below 2^42 for any 32-bit d), and one rounded product
// with 0.0200002 stays within 1e-11 of the exact t below the clamp, far
// inside its distance of 2e-7 from any integer: the truncation is exact.
constexpr double negative_scaled_step = -0.0200002;

// Limits of S beyond which the prediction is clamped anyway: S >= 1638384
// gives t <= -32768.0077 and S <= -1638334 gives t >= 32767.0077. Limiting S
// to them first leaves every clamped, truncated prediction as it was, and
// the product with negative_scaled_step can then be truncated unclamped.
constexpr std::int32_t lowest_unclamped_sum = -1638334;
constexpr std::int32_t highest_unclamped_sum = 1638384;

// The residual at position i of the difference values d with the
// coefficient bytes b[0] ... b[P-1]: d[i] for i < P, else d[i] minus the
// prediction from d[i-1] ... d[i-P].
inline std::int32_t residual_at(const std::int32_t* d, std::uint32_t i, const std::uint8_t* b,
                                std::uint32_t P) {
    if (i < P)
        return d[i];
    double s = 0.0;
    for (std::uint32_t k = 0; k < P; ++k)
        s += static_cast<double>(b[k] - 128) * static_cast<double>(d[i - k - 1]);
    return wrap_sub(d[i], clamp_prediction(s * negative_scaled_step));
}

// The planes of any codes, each first limited to 65535: codes of 65535 and
// more give 255 in both planes. For codes below 256 the low plane is the one
// plane of narrow_plane, for codes below 65536 both are those of
// split_planes (reference/reference_forms.h), and above that they are the planes of a stream with
// an escape list (the list itself comes from the codes).
void split_saturated_planes(const std::uint32_t* z, std::uint32_t n, std::uint8_t* high,
                            std::uint8_t* low);

// Occurrences of each byte value among the first m bytes: counts[0 ... 255]
// are set, not added to.
void count_bytes(const std::uint8_t* bytes, std::uint32_t m, std::uint32_t* counts);

// ---- The passes of encode_channel --------------------------------------

// The difference value at i of the channel values x: apply_difference one
// value at a time.
inline std::int32_t difference_at(const std::int32_t* x, std::uint32_t i, bool second_order) {
    if (i == 0 || (second_order && i == 1))
        return x[i];
    const std::int32_t d = wrap_sub(x[i], x[i - 1]);
    return second_order ? wrap_add(wrap_sub(d, x[i - 1]), x[i - 2]) : d;
}

// The difference values are cut into chunks of this many values; for each
// the passes know an upper bound of the magnitudes and pick their arithmetic
// by it.
constexpr std::uint32_t difference_chunk_values = 256;
// Chunks of the largest block, plus one entry (always 0) past the last chunk.
constexpr std::uint32_t max_difference_chunks =
    (max_block_pairs + difference_chunk_values - 1) / difference_chunk_values + 1;
// Zeros after the last narrow value, for vector loads that run past it.
constexpr std::uint32_t difference_padding_values = 64;

// The difference values d of the channel values x[0 ... n-1] with the given
// order, in the form the passes read. The caller sets x, second_order and n
// and provides the storage (work_area.h); difference_values fills it:
//   narrow[0 ... n-1]      d limited to -32768 ... 32767, then padding zeros
//   chunk_bits[c]          OR of the magnitudes |d[j]| (as uint32) of chunk
//                          c, so every magnitude in it is below the next
//                          power of two; the entry past the last chunk 0
// Where chunk_bits says a chunk's magnitudes are below 32768 its narrow
// values are exact, and the passes read nothing else; the rare louder
// chunks are formed again from x where they are needed. The values of both
// orders can share one x.
struct DifferenceValues {
    const std::int32_t* x;
    bool second_order;
    std::int16_t* narrow;      // max_block_pairs + difference_padding_values
    std::uint32_t* chunk_bits; // max_difference_chunks
    std::uint32_t n;
};

// One variant of the passes. All take P = 2 or 8.
//
// The passes hold no state between calls, so a search over candidate
// choices of a channel can reuse them: difference_values once per order
// (both orders on the same x), then for each candidate set of coefficient
// bytes residual_planes (or residual_codes) for the planes and the width,
// and count_plane (search/best_search.h) of each plane for its order-0 entropy.
// Nothing else needs to be formed again per candidate.
struct EncodeKernels {
    // Shown in test and benchmark names: "plain", "sse2", "avx2", "avx512".
    const char* name;
    // As the plain split_channels.
    void (*split_channels)(const std::uint8_t* pcm, std::uint32_t n, std::int32_t* side,
                           std::int32_t* mid);
    // True when the second-order difference stage suits x better: compares
    // the sums of absolute first and second differences at positions 2, 10,
    // 18, ... (ties and n < 3 choose second order). The same decision as
    // choose_second_order (block_encode.h) for any x.
    bool (*choose_second_order)(const std::int32_t* x, std::uint32_t n);
    // Fills v.narrow and v.chunk_bits from v.x.
    void (*difference_values)(const DifferenceValues& v);
    // autocorrelate (reference/reference_forms.h) of the difference values
    // of v.
    void (*autocorrelate)(const DifferenceValues& v, std::uint32_t P, double* R);
    // The residual pass. With z the zigzag codes of the residuals (as
    // compute_residuals) of the difference values of v with the coefficient
    // bytes b, writes split_saturated_planes(z) to high and low (v.n bytes
    // each) and returns the OR of all z (0 for n = 0), whose width is the
    // stream's.
    std::uint32_t (*residual_planes)(const DifferenceValues& v, const std::uint8_t* b,
                                     std::uint32_t P, std::uint8_t* high, std::uint8_t* low);
    // The same pass writing the v.n codes z themselves.
    std::uint32_t (*residual_codes)(const DifferenceValues& v, const std::uint8_t* b,
                                    std::uint32_t P, std::uint32_t* z);
    // The entropy coders of the planes: FSE_compress and HUF_compress, or
    // their BMI2 builds in the variants whose processors have BMI2 (same
    // bytes).
    KitCoder fse_compress = FSE_compress;
    KitCoder huf_compress = HUF_compress;
    // The same coders for planes whose first bytes are counted already.
    KitHeadCoder fse_compress_with_head = fse_compress_with_head_counts;
    KitHeadCoder huf_compress_with_head = huf_compress_with_head_counts;
};

// The plain loops as a variant: the reference for every other one.
const EncodeKernels& plain_encode_kernels();
// What runs on every processor of the target: SSE2 on x86-64, else plain.
const EncodeKernels& portable_encode_kernels();
// The variant for the programs on this processor (its level, read once):
// AVX2 where it has the avx2 level, else the portable one. Never the
// AVX-512 variant: its loops are faster, but whole encodes are slower with
// it (encode_bench.cpp has the measurement).
const EncodeKernels& fastest_encode_kernels();

constexpr std::uint32_t max_encode_kernel_variants = 4;
// Every variant this processor runs, plain first, then SSE2, AVX2 and
// AVX-512 where it has them; returns their number.
std::uint32_t runnable_encode_kernels(const EncodeKernels** out);

// The same choices for a given level (common/cpu_features.h) instead of the
// processor's, which must have that level: fastest_encode_kernels(level) is
// the variant of the highest level up to it that has one (plain for
// baseline, SSE2 for sse2 and avx, AVX2 from avx2 on, never the AVX-512
// one, as above); runnable_encode_kernels(level, out) writes every variant
// of a level up to it, plain first.
const EncodeKernels& fastest_encode_kernels(CpuLevel level);
std::uint32_t runnable_encode_kernels(CpuLevel level, const EncodeKernels** out);

} // namespace torva
