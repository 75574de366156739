// codec/block_codec.h: what the drivers call to code one block.
//
// A frame's PCM bytes are cut into blocks (cut_blocks, format/cut_rule.h);
// each block of n left/right pairs is coded as two channel streams (side,
// then mid) by encode_block and read back by decode_block. Blocks are
// independent.
//
// Both coders depend only on their arguments: the samples or record bytes,
// the mode and the slot they write into. They keep no state between calls
// and may run concurrently on different slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/slot.h"
#include "format/channel_stream.h"
#include "format/cut_rule.h"

namespace torva {

struct EncodeKernels;
struct DecodeKernels;

// Bytes of working storage that encode_block needs in slot.work (laid out by
// work_area.h, as are the others).
std::size_t encode_work_bytes();
// Bytes of working storage that decode_block and decode_blocks need in
// slot.work.
std::size_t decode_work_bytes();

// Codes the block of n pairs of interleaved 16-bit little-endian samples at
// pcm (4n bytes, left then right) and appends its two channel streams to the
// frame record being built at slot.output + slot.position, which is
// advanced. The caller guarantees block_bound(n, mode) bytes of room.
// kernels is the variant of the encoder's loops to run (encode_kernels.h:
// portable_encode_kernels or fastest_encode_kernels); every variant writes
// the same bytes.
void encode_block(const std::uint8_t* pcm, std::uint32_t n, Slot& slot, std::uint8_t mode,
                  const EncodeKernels& kernels);

// Reads one block of n pairs from record[*position ...] (record_bytes bytes in
// all) and appends 4n bytes of interleaved 16-bit little-endian PCM to the
// frame's PCM at slot.output + slot.position, advancing both positions.
// Never reads outside the record. Returns false when the block is damaged (a
// section or escape list runs past the record, too many escapes, a kit
// error); it still yields 4n bytes.
// kernels is the variant of the decoder's loops (decode_kernels.h); the
// block's own restore runs the plain two-channel loop, its FSE sections
// kernels.fse_decompress. Every variant gives the same bytes.
bool decode_block(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                  Slot& slot, std::uint32_t* position, std::uint8_t mode,
                  const DecodeKernels& kernels);

} // namespace torva
