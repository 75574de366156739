// Fuzz target: Huff0 sections of any bytes.
//
// Input: a little-endian u16, the plane size n, then the section.
// HUF_decompress must return an error or exactly n and stay inside both
// buffers, each placed against a guard page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kit/huf.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t n = read_input_u16(data, size);
    GuardedBuffer section(data + 2, size - 2);
    GuardedBuffer plane(n);
    const std::size_t result = HUF_decompress(plane.data(), n, section.data(), section.size());
    if (!HUF_isError(result) && result != n)
        std::abort();
    return 0;
}
