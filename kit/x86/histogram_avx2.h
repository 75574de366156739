// kit/x86/histogram_avx2.h: the counting by comparison built for the avx2
// level (histogram_avx2.cpp), which histogram.cpp calls at that level and
// above only. The same contracts as count_small_values and
// count_large_values (kit/histogram.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace torva {

std::size_t count_small_values_avx2(const std::uint8_t* src, std::size_t n, std::uint32_t* count);
void count_large_values_avx2(const std::uint8_t* src, std::size_t n, std::uint32_t* count);

} // namespace torva
