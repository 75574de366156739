// The cut rule for frames and blocks, on the sizes where it changes course.
#include "format/cut_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace torva;

namespace {

// A remainder of up to one and a half frames stays whole as the last frame; one byte more splits
// off another full frame. So 1572864 gives one frame, while 1572865 gives 1048576 and 524289.
TEST(CutRule, CutsDataIntoFrames) {
    struct Case {
        std::uint32_t data_size;
        std::vector<std::uint32_t> sizes; // all but the last are 1,048,576 when count > size()
        std::uint32_t count;
    };
    const std::vector<Case> cases = {
        {0, {0}, 1},
        {1000, {1000}, 1},
        {1048575, {1048575}, 1},
        {1048576, {1048576}, 1},
        {1572864, {1572864}, 1},
        {1572865, {1048576, 524289}, 2},
        {2097152, {1048576, 1048576}, 2},
        {2097153, {1048576, 1048577}, 2},
        {3145736, {1048576, 1048576, 1048584}, 3},
        {5242880, {1048576, 1048576, 1048576, 1048576, 1048576}, 5},
        {4294967295u, {1048575}, 4096},
        {4294443008u, {1572864}, 4095}, // 4095 frames plus exactly half a frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data_size);
        // The extra slot keeps sizes[count] in range even when count equals max_frames, and its
        // fill value shows whether anything was written past the last frame.
        std::vector<std::uint32_t> sizes(max_frames + 1, 0xdeadbeef);
        const std::uint32_t count = cut_frames(c.data_size, sizes.data());
        // Stops the test on a mismatch, since the loop below indexes sizes by count.
        ASSERT_EQ(count, c.count);
        // 64 bits wide, so a sum past the 32-bit range cannot wrap round and match data_size by
        // accident.
        std::uint64_t total = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Counts from the end, 1 for the last frame, to line c.sizes up with the final frames.
            // With sizes {1572864} and count 4095, only i = 4094 reads the list.
            const std::size_t tail = count - i;
            const std::uint32_t expected =
                tail <= c.sizes.size() ? c.sizes[c.sizes.size() - tail] : frame_bytes;
            total += sizes[i];
            EXPECT_EQ(sizes[i], expected) << "frame " << i;
        }
        EXPECT_EQ(total, c.data_size);
        EXPECT_EQ(sizes[count], 0xdeadbeef);
    }
}

TEST(CutRule, CutsFramesIntoBlocks) {
    struct Case {
        std::uint32_t frame_size;
        std::uint8_t mode;
        std::vector<std::uint32_t> last; // the last sizes; the others are whole blocks
        std::uint32_t count;
    };
    // Normal blocks are 16384 bytes and fast ones 32768, with the same one-and-a-half limit:
    // 1048576 + 8192 is 63 blocks plus 24576, and one byte more makes 65 blocks.
    const std::vector<Case> cases = {
        {0, mode_normal, {0}, 1},
        {1000, mode_normal, {1000}, 1},
        {24576, mode_normal, {24576}, 1},
        {24580, mode_normal, {16384, 8196}, 2},
        {1048576, mode_normal, {16384}, 64},
        {1048576 + 8192, mode_normal, {24576}, 64},
        {1048576 + 8193, mode_normal, {16384, 8193}, 65},
        {1572864, mode_normal, {16384}, 96},
        {1048576, mode_fast, {32768}, 32},
        {1572864, mode_fast, {32768}, 48},
        {49152, mode_fast, {49152}, 1},
        {49156, mode_fast, {32768, 16388}, 2},
        {24580, 7, {16384, 8196}, 2}, // any mode but 1 is Normal
    };
    for (const Case& c : cases) {
        // The cast prints the mode as a number; a std::uint8_t would stream as a character.
        SCOPED_TRACE(testing::Message() << c.frame_size << " mode " << int(c.mode));
        std::vector<std::uint32_t> sizes(max_blocks_per_frame + 1, 0xdeadbeef);
        const std::uint32_t count = cut_blocks(c.frame_size, c.mode, sizes.data());
        ASSERT_EQ(count, c.count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t tail = count - i;
            // Mode 7 lists both its sizes, so block_bytes is not called for it here.
            const std::uint32_t expected =
                tail <= c.last.size() ? c.last[c.last.size() - tail] : block_bytes(c.mode);
            EXPECT_EQ(sizes[i], expected) << "block " << i;
        }
        EXPECT_EQ(sizes[count], 0xdeadbeef);
    }
}

} // namespace
