#include "codec/block_decode.h"

#include <cassert>
#include <cstring>

#include "codec/block_codec.h"
#include "codec/decode_kernels.h"
#include "codec/section.h"
#include "codec/transforms.h"
#include "codec/work_area.h"
#include "common/byte_order.h"
#include "format/channel_stream.h"
#include "format/cut_rule.h"

namespace torva {

static bool unpack_with_mode_coder(std::uint8_t* dst, std::uint32_t n, const std::uint8_t* record,
                                   std::uint32_t record_bytes, std::uint32_t* position,
                                   std::uint8_t mode, const DecodeKernels& kernels) {
    if (mode == mode_fast)
        return unpack_huf(dst, n, record, record_bytes, position, kernels.huf_decompress);
    return unpack_fse(dst, n, record, record_bytes, position, kernels.fse_decompress);
}

// A stream that cannot be read any further: neutral coefficients, zero
// residuals, and the position parked at the end of the record so that the
// rest of the frame reads as damaged too.
static bool give_up_channel(std::uint32_t n, std::uint32_t record_bytes, std::uint32_t* position,
                            std::int32_t* r, ChannelHeader* header) {
    std::memset(header->coefficients, neutral_coefficient, sizeof header->coefficients);
    header->second_order = false;
    header->short_residuals = true; // all zeros
    if (n > 0)
        std::memset(r, 0, n * sizeof *r);
    *position = record_bytes;
    return false;
}

// Replaces every value that both planes mark as escaped (z = 65535, the
// residual -32768) by the next escape entry plus 65535. Returns false when
// the entries run out; the remaining marked values keep the code 65535.
static bool apply_escapes(const std::uint8_t* entries, std::uint32_t count, std::uint32_t n,
                          std::int32_t* r) {
    const std::int32_t marked = unzigzag(escape_code);
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (r[i] != marked)
            continue;
        if (next == count)
            return false;
        r[i] = unzigzag(read_le32(entries + 4 * next) + escape_code);
        ++next;
    }
    return true;
}

std::size_t decode_work_bytes() { return area_bytes(carve_decode_area); }

DecodeArea map_decode_area(std::uint8_t* work) { return map_area(work, carve_decode_area); }

namespace {

// The fields of a channel stream before its planes.
struct ChannelHead {
    const std::uint8_t* coefficients; // P bytes
    std::uint8_t header;
    std::uint32_t width;
    const std::uint8_t* entries; // the escape list, kept in place in the record
    std::uint32_t escapes;
};

} // namespace

// Reads the coefficients, the header byte and, for wide codes, the escape
// count and list of the stream at record[*position], and moves *position to
// its first section. False, with *position at record_bytes, when they run
// past the record or the escape count exceeds n.
static bool read_channel_head(const std::uint8_t* record, std::uint32_t record_bytes,
                              std::uint32_t n, std::uint32_t* position, std::uint8_t mode,
                              ChannelHead* head) {
    const std::uint32_t P = predictor_order(mode);
    std::uint32_t pos = *position;
    if (pos > record_bytes || record_bytes - pos < P + 1) {
        *position = record_bytes;
        return false;
    }
    head->coefficients = record + pos;
    head->header = record[pos + P];
    pos += P + 1;
    head->width = (head->header >> header_width_shift) & header_width_mask;
    head->entries = nullptr;
    head->escapes = 0;
    if (head->width > max_two_plane_width) {
        if (record_bytes - pos < 2) {
            *position = record_bytes;
            return false;
        }
        head->escapes = read_le16(record + pos);
        pos += 2;
        if (head->escapes > n || (record_bytes - pos) / 4 < head->escapes) {
            *position = record_bytes;
            return false;
        }
        head->entries = record + pos;
        pos += 4 * head->escapes;
    }
    *position = pos;
    return true;
}

// The coefficients and flags of a stream's head.
static void take_header(const ChannelHead& head, std::uint8_t mode, ChannelHeader* header) {
    std::memset(header->coefficients, neutral_coefficient, sizeof header->coefficients);
    std::memcpy(header->coefficients, head.coefficients, predictor_order(mode));
    header->second_order = (head.header & header_second_order) != 0;
    // Values of one or two planes are codes below 65536.
    header->short_residuals = head.width <= max_two_plane_width;
}

// How a stream's second plane is coded, if it has one.
enum class LowPlane { none, fse, huf };

static LowPlane low_plane_of(const ChannelHead& head, std::uint8_t mode) {
    if (head.width <= max_one_plane_width)
        return LowPlane::none;
    const bool low_fse = (head.header & header_low_plane_fse) != 0;
    if (head.width > max_two_plane_width || mode == mode_fast || !low_fse)
        return LowPlane::huf;
    return LowPlane::fse;
}

