// codec/slot.h: one worker's buffers. The drivers keep a table of these
// (SlotBuffers); the block coders write only into the slot they are given.
//
// input and output are named for the direction of the coding, so what they
// hold swaps with it: the encoder reads PCM from input and builds a frame
// record in output; the decoder reads a record from input and writes PCM to
// output. The block coders use only output, position and work (they are
// handed the bytes they read apart), and each says what it appends.
#pragma once

#include <cstdint>

namespace torva {

struct Slot {
    // Encoder: the frame's PCM bytes. Decoder: the frame record from its
    // check value on (the record length word is not stored).
    std::uint8_t* input = nullptr;
    // Encoder: the frame record being built. Decoder: the decoded PCM bytes.
    std::uint8_t* output = nullptr;
    // Number of bytes already in output; the next write goes here.
    std::uint32_t position = 0;
    // Size of output in bytes.
    std::uint32_t output_capacity = 0;
    // Working storage of the block coders: encode_work_bytes,
    // best_work_bytes or decode_work_bytes long (block_codec.h,
    // search/best_search.h), laid out by work_area.h.
    std::uint8_t* work = nullptr;
};

} // namespace torva
