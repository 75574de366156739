// Fuzz target: FSE sections of any bytes.
//
// Input: a little-endian u16, the capacity (the plane size a caller passes;
// taken modulo 16,385), then the section. FSE_decompress must return an error or exactly the
// capacity, stay inside both buffers (each placed against a guard page) and
// leave zeros on error. Where the processor has BMI2, fse_decompress_bmi2
// must give the same result and bytes. The section is also read the way a
// Huffman tree description is, with the end found from the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/fse.h"
#include "kit/fse_internal.h"
#include "tests/fuzz/fuzz_support.h"

constexpr std::size_t max_capacity = 16384;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // Planes hold at most 12,288 bytes; larger capacities only cost time.
    const std::size_t capacity = read_input_u16(data, size) % (max_capacity + 1);
    GuardedBuffer section(data + 2, size - 2);
    GuardedBuffer plane(capacity);
    const std::size_t result =
        FSE_decompress(plane.data(), capacity, section.data(), section.size());
    if (!FSE_isError(result) && result != capacity)
        std::abort();
    if (FSE_isError(result))
        for (std::size_t i = 0; i < capacity; ++i)
            if (plane.data()[i] != 0)
                std::abort();

    if (__builtin_cpu_supports("bmi2")) {
        GuardedBuffer other(capacity);
        if (fse_decompress_bmi2(other.data(), capacity, section.data(), section.size()) != result)
            std::abort();
        if (capacity > 0 && std::memcmp(other.data(), plane.data(), capacity) != 0)
            std::abort();
    }

    GuardedBuffer weights(255);
    const std::size_t count = fse_decompress_unknown_count(weights.data(), weights.size(),
                                                           section.data(), section.size(), 12);
    if (!FSE_isError(count) && (count < 2 || count > weights.size()))
        std::abort();
    return 0;
}
