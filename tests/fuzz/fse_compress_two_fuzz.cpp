// Fuzz target: two planes compressed in one pass (fse_compress_two) against
// one call each.
//
// Input: a little-endian u16, where the first plane ends (taken modulo the
// bytes after the four-byte prefix, plus one); one byte of capacity choices,
// two bits per plane (the bound, the least the fast writer takes, the
// plane's size, half of it); one byte of head choices, four bits per plane
// (the counted head in fourteenths of the plane, 15 for one byte more than
// the plane, which the coder ignores); then the bytes of both planes. For
// the portable entry point and the build of every level this machine runs,
// each plane's result and whole output buffer must be those of its own
// fse_compress_with_head_counts call of that level.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/cpu_features.h"
#include "kit/fse.h"
#include "tests/fuzz/fuzz_support.h"

using namespace torva;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::size_t capacity_for(unsigned choice, std::size_t n) {
    switch (choice & 3) {
    case 0:
        return FSE_compressBound(n);
    case 1:
        return n + 7;
    case 2:
        return n;
    default:
        return n / 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    const std::uint8_t* body = data + 4;
    const std::size_t body_size = size - 4;
    const std::size_t split = read_input_u16(data, size) % (body_size + 1);
    const std::uint8_t* src[2] = {body, body + split};
    const std::size_t n[2] = {split, body_size - split};
    std::size_t capacity[2];
    std::size_t head[2];
    std::vector<std::uint32_t> count[2];
    for (unsigned i = 0; i < 2; ++i) {
        capacity[i] = capacity_for(data[2] >> (2 * i), n[i]);
        const unsigned h = (data[3] >> (4 * i)) & 15;
        head[i] = h == 15 ? n[i] + 1 : n[i] * h / 14;
        count[i].assign(256, 0);
        for (std::size_t j = 0; j < std::min(head[i], n[i]); ++j)
            ++count[i][src[i][j]];
    }
    constexpr std::uint8_t filler = 0xa7;
    for (unsigned l = 0; l <= static_cast<unsigned>(cpu_level()); ++l) {
        const auto level = static_cast<CpuLevel>(l);
        Bytes single[2];
        std::size_t single_result[2];
        for (unsigned i = 0; i < 2; ++i) {
            single[i].assign(capacity[i] + 1, filler);
            single_result[i] = fse_compress_at(level, single[i].data(), capacity[i], src[i], n[i],
                                               count[i].data(), head[i]);
        }
        for (const bool at_level : {false, true}) {
            if (!at_level && level != portable_cpu_level)
                continue;
            Bytes out[2];
            FsePlane planes[2];
            for (unsigned i = 0; i < 2; ++i) {
                out[i].assign(capacity[i] + 1, filler);
                planes[i] = {out[i].data(), capacity[i], src[i], n[i], count[i].data(), head[i]};
            }
            std::size_t result[2];
            if (at_level)
                fse_compress_two_at(level, planes, result);
            else
                fse_compress_two(planes, result);
            for (unsigned i = 0; i < 2; ++i)
                if (result[i] != single_result[i] || out[i] != single[i])
                    std::abort();
        }
    }
    return 0;
}
