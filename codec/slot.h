// codec/slot.h: one worker's buffers. The drivers keep a table of these
// (SlotBuffers); the block coders write only into the slot they are given.
#pragma once

#include <cstdint>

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
    // Working storage of the block coders: encode_work_bytes or
    // decode_work_bytes long (block_codec.h).
    std::uint8_t* work = nullptr;
};
