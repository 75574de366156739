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
        intact = unpack_fse_pair(area.high, &pos, area.low, &low_pos, n, record, record_bytes,
                                 kernels.fse_decompress, kernels.fse_decompress_pair);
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

bool decode_channel_pair(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                         std::uint32_t* position, std::uint8_t mode, Slot& slot,
                         const DecodeKernels& kernels, std::int32_t* const r[2],
                         ChannelHeader* const header[2]) {
    assert(n <= max_block_pairs);
    // Where each stream's planes start, found from the lengths as
    // skip_channel finds them. Fast mode codes no plane with FSE, and a
    // stream whose head cannot be read leaves nothing to read together.
    ChannelHead head[2];
    std::uint32_t plane_pos[2][2];
    std::uint32_t pos = *position;
    for (int k = 0; k < 2; ++k) {
        if (mode == mode_fast ||
            !read_channel_head(record, record_bytes, n, &pos, mode, &head[k])) {
            bool intact = decode_channel(record, record_bytes, n, position, mode, slot, kernels,
                                         r[0], header[0]);
            intact &= decode_channel(record, record_bytes, n, position, mode, slot, kernels, r[1],
                                     header[1]);
            return intact;
        }
        plane_pos[k][0] = pos;
        skip_section(record, record_bytes, n, &pos);
        plane_pos[k][1] = pos;
        if (head[k].width > max_one_plane_width)
            skip_section(record, record_bytes, n, &pos);
    }

    // The first planes, both FSE in Normal mode, together; the second planes
    // together when both are FSE too, else one by one. Each plane reads from
    // its own position, so the order does not change what it holds.
    const DecodeArea area = map_decode_area(slot.work);
    std::uint8_t* const high[2] = {area.high, area.second_high};
    std::uint8_t* const low[2] = {area.low, area.second_low};
    bool intact =
        unpack_fse_pair(high[0], &plane_pos[0][0], high[1], &plane_pos[1][0], n, record,
                        record_bytes, kernels.fse_decompress, kernels.fse_decompress_pair);
    const LowPlane low_plane[2] = {low_plane_of(head[0], mode), low_plane_of(head[1], mode)};
    if (low_plane[0] == LowPlane::fse && low_plane[1] == LowPlane::fse) {
        intact &=
            unpack_fse_pair(low[0], &plane_pos[0][1], low[1], &plane_pos[1][1], n, record,
                            record_bytes, kernels.fse_decompress, kernels.fse_decompress_pair);
    } else {
        for (int k = 0; k < 2; ++k) {
            if (low_plane[k] == LowPlane::fse)
                intact &= unpack_fse(low[k], n, record, record_bytes, &plane_pos[k][1],
                                     kernels.fse_decompress);
            else if (low_plane[k] == LowPlane::huf)
                intact &= unpack_huf(low[k], n, record, record_bytes, &plane_pos[k][1],
                                     kernels.huf_decompress);
        }
    }
    for (int k = 0; k < 2; ++k) {
        take_header(head[k], mode, header[k]);
        intact &= residuals_from_planes(head[k], high[k], low[k], n, kernels, r[k]);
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
    const bool intact = decode_channel_pair(record, record_bytes, n, position, mode, slot, kernels,
                                            channels, headers);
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
        for (std::uint32_t b = 0; b < run; ++b) {
            std::int32_t* const r[2] = {area.batch + std::size_t{2 * b} * n,
                                        area.batch + std::size_t{2 * b + 1} * n};
            ChannelHeader header[2];
            ChannelHeader* const headers[2] = {&header[0], &header[1]};
            intact &= decode_channel_pair(record, record_bytes, n, position, mode, slot, kernels, r,
                                          headers);
            for (std::uint32_t half = 0; half < 2; ++half) {
                const std::uint32_t c = half * run + b;
                batch.channels[c] = r[half];
                std::memcpy(batch.coefficients[c], header[half].coefficients, 8);
                batch.second_order[c] = header[half].second_order;
                batch.short_residuals = batch.short_residuals && header[half].short_residuals;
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
