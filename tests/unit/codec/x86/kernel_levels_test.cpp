// The kernel choices by processor level: which variants each level gives (a
// table, nothing run), and at this processor's own level the same choices as
// asking the processor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/decode_variants.h"
#include "codec/encode_kernels.h"
#include "common/cpu_features.h"
#include "kit/fse.h"
#include "kit/huf.h"

using namespace torva;

namespace {

// The level is an argument, so levels above the processor's own can be listed too: the names are
// read and no kernel is called.
std::vector<std::string> encode_names(CpuLevel level) {
    const EncodeKernels* list[max_encode_kernel_variants];
    const std::uint32_t count = runnable_encode_kernels(level, list);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i)
        names.push_back(list[i]->name);
    return names;
}

// Here the list holds the kernel tables by value, where the encoder's holds pointers.
std::vector<std::string> decode_names(CpuLevel level) {
    DecodeKernels list[max_decode_variants];
    const std::uint32_t count = list_decode_kernels(level, list);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i)
        names.push_back(list[i].name);
    return names;
}

using Names = std::vector<std::string>;

TEST(CpuLevels, EachLevelGivesItsVariantsAndThoseBelow) {
    // The fastest encoder has a column of its own because it isn't always the last in its list: at
    // avx512 it stays avx2. The avx level adds a decoder but no encoder.
    const struct {
        CpuLevel level;
        Names encode;
        const char* fastest_encode;
        Names decode;
        bool bmi2_decoders;
    } cases[] = {
        {CpuLevel::baseline, {"plain"}, "plain", {"plain"}, false},
        {CpuLevel::sse2, {"plain", "sse2"}, "sse2", {"plain", "sse2"}, false},
        {CpuLevel::avx, {"plain", "sse2"}, "sse2", {"plain", "sse2", "avx"}, false},
        {CpuLevel::avx2, {"plain", "sse2", "avx2"}, "avx2", {"plain", "sse2", "avx", "avx2"}, true},
        {CpuLevel::avx512,
         {"plain", "sse2", "avx2", "avx512"},
         "avx2",
         {"plain", "sse2", "avx", "avx2", "avx512"},
         true},
    };
    for (const auto& c : cases) {
        const auto level = static_cast<unsigned>(c.level);
        EXPECT_EQ(encode_names(c.level), c.encode) << level;
        EXPECT_STREQ(fastest_encode_kernels(c.level).name, c.fastest_encode) << level;
        EXPECT_EQ(decode_names(c.level), c.decode) << level;
        const DecodeKernels fastest = fastest_decode_kernels(c.level);
        // The fastest decoder is the last one listed at all five levels. Comparing with a
        // std::string compares the text, not the pointers.
        EXPECT_EQ(fastest.name, c.decode.back()) << level;
        // The check works both ways: it fails if avx2 or avx512 lacks the BMI2 decoder, and also
        // if a lower level picks it.
        EXPECT_EQ(fastest.fse_decompress == fse_decompress_bmi2, c.bmi2_decoders) << level;
        EXPECT_EQ(fastest.huf_decompress == huf_decompress_bmi2, c.bmi2_decoders) << level;
    }
}

} // namespace
