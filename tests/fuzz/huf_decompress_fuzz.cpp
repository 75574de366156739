// Fuzz target: Huff0 sections of any bytes.
//
// Input: a little-endian u16, the plane size n, then the section.
// HUF_decompress must return an error or exactly n and stay inside both
// buffers. The section is read twice, flush against a guard page after its
// end, then before its start (the streams are read backwards, so an
// underrun is the likely fault), with the same results; each plane is flush
// against a guard page after its end and must keep its filler before. The
// two decoders, forced one after the other, must agree with HUF_decompress,
// and so must the build of every processor level this machine runs
// (huf_decompress_at, the lower levels forced).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "common/cpu_features.h"
#include "kit/huf.h"
#include "kit/huf_internal.h"
#include "tests/fuzz/fuzz_support.h"

using namespace torva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t n = read_input_u16(data, size);
    std::size_t result = 0;
    std::vector<std::uint8_t> first;
    // The same result everywhere, and on success the same bytes.
    const auto agrees = [&](std::size_t r, const GuardedBuffer& plane) {
        return r == result && plane.intact() && (HUF_isError(r) || plane.contents() == first);
    };
    for (const Guard guard : both_guards) {
        GuardedBuffer section(data + 2, size - 2, guard);
        GuardedBuffer plane(n);
        const std::size_t r = HUF_decompress(plane.data(), n, section.data(), section.size());
        if (guard == both_guards[0]) {
            if ((!HUF_isError(r) && r != n) || !plane.intact())
                std::abort();
            result = r;
            first = plane.contents();
        } else if (!agrees(r, plane)) {
            std::abort();
        }
        // HUF_decompress picks one of two decoders; each must give the same
        // result, and the same bytes on success.
        for (const HufDecoder decoder : {HufDecoder::one_symbol, HufDecoder::runs}) {
            GuardedBuffer other(n);
            if (!agrees(
                    huf_decompress_using(other.data(), n, section.data(), section.size(), decoder),
                    other))
                std::abort();
        }
        for (unsigned i = 0; i <= static_cast<unsigned>(cpu_level()); ++i) {
            GuardedBuffer other(n);
            if (!agrees(huf_decompress_at(static_cast<CpuLevel>(i), other.data(), n, section.data(),
                                          section.size()),
                        other))
                std::abort();
        }
    }
    return 0;
}
