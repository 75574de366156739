#include "codec/block_encode.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "codec/block_codec.h"
#include "codec/encode_kernels.h"
#include "codec/section.h"
#include "codec/transforms.h"
#include "codec/work_area.h"
#include "common/byte_order.h"
#include "format/channel_stream.h"

namespace torva {

std::size_t encode_work_bytes() { return area_bytes(carve_encode_area); }

EncodeArea map_encode_area(std::uint8_t* work) { return map_area(work, carve_encode_area); }

void encode_block(const std::uint8_t* pcm, std::uint32_t n, Slot& slot, std::uint8_t mode,
                  const EncodeKernels& kernels) {
    assert(n <= max_block_pairs);
    const EncodeArea area = map_encode_area(slot.work);
    kernels.split_channels(pcm, n, area.side, area.mid);
    encode_channel(area.side, n, slot, mode, kernels);
    encode_channel(area.mid, n, slot, mode, kernels);
}

bool choose_second_order(const std::int32_t* x, std::uint32_t n) {
    if (n < 3)
        return true;
    std::int64_t first = 0;
    std::int64_t second = 0;
    for (std::uint32_t i = 2; i < n; i += 8) {
        const std::int32_t d1 = wrap_sub(x[i], x[i - 1]);
        const std::int32_t d2 = wrap_add(wrap_sub(d1, x[i - 1]), x[i - 2]);
        first += std::abs(static_cast<std::int64_t>(d1));
        second += std::abs(static_cast<std::int64_t>(d2));
    }
    return first >= second;
}

void solve_levinson(const double* R, std::uint32_t P, double* a_out) {
    double a[max_order + 1] = {1.0};
    double err = R[0] == 0.0 ? 1.0 : R[0];
    for (std::uint32_t i = 1; i <= P; ++i) {
        double sum = R[i] * a[0];
        for (std::uint32_t j = 1; j < i; ++j)
            sum = sum + R[i - j] * a[j];
        const double k = -sum / err;
        // Update the pairs (a[j], a[i-j]) from their old values; the middle
        // element of an even i pairs with itself.
        for (std::uint32_t j = 0; j <= i / 2; ++j) {
            const double lo = a[j];
            const double hi = a[i - j];
            a[j] = lo + k * hi;
            a[i - j] = hi + k * lo;
        }
        err = err * (1.0 - k * k);
    }
    for (std::uint32_t k = 0; k < P; ++k)
        a_out[k] = a[k + 1];
}

std::uint8_t quantise_coefficient(double a) {
    const double hundredths = a * 100.0;
    // The truncation toward zero must fit a signed 32-bit integer; anything
    // else, NaN included, stands for the most negative one.
    std::int64_t q = -2147483648LL;
    if (hundredths > -2147483649.0 && hundredths < 2147483648.0)
        q = static_cast<std::int64_t>(hundredths);
    if (q % 2 != 0)
        q += q > 0 ? 1 : -1;
    q /= 2;
    if (q < -128)
        q = -128;
    if (q > 127)
        q = 127;
    return static_cast<std::uint8_t>(q + 128);
}

void coefficient_bytes(const double* R, std::uint32_t P, std::uint8_t* b) {
    assert(P <= max_order);
    double a[max_order];
    solve_levinson(R, P, a);
    for (std::uint32_t k = 0; k < P; ++k)
        b[k] = quantise_coefficient(a[k]);
}

double entropy_term(std::uint32_t count, double inv) {
    constexpr double third = 1.0 / 3.0;
    constexpr double minus_two_thirds = -2.0 / 3.0;
    constexpr std::uint64_t mantissa_mask = (std::uint64_t{1} << 52) - 1;
    constexpr std::uint64_t unit_exponent = std::uint64_t{1023} << 52;
    const double p = static_cast<double>(count) * inv;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(p);
    const int e = static_cast<int>((bits >> 52) & 0x7ff);
    const double f = std::bit_cast<double>((bits & mantissa_mask) | unit_exponent);
    const double term =
        ((f * third) - 2.0) * f - (static_cast<double>(e - 1024) + minus_two_thirds);
    return term * p;
}

namespace {

// The terms of the 256 byte values. A plane has few distinct counts, most of
// them small: the terms of counts below memo_counts are formed once.
struct EntropyTerms {
    static constexpr std::uint32_t memo_counts = 64;
    double inv;
    double memo[memo_counts];

