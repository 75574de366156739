// codec/block_decode.h: the steps of decode_block (block_codec.h), and
// decode_blocks, which decodes the blocks of a frame in batches.
//
// decode_channel reads one channel stream into residuals; decode_block runs
// the inverse predictor and difference stage on each channel and the
// inverse channel transform on the pair. The decoder makes no choices: the
// difference order, coefficients, width and coders are read from the stream.
#pragma once

#include <cstdint>

#include "codec/decode_kernels.h"
#include "codec/slot.h"

namespace torva {

// What decode_channel learns about a stream besides its residuals.
struct ChannelHeader {
    std::uint8_t coefficients[8]; // P of them are used
    bool second_order;
    bool short_residuals; // every residual within -32768 ... 32768 (no escapes)
};

// Reads the channel stream of n values at record[*position] (record_bytes
// in all) into the residuals r and *header, and moves *position past it.
// Uses the plane regions of slot.work. Never reads outside the record.
// Returns false when the stream is damaged:
//   - the coefficients, header, escape count or escape list run past the
//     record, or the escape count exceeds n: the residuals are zeroed, the
//     coefficients neutral and *position set to record_bytes;
//   - a section runs past the record: its plane reads as zeros and
//     *position is set to record_bytes;
//   - a section the kit rejects: its plane reads as zeros, reading goes on;
//   - more escaped values (high and low byte both 255) than entries: the
//     surplus values keep the code 65535.
// FSE sections are read with kernels.fse_decompress.
bool decode_channel(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                    std::uint32_t* position, std::uint8_t mode, Slot& slot,
                    const DecodeKernels& kernels, std::int32_t* r, ChannelHeader* header);

// The count channel streams at record[*position], one after the other,
// into r[c] and *header[c]: the same residuals, headers, position and
// result as count decode_channel calls. In Normal mode the first planes of
// the streams (FSE sections) are decoded two at a time, the first with the
// next, through kernels.fse_decompress_pair. Uses the plane regions of
// slot.work.
bool decode_channels(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                     std::uint32_t* position, std::uint8_t mode, Slot& slot,
                     const DecodeKernels& kernels, std::int32_t* const* r,
                     ChannelHeader* const* header, std::uint32_t count);

// Reads count blocks of pairs[0], pairs[1] ... pairs from record[*position
// ...] (record_bytes bytes in all) and appends their 4 pairs[i] bytes of PCM
// each to the frame's PCM at slot.output + slot.position, advancing both
// positions: the same bytes, positions and result as a loop of decode_block
// calls over the blocks, damage included. Never reads outside the record;
// returns false when any block is damaged. Runs of up to
// kernels.batch_blocks blocks of equal size are read first and then restored
// by one kernels.restore_blocks call; runs shorter than
// kernels.min_batch_blocks are decoded by decode_block. Needs
// decode_work_bytes() in slot.work.
bool decode_blocks(const std::uint8_t* record, std::uint32_t record_bytes,
                   const std::uint32_t* pairs, std::uint32_t count, Slot& slot,
                   std::uint32_t* position, std::uint8_t mode, const DecodeKernels& kernels);

// Moves *position past count blocks of pairs[0], pairs[1] ... pairs exactly
// as decode_blocks moves it, damage included, without decoding them: from
// the lengths the streams hold, a few reads per section. Lets a frame's
// blocks be decoded in parts that start where the blocks before them end.
void skip_blocks(const std::uint8_t* record, std::uint32_t record_bytes, const std::uint32_t* pairs,
                 std::uint32_t count, std::uint32_t* position, std::uint8_t mode);

} // namespace torva