// The residuals of a stream from its planes, escapes included.
static bool residuals_from_planes(const ChannelHead& head, const std::uint8_t* high,
                                  const std::uint8_t* low, std::uint32_t n,
                                  const DecodeKernels& kernels, std::int32_t* r) {
    if (head.width <= max_one_plane_width) {
        kernels.unzigzag_plane(high, n, r);
        return true;
    }
    kernels.unzigzag_planes(high, low, n, r);
    if (head.width > max_two_plane_width)
        return apply_escapes(head.entries, head.escapes, n, r);
    return true;
}

bool decode_channel(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                    std::uint32_t* position, std::uint8_t mode, Slot& slot,
                    const DecodeKernels& kernels, std::int32_t* r, ChannelHeader* header) {
    assert(n <= max_block_pairs);
    ChannelHead head;
    if (!read_channel_head(record, record_bytes, n, position, mode, &head))
        return give_up_channel(n, record_bytes, position, r, header);
    take_header(head, mode, header);
    std::uint32_t pos = *position;

    const DecodeArea area = map_decode_area(slot.work);
    bool intact = true;
    const LowPlane low = low_plane_of(head, mode);
    if (low == LowPlane::fse) {
        // Both planes in FSE sections, one after the other: decoded
        // together, their two chains of dependent steps overlap.
        std::uint32_t low_pos = pos;
        skip_section(record, record_bytes, n, &low_pos);
        intact =
            unpack_fse_pair(area.high, &pos, area.low, &low_pos, n, record, record_bytes,
                            kernels.fse_decompress, kernels.fse_decompress_pair, area.fse_tables);
        pos = low_pos;
    } else {
        intact = unpack_with_mode_coder(area.high, n, record, record_bytes, &pos, mode, kernels);
        if (low == LowPlane::huf)
            intact &= unpack_huf(area.low, n, record, record_bytes, &pos, kernels.huf_decompress);
    }
    intact &= residuals_from_planes(head, area.high, area.low, n, kernels, r);
    *position = pos;
    return intact;
}

namespace {

// A channel stream whose head is read and whose planes are found: where
// they start, where its residuals go, and which of the two sets of plane
// regions it uses.
struct ChannelPlan {
    ChannelHead head;
    std::uint32_t high_pos;
    std::uint32_t low_pos;
    std::int32_t* r;
    unsigned set;
};

} // namespace

// The rest of a planned stream once its first plane is in `high`: the
// second plane, then the residuals.
static bool finish_channel(ChannelPlan& plan, const std::uint8_t* high, std::uint8_t* low,
                           const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                           std::uint8_t mode, const DecodeKernels& kernels) {
    bool intact = true;
    const LowPlane kind = low_plane_of(plan.head, mode);
    if (kind == LowPlane::fse)
        intact = unpack_fse(low, n, record, record_bytes, &plan.low_pos, kernels.fse_decompress);
    else if (kind == LowPlane::huf)
        intact = unpack_huf(low, n, record, record_bytes, &plan.low_pos, kernels.huf_decompress);
    return residuals_from_planes(plan.head, high, low, n, kernels, plan.r) && intact;
}

bool decode_channels(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                     std::uint32_t* position, std::uint8_t mode, Slot& slot,
                     const DecodeKernels& kernels, std::int32_t* const* r,
                     ChannelHeader* const* header, std::uint32_t count) {
    assert(n <= max_block_pairs);
    const DecodeArea area = map_decode_area(slot.work);
    std::uint8_t* const high[2] = {area.high, area.second_high};
    std::uint8_t* const low[2] = {area.low, area.second_low};
    // A stream whose first plane is FSE data waits, its planes in one set of
    // regions, for the next such stream; the two first planes are then
    // decoded together. The streams between them use the other set.
    ChannelPlan waiting{};
    bool is_waiting = false;
    bool intact = true;
    std::uint32_t pos = *position;
    for (std::uint32_t c = 0; c < count; ++c) {
        ChannelPlan plan{};
        if (!read_channel_head(record, record_bytes, n, &pos, mode, &plan.head)) {
            intact &= give_up_channel(n, record_bytes, &pos, r[c], header[c]);
            continue;
        }
        take_header(plan.head, mode, header[c]);
        plan.r = r[c];
        plan.set = is_waiting ? 1 - waiting.set : 0;
        // The planes' positions as decode_channel would reach them.
        plan.high_pos = pos;
        const bool fse_first =
            mode != mode_fast && holds_coded_section(record, record_bytes, n, pos);
        skip_section(record, record_bytes, n, &pos);
        plan.low_pos = pos;
        if (plan.head.width > max_one_plane_width)
            skip_section(record, record_bytes, n, &pos);

        if (!fse_first) {
            std::uint32_t at = plan.high_pos;
            intact &=
                unpack_with_mode_coder(high[plan.set], n, record, record_bytes, &at, mode, kernels);
            intact &= finish_channel(plan, high[plan.set], low[plan.set], record, record_bytes, n,
                                     mode, kernels);
        } else if (!is_waiting) {
            waiting = plan;
            is_waiting = true;
        } else {
            intact &= unpack_fse_pair(
                high[waiting.set], &waiting.high_pos, high[plan.set], &plan.high_pos, n, record,
                record_bytes, kernels.fse_decompress, kernels.fse_decompress_pair, area.fse_tables);
            intact &= finish_channel(waiting, high[waiting.set], low[waiting.set], record,
                                     record_bytes, n, mode, kernels);
            intact &= finish_channel(plan, high[plan.set], low[plan.set], record, record_bytes, n,
                                     mode, kernels);
            is_waiting = false;
        }
    }
    if (is_waiting) {
        intact &= unpack_fse(high[waiting.set], n, record, record_bytes, &waiting.high_pos,
                             kernels.fse_decompress);
        intact &= finish_channel(waiting, high[waiting.set], low[waiting.set], record, record_bytes,
                                 n, mode, kernels);
    }
    *position = pos;
    return intact;
}

