// Real music and speech through decode_blocks: every frame of every corpus
// file, both modes, coded once and decoded with every kernel this processor
// runs, gives back the input. The folder comes from TORVA_CORPUS.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "codec/block_codec.h"
#include "codec/block_decode.h"
#include "codec/decode_variants.h"
#include "codec/encode_kernels.h"
#include "codec_test_util.h"
#include "tests/support/corpus_test.h"

using namespace torva;

namespace {

// Each frame is encoded once, block after block into one slot, and that single record then goes to
// decode_blocks with each kernel in turn. Every result is compared with the input PCM rather than
// with another kernel's output, so kernels sharing the same error would still fail.
TEST(CorpusDecodeBlocks, EveryKernelEveryFrameBothModes) {
    const auto files = corpus_wav_files();
    TORVA_NEED_CORPUS(files, "corpus decode");

    DecodeKernels kernels[max_decode_variants];
    const std::uint32_t kernel_count = list_decode_kernels(kernels);
    // Twice the PCM size, so a frame that grows when coded still has room.
    TestSlot enc(2 * max_frame_bytes);
    TestSlot dec(max_frame_bytes);
    std::uint64_t checked = 0;
    for (const auto& path : files) {
        Bytes data = read_data_chunk(path);
        // Up to three trailing bytes are dropped: 4103 becomes 4100.
        data.resize(data.size() / 4 * 4); // whole stereo frames
        ASSERT_FALSE(data.empty()) << path;
        std::uint32_t frames[max_frames];
        const std::uint32_t frame_count =
            cut_frames(static_cast<std::uint32_t>(data.size()), frames);
        for (std::uint8_t mode : {mode_normal, mode_fast}) {
            std::size_t offset = 0;
            for (std::uint32_t frame = 0; frame < frame_count; ++frame) {
                const std::uint8_t* pcm = data.data() + offset;
                std::uint32_t sizes[max_blocks_per_frame], pairs[max_blocks_per_frame];
                const std::uint32_t count = cut_blocks(frames[frame], mode, sizes);
                // Rewound once per frame and not per block, so the blocks' streams lie back to
                // back as decode_blocks reads them.
                enc.slot.position = 0;
                // The step adds sizes[b] before b moves on. The other way round, it would add the
                // next block's size and, after the last block, read an entry cut_blocks did not
                // count.
                for (std::uint32_t b = 0, at = 0; b < count; at += sizes[b], ++b) {
                    pairs[b] = sizes[b] / pair_bytes;
                    encode_block(pcm + at, pairs[b], enc.slot, mode, fastest_encode_kernels());
                }
                const FlushRecord record(enc.output.data(), enc.slot.position);
                for (std::uint32_t k = 0; k < kernel_count; ++k) {
                    // The output buffer holds exactly one largest frame, so each kernel has to
                    // start from its beginning.
                    dec.slot.position = 0;
                    std::uint32_t position = 0;
                    ASSERT_TRUE(decode_blocks(record.bytes.get(), record.size, pairs, count,
                                              dec.slot, &position, mode, kernels[k]));
                    ASSERT_EQ(position, record.size);
                    ASSERT_EQ(dec.slot.position, frames[frame]);
                    ASSERT_EQ(std::memcmp(dec.output.data(), pcm, frames[frame]), 0)
                        << path << " frame " << frame << " mode " << int(mode) << " "
                        << kernels[k].name;
                }
                offset += frames[frame];
                checked += frames[frame];
            }
        }
    }
    // Fails if the loops ran without decoding anything, which the assertions inside them could not
    // notice.
    EXPECT_GT(checked, 0u);
}

} // namespace
