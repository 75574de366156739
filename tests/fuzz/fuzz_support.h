// tests/fuzz/fuzz_support.h: what the fuzz targets share.
//
// Input bytes go to the code under test in a GuardedBuffer
// (tests/support/guarded_buffer.h), flush against a guard page on one side
// and with poisoned filler on the other; output buffers are placed against
// the end guard.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/guarded_buffer.h"

// What every target defines: one input, any bytes; returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace torva {

// The little-endian u16 at the start of a fuzz input (0 when it is shorter).
inline std::size_t read_input_u16(const std::uint8_t* data, std::size_t size) {
    return size >= 2 ? static_cast<std::size_t>(data[0] | data[1] << 8) : 0;
}

// For a target that reads an input once: against the end guard when its
// size is even, the start guard when odd, so that the fuzzer's mutations of
// the size try both; the other placement for a second read of the same bytes.
inline Guard guard_by_size(std::size_t size) { return size % 2 == 0 ? Guard::end : Guard::start; }
inline Guard other_guard(Guard guard) { return guard == Guard::end ? Guard::start : Guard::end; }

} // namespace torva
