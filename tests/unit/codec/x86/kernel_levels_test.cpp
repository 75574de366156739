// The kernel choices by processor level: which variants each level gives (a
// table, nothing run), and at this processor's own level the same choices as
// asking the processor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/decode_variants.h"
#include "codec/encode_kernels.h"
#include "codec/kernel_level.h"
#include "kit/fse.h"
#include "kit/huf.h"

namespace {

std::vector<std::string> encode_names(KernelLevel level) {
    const EncodeKernels* list[max_encode_kernel_variants];
    const std::uint32_t count = runnable_encode_kernels(level, list);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i)
        names.push_back(list[i]->name);
    return names;
}

std::vector<std::string> decode_names(KernelLevel level) {
    DecodeKernels list[max_decode_variants];
    const std::uint32_t count = list_decode_kernels(level, list);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i)
        names.push_back(list[i].name);
    return names;
}

using Names = std::vector<std::string>;

TEST(KernelLevels, EachLevelGivesItsVariantsAndThoseBelow) {
    const struct {
        KernelLevel level;
        Names encode;
        const char* fastest_encode;
        Names decode;
        bool bmi2_decoders;
    } cases[] = {
        {KernelLevel::baseline, {"plain"}, "plain", {"plain"}, false},
        {KernelLevel::sse2, {"plain", "sse2"}, "sse2", {"plain", "sse2"}, false},
        {KernelLevel::avx, {"plain", "sse2"}, "sse2", {"plain", "sse2", "avx"}, false},
        {KernelLevel::avx2,
         {"plain", "sse2", "avx2"},
         "avx2",
         {"plain", "sse2", "avx", "avx2"},
         true},
        {KernelLevel::avx512,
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
        EXPECT_EQ(fastest.name, c.decode.back()) << level;
        EXPECT_EQ(fastest.fse_decompress == fse_decompress_bmi2, c.bmi2_decoders) << level;
        EXPECT_EQ(fastest.huf_decompress == huf_decompress_bmi2, c.bmi2_decoders) << level;
    }
}

// The level of the kernels this processor runs at the most, from the
// decoder's list, which has one variant per level.
KernelLevel processor_level() {
    DecodeKernels all[max_decode_variants];
    const std::uint32_t count = list_decode_kernels(all);
    for (unsigned level = 0; level < kernel_level_count; ++level)
        if (decode_names(static_cast<KernelLevel>(level)).back() == all[count - 1].name)
            return static_cast<KernelLevel>(level);
    ADD_FAILURE() << "no level has the kernels " << all[count - 1].name;
    return KernelLevel::baseline;
}

bool same_kernels(const DecodeKernels& a, const DecodeKernels& b) {
    return a.restore_blocks == b.restore_blocks && a.batch_blocks == b.batch_blocks &&
           a.min_batch_blocks == b.min_batch_blocks && std::string(a.name) == b.name &&
           a.fse_decompress == b.fse_decompress && a.huf_decompress == b.huf_decompress &&
           a.unzigzag_plane == b.unzigzag_plane && a.unzigzag_planes == b.unzigzag_planes;
}

TEST(KernelLevels, TheProcessorsLevelChoosesAsTheProcessorDoes) {
    const KernelLevel level = processor_level();
    EXPECT_EQ(&fastest_encode_kernels(level), &fastest_encode_kernels());
    const EncodeKernels* by_level[max_encode_kernel_variants];
    const EncodeKernels* asked[max_encode_kernel_variants];
    const std::uint32_t count = runnable_encode_kernels(level, by_level);
    ASSERT_EQ(count, runnable_encode_kernels(asked));
    for (std::uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(by_level[i], asked[i]) << asked[i]->name;

    EXPECT_TRUE(same_kernels(fastest_decode_kernels(level), fastest_decode_kernels()));
    DecodeKernels listed[max_decode_variants];
    DecodeKernels listed_asked[max_decode_variants];
    const std::uint32_t decode_count = list_decode_kernels(level, listed);
    ASSERT_EQ(decode_count, list_decode_kernels(listed_asked));
    for (std::uint32_t i = 0; i < decode_count; ++i)
        EXPECT_TRUE(same_kernels(listed[i], listed_asked[i])) << listed_asked[i].name;
}

} // namespace
