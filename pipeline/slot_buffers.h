// pipeline/slot_buffers.h: the worker slots and the thread count setting.
//
// A slot belongs to one worker at a time. The drivers allocate the buffers
// of the slots they use at the start of a file and free them at its end; the
// buffers are never cleared, so pages a file does not reach are never
// touched and stay out of memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/slot.h"

constexpr int max_slots = 1024;

struct SlotBuffers {
    Slot slots[max_slots];
    // Size in bytes of each allocated slot's input buffer.
    std::uint32_t input_capacity;
    // Slots 0 to in_use - 1 have buffers.
    int in_use;
};

extern constinit SlotBuffers slot_buffers;

// Worker threads per file, 1 to 1,024; below 2 codes on the calling thread.
extern constinit std::uint16_t thread_count;

// Gives slots 0 to count - 1 an input buffer of input_bytes, an output
// buffer of output_bytes (output_capacity) and a work area of work_bytes.
// Positions are set to 0. Returns false, with nothing left allocated, when
// memory runs out; prints nothing.
bool allocate_slot_buffers(int count, std::uint32_t input_bytes, std::uint32_t output_bytes,
                           std::size_t work_bytes);

// Slots that a file of frame_count frames uses: one below 2 threads, else
// thread_count of them, but never more than there are frames (slots that would
// never be used get no buffers).
int count_slots(std::uint32_t frame_count);

// Frees the buffers of every allocated slot.
void free_slot_buffers();
