#include "pipeline/slot_buffers.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "codec/block_codec.h"

constinit SlotBuffers slot_buffers{};
constinit std::uint16_t thread_count = 1;

// malloc rather than new: large requests are mapped lazily and never
// cleared, so a buffer costs memory only where it is written. A request of
// 0 bytes still gets a buffer, so that null always means failure.
static std::uint8_t* allocate_bytes(std::size_t bytes) {
    return static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(bytes, 1)));
}

bool allocate_slot_buffers(int count, std::uint32_t input_bytes, std::uint32_t output_bytes,
                           std::size_t work_bytes) {
    assert(count >= 1 && count <= max_slots);
    free_slot_buffers();
    slot_buffers.input_capacity = input_bytes;
    for (int i = 0; i < count; ++i) {
        Slot& slot = slot_buffers.slots[i];
        slot.input = allocate_bytes(input_bytes);
        slot.output = allocate_bytes(output_bytes);
        slot.work = allocate_bytes(work_bytes);
        slot.position = 0;
        slot.output_capacity = output_bytes;
        slot_buffers.in_use = i + 1;
        if (slot.input == nullptr || slot.output == nullptr || slot.work == nullptr) {
            free_slot_buffers();
            return false;
        }
    }
    return true;
}

void free_slot_buffers() {
    for (int i = 0; i < slot_buffers.in_use; ++i) {
        Slot& slot = slot_buffers.slots[i];
        std::free(slot.input);
        std::free(slot.output);
        std::free(slot.work);
        slot = Slot{};
    }
    slot_buffers.in_use = 0;
    slot_buffers.input_capacity = 0;
}

int count_slots(std::uint32_t frame_count) {
    if (thread_count < 2)
        return 1;
    const std::uint32_t wanted = std::min<std::uint32_t>(thread_count, max_slots);
    return static_cast<int>(std::min(wanted, frame_count));
}