// Moves *position past a channel stream of n values as decode_channel does.
static void skip_channel(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                         std::uint32_t* position, std::uint8_t mode) {
    ChannelHead head;
    if (!read_channel_head(record, record_bytes, n, position, mode, &head))
        return;
    skip_section(record, record_bytes, n, position);
    if (head.width > max_one_plane_width)
        skip_section(record, record_bytes, n, position);
}

void skip_blocks(const std::uint8_t* record, std::uint32_t record_bytes, const std::uint32_t* pairs,
                 std::uint32_t count, std::uint32_t* position, std::uint8_t mode) {
    for (std::uint32_t i = 0; i < count; ++i) {
        skip_channel(record, record_bytes, pairs[i], position, mode);
        skip_channel(record, record_bytes, pairs[i], position, mode);
    }
}

bool decode_block(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                  Slot& slot, std::uint32_t* position, std::uint8_t mode,
                  const DecodeKernels& kernels) {
    assert(n <= max_block_pairs);
    const DecodeArea area = map_decode_area(slot.work);
    const std::uint32_t P = predictor_order(mode);
    ChannelHeader side, mid;
    std::int32_t* const channels[2] = {area.side, area.mid};
    ChannelHeader* const headers[2] = {&side, &mid};
    const bool intact = decode_channels(record, record_bytes, n, position, mode, slot, kernels,
                                        channels, headers, 2);
    restore_channels(area.side, side.coefficients, side.second_order, area.mid, mid.coefficients,
                     mid.second_order, n, P);
    join_channels(area.side, area.mid, n, slot.output + slot.position); // the frame's PCM
    slot.position += 4 * n;
    return intact;
}

bool decode_blocks(const std::uint8_t* record, std::uint32_t record_bytes,
                   const std::uint32_t* pairs, std::uint32_t count, Slot& slot,
                   std::uint32_t* position, std::uint8_t mode, const DecodeKernels& kernels) {
    assert(kernels.batch_blocks >= 1 && kernels.batch_blocks <= max_batch_blocks);
    const DecodeArea area = map_decode_area(slot.work);
    bool intact = true;
    std::uint32_t i = 0;
    while (i < count) {
        // The run of blocks of n pairs from i that one batch takes.
        const std::uint32_t n = pairs[i];
        assert(n <= max_block_pairs);
        std::uint32_t limit = kernels.batch_blocks;
        if (n > 0 && batch_values / (2 * n) < limit)
            limit = static_cast<std::uint32_t>(batch_values / (2 * n));
        std::uint32_t run = 1;
        while (run < limit && i + run < count && pairs[i + run] == n)
            ++run;
        if (run < kernels.min_batch_blocks) {
            intact &= decode_block(record, record_bytes, n, slot, position, mode, kernels);
            ++i;
            continue;
        }

        // Read the run's channel streams in their order in the record, then
        // restore all of them at once.
        BlockBatch batch;
        batch.blocks = run;
        batch.n = n;
        batch.P = predictor_order(mode);
        batch.short_residuals = true;
        std::int32_t* r[2 * max_batch_blocks];
        ChannelHeader header[2 * max_batch_blocks];
        ChannelHeader* headers[2 * max_batch_blocks];
        for (std::uint32_t c = 0; c < 2 * run; ++c) {
            r[c] = area.batch + std::size_t{c} * n;
            headers[c] = &header[c];
        }
        intact &= decode_channels(record, record_bytes, n, position, mode, slot, kernels, r,
                                  headers, 2 * run);
        for (std::uint32_t b = 0; b < run; ++b) {
            for (std::uint32_t half = 0; half < 2; ++half) {
                const std::uint32_t c = half * run + b;
                const std::uint32_t in_record = 2 * b + half;
                batch.channels[c] = r[in_record];
                std::memcpy(batch.coefficients[c], header[in_record].coefficients, 8);
                batch.second_order[c] = header[in_record].second_order;
                batch.short_residuals = batch.short_residuals && header[in_record].short_residuals;
            }
            // Block b's PCM, in the frame's PCM at slot.output.
            batch.out[b] = slot.output + slot.position + std::size_t{4} * n * b;
        }
        kernels.restore_blocks(batch);
        slot.position += 4 * n * run;
        i += run;
    }
    return intact;
}

} // namespace torva
