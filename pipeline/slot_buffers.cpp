#include "pipeline/slot_buffers.h"

constinit SlotBuffers slot_buffers{};
constinit std::uint16_t thread_count = 1;
