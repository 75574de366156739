// codec/block_codec.h: what the drivers call to code one block.
//
// A frame's PCM bytes are cut into blocks (cut_blocks); each block of n
// left/right pairs is coded as two channel streams (side, then mid) by
// encode_block and read back by decode_block. Blocks are independent.
//
// Both coders depend only on their arguments: the samples or record bytes,
// the mode and the slot they write into. They keep no state between calls
// and may run concurrently on different slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/slot.h"

constexpr std::uint8_t mode_normal = 0;
constexpr std::uint8_t mode_fast = 1;

constexpr std::uint32_t normal_block_bytes = 16384;
constexpr std::uint32_t fast_block_bytes = 32768;
// Largest block: 1.5 blocks of the mode's size (6,144 pairs Normal, 12,288 Fast).
constexpr std::uint32_t max_block_pairs = 12288;
// Blocks in the largest frame (1,572,864 bytes) plus room for a remainder block.
constexpr std::uint32_t max_blocks_per_frame = 97;

// Block size of a mode: exactly mode 1 is Fast, every other value Normal.
std::uint32_t block_bytes(std::uint8_t mode);

// Cuts a frame of frame_bytes PCM bytes into blocks: writes each block's byte
// count to sizes (room for max_blocks_per_frame entries), returns the count.
// A frame smaller than one block is one block (0 bytes included); otherwise
// full blocks, with a remainder of at most half a block added to the last one
// and a larger remainder as a block of its own.
std::uint32_t cut_blocks(std::uint32_t frame_bytes, std::uint8_t mode, std::uint32_t* sizes);

// The cut shared by blocks and frames: total bytes as pieces of `piece` bytes,
// a total below one piece as a single piece (0 included), a remainder of at
// most half a piece added to the last full piece, a larger one as a piece of
// its own. Writes the sizes, returns their count.
std::uint32_t cut_into_pieces(std::uint32_t total, std::uint32_t piece, std::uint32_t* sizes);

// Worst-case coded size of a block of n pairs: 12n + 30 (Normal), 12n + 18 (Fast).
std::uint32_t block_bound(std::uint32_t n, std::uint8_t mode);

// Bytes of working storage that encode_block and decode_block need in slot.work.
std::size_t codec_work_bytes();

// Codes the block of v 16-bit values (v / 2 pairs, interleaved left/right,
// host order) and appends its two channel streams at slot.position, which is
// advanced. The caller guarantees block_bound(v / 2, mode) bytes of room.
void encode_block(const std::int16_t* pcm, std::uint32_t v, Slot& slot, std::uint8_t mode);

// Reads one block of n pairs from record[position ...] (record_bytes bytes in
// all) and appends 4n bytes of interleaved 16-bit little-endian PCM at
// slot.position, advancing both positions. Never reads outside the record.
// Returns false when the block is damaged (a section or escape list runs past
// the record, too many escapes, a kit error); it still yields 4n bytes.
bool decode_block(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t n,
                  Slot& slot, std::uint32_t& position, std::uint8_t mode);
