// pipeline/slot_buffers.h: the worker slots and the thread count setting.
#pragma once

#include <cstdint>

#include "codec/slot.h"

constexpr int max_slots = 1024;

struct SlotBuffers {
    Slot slots[max_slots];
};

extern constinit SlotBuffers slot_buffers;

// Worker threads per file, 1 to 1,024; below 2 codes on the calling thread.
extern constinit std::uint16_t thread_count;
