// kit/histogram_template.h: the counting by comparison of histogram.h,
// written once over a vector type and compiled once per instruction set:
// histogram.cpp with SSE2 vectors (16 bytes), x86/histogram_avx2.cpp with
// AVX2 vectors (32 bytes). The including source defines the vector
// operations as static members of a type V:
//   Vector, width (bytes per vector)
//   load(p), zero(), splat(byte)
//   subtract_matches(acc, x, y)  acc minus the byte mask of x == y: counts
//                                the matches, one byte lane each
//   sum_lanes(acc)               the sum of the byte lanes
//   large_mask(x)                bit i set where byte i of x is 8 or more
// Everything here has internal linkage, so each build keeps its own copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kit/histogram.h"

namespace torva {

// One byte lane per value: lane i of acc[v] counts the bytes equal to v at
// position i of the vectors. A lane holds at most 255, so every 255 vectors
// the lanes are summed into the 32-bit counts.
template <class V>
static std::size_t count_small_values_with(const std::uint8_t* src, std::size_t n,
                                           std::uint32_t* count) {
    const typename V::Vector zero = V::zero();
    std::size_t counted = 0;
    std::size_t i = 0;
    while (n - i >= V::width) {
        const std::size_t steps = std::min<std::size_t>((n - i) / V::width, 255);
        typename V::Vector acc[small_value_count];
        for (auto& a : acc)
            a = zero;
        for (std::size_t s = 0; s < steps; ++s, i += V::width) {
            const typename V::Vector x = V::load(src + i);
            for (unsigned v = 0; v < small_value_count; ++v)
                acc[v] = V::subtract_matches(acc[v], x, V::splat(static_cast<std::uint8_t>(v)));
        }
        for (unsigned v = 0; v < small_value_count; ++v) {
            const auto c = static_cast<std::uint32_t>(V::sum_lanes(acc[v]));
            count[v] += c;
            counted += c;
        }
    }
    const std::size_t large = count_small_values_plainly(src + i, n - i, count);
    return (i - counted) + large;
}

// The positions of the bytes of 8 or more come from a mask, so a vector
// without one costs a compare and a test.
template <class V>
static void count_large_values_with(const std::uint8_t* src, std::size_t n, std::uint32_t* count) {
    std::size_t i = 0;
    for (; i + V::width <= n; i += V::width) {
        auto mask = V::large_mask(V::load(src + i));
        while (mask != 0) {
            ++count[src[i + static_cast<unsigned>(__builtin_ctz(mask))]];
            mask &= mask - 1;
        }
    }
    count_large_values_plainly(src + i, n - i, count);
}

} // namespace torva
