// Fuzz target: FSE sections of any bytes.
//
// Input: a little-endian u16, the capacity (the plane size a caller passes;
// taken modulo 16,385), then the section. FSE_decompress must return an
// error or exactly the capacity, stay inside both buffers and leave zeros on
// error. The section is read twice, flush against a guard page after its
// end, then before its start (the bit stream is read backwards, so an
// underrun is the likely fault), with the same results; each plane is flush
// against a guard page after its end and must keep its filler before. The
// build of every processor level this machine runs (fse_decompress_at, the
// lower levels forced) must give the same result and bytes. The section is
// also read the way a Huffman tree description is, with the end found from
// the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/cpu_features.h"
#include "kit/fse.h"
#include "kit/fse_internal.h"
#include "tests/fuzz/fuzz_support.h"

using namespace torva;

constexpr std::size_t max_capacity = 16384;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // Planes hold at most 12,288 bytes; larger capacities only cost time.
    const std::size_t capacity = read_input_u16(data, size) % (max_capacity + 1);
    std::size_t result = 0;
    std::size_t count = 0;
    std::vector<std::uint8_t> first;
    for (const Guard guard : both_guards) {
        GuardedBuffer section(data + 2, size - 2, guard);
        GuardedBuffer plane(capacity);
        const std::size_t r =
            FSE_decompress(plane.data(), capacity, section.data(), section.size());
        if (!plane.intact())
            std::abort();
        if (guard == both_guards[0]) {
            if (!FSE_isError(r) && r != capacity)
                std::abort();
            first = plane.contents();
            if (FSE_isError(r) && first != std::vector<std::uint8_t>(capacity, 0))
                std::abort();
            result = r;
        } else if (r != result || plane.contents() != first) {
            std::abort();
        }

        for (unsigned i = 0; i <= static_cast<unsigned>(cpu_level()); ++i) {
            GuardedBuffer other(capacity);
            if (fse_decompress_at(static_cast<CpuLevel>(i), other.data(), capacity, section.data(),
                                  section.size()) != result ||
                !other.intact() || other.contents() != first)
                std::abort();
        }

        GuardedBuffer weights(255);
        const std::size_t c = fse_decompress_unknown_count(weights.data(), weights.size(),
                                                           section.data(), section.size(), 12);
        if ((!FSE_isError(c) && (c < 2 || c > weights.size())) || !weights.intact())
            std::abort();
        if (guard == both_guards[0])
            count = c;
        else if (c != count)
            std::abort();
    }
    return 0;
}
