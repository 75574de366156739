// Fuzz target: Huff0 sections of any bytes.
//
// Input: a little-endian u16, the plane size n, then the section.
// HUF_decompress must return an error or exactly n and stay inside both
// buffers, each placed against a guard page. Its two decoders, forced one
// after the other, must agree with it, and so must its BMI2 build where the
// processor has BMI2.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "kit/huf.h"
#include "kit/huf_internal.h"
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
    // HUF_decompress picks one of two decoders; each must give the same
    // result, and the same bytes on success.
    for (const HufDecoder decoder : {HufDecoder::one_symbol, HufDecoder::runs}) {
        GuardedBuffer other(n);
        if (huf_decompress_using(other.data(), n, section.data(), section.size(), decoder) !=
            result)
            std::abort();
        if (!HUF_isError(result) && n > 0 && std::memcmp(other.data(), plane.data(), n) != 0)
            std::abort();
    }
    if (__builtin_cpu_supports("bmi2")) {
        GuardedBuffer other(n);
        if (huf_decompress_bmi2(other.data(), n, section.data(), section.size()) != result)
            std::abort();
        if (!HUF_isError(result) && n > 0 && std::memcmp(other.data(), plane.data(), n) != 0)
            std::abort();
    }
    return 0;
}