    EntropyTerms(const std::uint32_t* counts, std::uint32_t m) : inv(1.0 / static_cast<double>(m)) {
        const std::uint32_t largest = *std::max_element(counts, counts + 256);
        for (std::uint32_t c = 0; c < memo_counts && c <= largest; ++c)
            memo[c] = entropy_term(c, inv);
    }
    double operator()(std::uint32_t count) const {
        return count < memo_counts ? memo[count] : entropy_term(count, inv);
    }
};

} // namespace

bool entropy_below(const std::uint32_t* counts, std::uint32_t m, double threshold) {
    if (m == 0)
        return true; // the estimate is NaN
    const EntropyTerms term(counts, m);
    // Four sums side by side instead of one chain. The terms are below 12 in
    // magnitude and add up to about 8 at most, so either order of the
    // additions lands within 1e-12 of the exact sum: a margin of 1e-9
    // leaves the comparison as the one-chain sum would have it.
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::uint32_t value = 0; value < 256; value += 4)
        for (std::uint32_t j = 0; j < 4; ++j)
            sums[j] += term(counts[value + j]);
    const double h = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    constexpr double margin = 1e-9;
    if (h < threshold - margin)
        return true;
    if (h > threshold + margin)
        return false;
    double exact = 0.0;
    for (std::uint32_t value = 0; value < 256; ++value)
        exact = exact + term(counts[value]);
    return !(exact >= threshold);
}

// Header byte of a stream: difference order flag plus twice the width.
static std::uint8_t make_header(bool second_order, std::uint32_t width) {
    return static_cast<std::uint8_t>((second_order ? header_second_order : 0) |
                                     (width << header_width_shift));
}

static void pack_with_mode_coder(const std::uint8_t* plane, std::uint32_t n, Slot& slot,
                                 std::uint8_t* scratch, std::uint8_t mode,
                                 const EncodeKernels& kernels) {
    if (mode == mode_fast)
        pack_huf(plane, n, slot, scratch, kernels.huf_compress);
    else
        pack_fse(plane, n, slot, scratch, kernels.fse_compress);
}

std::uint32_t write_escape_list(const std::uint32_t* z, std::uint32_t n, std::uint8_t* out) {
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (z[i] >= escape_code) {
            write_le32(out + 4 * count, z[i] - escape_code);
            ++count;
        }
    }
    return count;
}

void encode_channel(const std::int32_t* x, std::uint32_t n, Slot& slot, std::uint8_t mode,
                    const EncodeKernels& kernels) {
    assert(n <= max_block_pairs);
    const EncodeArea area = map_encode_area(slot.work);
    const std::uint32_t P = predictor_order(mode);

    const bool second_order = kernels.choose_second_order(x, n);
    const DifferenceValues v{x, second_order, area.narrowed, area.chunk_bits, n};
    kernels.difference_values(v);

    double R[max_order + 1];
    kernels.autocorrelate(v, P, R);
    std::uint8_t b[max_order];
    coefficient_bytes(R, P, b);

    // One pass gives both planes of the codes (limited to 65535) and the
    // width; below 256 the low plane is the only one.
    const std::uint32_t bits = kernels.residual_planes(v, b, P, area.high, area.low);
    write_channel_stream(v, b, bits, area.high, area.low, LowPlaneCoder::by_estimate, slot, mode,
                         kernels);
}

