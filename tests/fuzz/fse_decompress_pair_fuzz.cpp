// Fuzz target: two FSE sections of any bytes decoded together.
//
// Input: three little-endian u16, the two capacities (each taken modulo
// 16,385) and the first section's length (modulo what is left plus one),
// then the two sections one after the other. fse_decompress_pair must give
// each section exactly the result and the plane of FSE_decompress alone,
// whatever the other section holds, and stay inside all four buffers; so
// must the pair build of every processor level this machine runs
// (fse_decompress_pair_at, the lower levels forced). The sections are
// placed flush against a guard page after their end when the input's size
// is even, before their start when it is odd (the bit streams are read
// backwards, so an underrun is the likely fault).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/cpu_features.h"
#include "kit/fse.h"
#include "tests/fuzz/fuzz_support.h"

using namespace torva;

constexpr std::size_t max_capacity = 16384;
constexpr std::size_t fields = 6;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < fields)
        return 0;
    const std::size_t capacity[2] = {read_input_u16(data, size) % (max_capacity + 1),
                                     read_input_u16(data + 2, size - 2) % (max_capacity + 1)};
    const std::size_t rest = size - fields;
    const std::size_t first_size = read_input_u16(data + 4, size - 4) % (rest + 1);
    const std::uint8_t* const body = data + fields;
    const Guard guard = guard_by_size(size);
    const GuardedBuffer section[2] = {GuardedBuffer(body, first_size, guard),
                                      GuardedBuffer(body + first_size, rest - first_size, guard)};

    // Each section alone.
    std::size_t result[2];
    std::vector<std::uint8_t> plane[2];
    for (int k = 0; k < 2; ++k) {
        GuardedBuffer out(capacity[k]);
        result[k] = FSE_decompress(out.data(), capacity[k], section[k].data(), section[k].size());
        if (!out.intact())
            std::abort();
        plane[k] = out.contents();
    }

    const auto check = [&](auto pair) {
        GuardedBuffer out[2] = {GuardedBuffer(capacity[0]), GuardedBuffer(capacity[1])};
        FseSectionJob job[2];
        for (int k = 0; k < 2; ++k)
            job[k] = {out[k].data(), capacity[k], section[k].data(), section[k].size(), 0};
        pair(job[0], job[1]);
        for (int k = 0; k < 2; ++k)
            if (job[k].result != result[k] || !out[k].intact() || out[k].contents() != plane[k])
                std::abort();
    };
    check([](FseSectionJob& a, FseSectionJob& b) { fse_decompress_pair(a, b); });
    // The tables in the caller's room instead of the stack.
    GuardedBuffer room(fse_pair_tables_bytes);
    check([&room](FseSectionJob& a, FseSectionJob& b) { fse_decompress_pair(a, b, room.data()); });
    for (unsigned i = 0; i <= static_cast<unsigned>(cpu_level()); ++i)
        check([i](FseSectionJob& a, FseSectionJob& b) {
            fse_decompress_pair_at(static_cast<CpuLevel>(i), a, b);
        });
    return 0;
}
