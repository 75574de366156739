// codec/block_encode.h: the steps of encode_block (block_codec.h).
//
// encode_block splits the pairs into side and mid and calls encode_channel
// for each. encode_channel chooses the difference order, derives the
// predictor coefficients from the block itself (autocorrelation, then
// solve_levinson and quantise_coefficient), forms the zigzag codes of the
// residuals straight into their planes, and writes the channel stream with
// one or two packed planes and, for wide codes, the escape list. Nothing
// carries over between blocks or channels. The array loops are those of the
// EncodeKernels variant the caller passes (encode_kernels.h).
#pragma once

#include <cstdint>

#include "codec/encode_kernels.h"
#include "codec/slot.h"

namespace torva {

// A low plane whose estimated entropy is below this many bits a byte (or
// undefined) is packed with FSE in Normal mode, with Huff0 otherwise.
constexpr double low_plane_fse_threshold = 2.0;

// Appends the channel stream of the n values x (n <= max_block_pairs) to the
// frame record being built at slot.output + slot.position. Uses the difference, code, plane and
// scratch regions of slot.work; x may be the side or mid region. The caller provides 6n + 15 bytes
// of room (Normal) or 6n + 9 (Fast).
void encode_channel(const std::int32_t* x, std::uint32_t n, Slot& slot, std::uint8_t mode,
                    const EncodeKernels& kernels);

// How write_channel_stream packs the low plane of a stream 9 to 16 bits wide
// in Normal mode (Fast mode always packs it with Huff0).
enum class LowPlaneCoder : std::uint8_t {
    // FSE when the estimated entropy of the plane's first quarter is below
    // 2 bits per byte, else Huff0: encode_channel's choice.
    by_estimate,
    // Both, keeping the smaller section; a tie keeps the estimate's choice.
    smaller,
};

// The second half of encode_channel, for any choice of difference order and
// coefficient bytes: appends the channel stream of the difference values v
// (v.second_order is the order written) predicted with the P coefficient
// bytes b, whose residual pass (EncodeKernels::residual_planes) wrote the
// planes high and low and returned bits. high and low may be any regions but
// the code and scratch ones, which the escape list and the packing use; for
// an escape list the residual pass runs again on v, so v's regions must
// still hold its values. The caller provides 6n + 15 bytes of room (Normal)
// or 6n + 9 (Fast).
void write_channel_stream(const DifferenceValues& v, const std::uint8_t* b, std::uint32_t bits,
                          const std::uint8_t* high, const std::uint8_t* low, LowPlaneCoder coder,
                          Slot& slot, std::uint8_t mode, const EncodeKernels& kernels);

// True when the second-order difference stage suits x better: compares the
// sums of absolute first and second differences at positions 2, 10, 18, ...
// (ties and n < 3 choose second order).
bool choose_second_order(const std::int32_t* x, std::uint32_t n);

// The Levinson-Durbin recursion alone, from the autocorrelation R[0] ... R[P].
void solve_levinson(const double* R, std::uint32_t P, double* a);

// The coefficient byte for a: a cut to whole hundredths toward zero, an odd
// count moved one further from zero, limited to -2.56 ... 2.54. Infinite and
// undefined values give 0.
std::uint8_t quantise_coefficient(double a);

// The predictor's coefficient bytes b[0 ... P-1] from the autocorrelation
// R[0] ... R[P]: solve_levinson, then quantise_coefficient of each.
void coefficient_bytes(const double* R, std::uint32_t P, std::uint8_t* b);

// The share in the estimated entropy of m bytes of a byte value that occurs
// count times among them (inv = 1 / m): -log2 p, approximated by a
// quadratic in the mantissa of p plus its exponent from the double's bits,
// times p = count / m. The estimate is the sum of the terms of the 256
// byte values (estimate_entropy, reference/reference_forms.h, adds them one
// by one); undefined (NaN) for m = 0.
double entropy_term(std::uint32_t count, double inv);
// !(estimate_entropy(bytes, m) >= threshold), from the counts of the 256
// byte values among the m bytes (count_bytes, encode_kernels.h): true for
// m = 0, where the estimate is NaN.
bool entropy_below(const std::uint32_t* counts, std::uint32_t m, double threshold);

// The escape list of the n codes z: z - 65535 of every code of 65535 or
// more, in order, as u32 at out (room for 4n bytes). Returns the number of
// entries.
std::uint32_t write_escape_list(const std::uint32_t* z, std::uint32_t n, std::uint8_t* out);

} // namespace torva