// Packs the low plane of a two-plane stream both ways and keeps the smaller
// section; the FSE flag of the header byte at header_at follows. The two
// sections lie side by side first, so the stream needs n + 3 bytes more room
// for a moment, which its own bound leaves.
static void pack_smaller_low_plane(const std::uint8_t* low, std::uint32_t n, bool estimate_fse,
                                   const EncodeKernels& kernels, std::uint8_t* header_at,
                                   Slot& slot, std::uint8_t* scratch) {
    const std::uint32_t start = slot.position;
    pack_fse(low, n, slot, scratch, kernels.fse_compress);
    const std::uint32_t fse_bytes = slot.position - start;
    pack_huf(low, n, slot, scratch, kernels.huf_compress);
    const std::uint32_t huf_bytes = slot.position - start - fse_bytes;
    const bool use_fse = fse_bytes < huf_bytes || (fse_bytes == huf_bytes && estimate_fse);
    if (use_fse) {
        *header_at |= header_low_plane_fse;
        slot.position = start + fse_bytes;
    } else {
        *header_at = static_cast<std::uint8_t>(*header_at & ~header_low_plane_fse);
        // Within the record being built (slot.output).
        std::memmove(slot.output + start, slot.output + start + fse_bytes, huf_bytes);
        slot.position = start + huf_bytes;
    }
}

void write_channel_stream(const DifferenceValues& v, const std::uint8_t* b, std::uint32_t bits,
                          const std::uint8_t* high, const std::uint8_t* low, LowPlaneCoder coder,
                          Slot& slot, std::uint8_t mode, const EncodeKernels& kernels) {
    const std::uint32_t n = v.n;
    assert(n <= max_block_pairs);
    const EncodeArea area = map_encode_area(slot.work);
    const std::uint32_t P = predictor_order(mode);
    // slot.output is the frame record being built.
    std::uint8_t* out = slot.output + slot.position;
    for (std::uint32_t k = 0; k < P; ++k)
        out[k] = b[k];
    slot.position += P;

    const std::uint32_t width = width_of(bits);
    assert(width <= 20); // residuals of 16-bit input lie in -294907 ... 294908
    std::uint8_t header = make_header(v.second_order, width);

    if (width <= max_one_plane_width) {
        slot.output[slot.position++] = header;
        pack_with_mode_coder(low, n, slot, area.scratch, mode, kernels);
        return;
    }
    if (width <= max_two_plane_width) {
        // A low plane whose first quarter looks nearly constant goes to FSE
        // (Normal mode); an empty first quarter counts as nearly constant.
        std::uint32_t counts[256];
        count_bytes(low, n / 4, counts);
        const bool low_fse = entropy_below(counts, n / 4, low_plane_fse_threshold);
        // The coders need not count the first quarter again.
        const PlaneHead head{counts, n / 4};
        if (low_fse)
            header |= header_low_plane_fse;
        std::uint8_t* header_at = slot.output + slot.position;
        *header_at = header;
        ++slot.position;
        pack_with_mode_coder(high, n, slot, area.scratch, mode, kernels);
        if (mode == mode_fast)
            pack_huf(low, n, slot, area.scratch, kernels.huf_compress_with_head, head);
        else if (coder == LowPlaneCoder::smaller)
            pack_smaller_low_plane(low, n, low_fse, kernels, header_at, slot, area.scratch);
        else if (low_fse)
            pack_fse(low, n, slot, area.scratch, kernels.fse_compress_with_head, head);
        else
            pack_huf(low, n, slot, area.scratch, kernels.huf_compress_with_head, head);
        return;
    }
    // Wide codes: the planes hold 255 for the escaped ones, whose codes the
    // pass forms again for the list.
    slot.output[slot.position++] = header;
    std::uint8_t* count_at = slot.output + slot.position;
    kernels.residual_codes(v, b, P, area.codes);
    const std::uint32_t escapes = write_escape_list(area.codes, n, count_at + 2);
    write_le16(count_at, static_cast<std::uint16_t>(escapes));
    slot.position += 2 + 4 * escapes;
    pack_with_mode_coder(high, n, slot, area.scratch, mode, kernels);
    pack_huf(low, n, slot, area.scratch, kernels.huf_compress);
}

} // namespace torva
