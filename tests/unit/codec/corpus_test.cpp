// Real music and speech: every block of every corpus file round-trips in
// both modes, every variant of the encoder's loops codes it to the same
// bytes, and the predictor kernels agree with the defining double evaluation
// at every position. The folder comes from TORVA_CORPUS.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/block_codec.h"
#include "codec/block_encode.h"
#include "codec/decode_kernels.h"
#include "codec/encode_kernels.h"
#include "codec/reference/reference_forms.h"
#include "codec/transforms.h"
#include "codec_test_util.h"
#include "format/channel_stream.h"
#include "tests/support/corpus_test.h"

using namespace torva;

namespace {

// The samples of a WAV file's "data" chunk (its other chunks skipped).
static std::vector<std::int16_t> read_samples(const std::filesystem::path& path) {
    const Bytes data = read_data_chunk(path);
    // An odd last byte is dropped by the division. The bytes are copied unchanged, which gives the
    // right samples on a little-endian host.
    std::vector<std::int16_t> samples(data.size() / 2);
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!samples.empty())
        std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

// Calls visit(block pointer, pairs) for every block of every frame.
template <typename Visit>
static void for_each_block(const std::vector<std::int16_t>& samples, std::uint8_t mode,
                           Visit visit) {
    // Three units meet here: cut_frames and cut_blocks count bytes, offset and at count samples,
    // and visit receives pairs. A block of 16384 bytes therefore moves at by 8192 and is visited
    // as 4096 pairs.
    std::size_t offset = 0; // in samples
    std::vector<std::uint32_t> frames(max_frames);
    // The vector starts with room for max_frames entries and is then cut to the number cut_frames
    // returned.
    frames.resize(cut_frames(static_cast<std::uint32_t>(samples.size() * 2), frames.data()));
    for (std::uint32_t frame : frames) {
        std::uint32_t sizes[max_blocks_per_frame];
        const std::uint32_t blocks = cut_blocks(frame, mode, sizes);
        std::size_t at = offset;
        for (std::uint32_t b = 0; b < blocks; ++b) {
            // A failed ASSERT inside visit returns from the visitor alone, so the remaining blocks
            // are still visited.
            visit(samples.data() + at, sizes[b] / 4);
            at += sizes[b] / 2;
        }
        offset += frame / 2;
    }
}

// Each block is coded and decoded on its own with the portable encoder and the plain decoder. The
// slots are allocated once for the largest block and rewound for every block, which keeps the test
// from allocating output buffers per block.
TEST(CorpusRoundTrip, EveryBlockBothModes) {
    const auto files = corpus_wav_files();
    TORVA_NEED_CORPUS(files, "corpus round trip");
    TestSlot enc(block_bound(max_block_pairs, mode_normal));
    TestSlot dec(4 * max_block_pairs);
    for (const auto& path : files) {
        const std::vector<std::int16_t> samples = read_samples(path);
        ASSERT_FALSE(samples.empty()) << path;
        for (std::uint8_t mode : {mode_normal, mode_fast}) {
            std::uint64_t pcm_total = 0, coded_total = 0;
            for_each_block(samples, mode, [&](const std::int16_t* pcm, std::uint32_t n) {
                enc.slot.position = 0;
                encode_block(pcm_of(pcm), n, enc.slot, mode, portable_encode_kernels());
                // Checks the bound for this n, which is a stricter test than fitting the buffer
                // sized for max_block_pairs.
                ASSERT_LE(enc.slot.position, block_bound(n, mode));
                const FlushRecord record(enc.output.data(), enc.slot.position);
                dec.slot.position = 0;
                std::uint32_t position = 0;
                ASSERT_TRUE(decode_block(record.bytes.get(), record.size, n, dec.slot, &position,
                                         mode, plain_decode_kernels()));
                // The decoder must use up the record exactly. Matching PCM alone would not show
                // that it stopped at the block's end, where the next block of a frame would begin.
                ASSERT_EQ(position, record.size);
                ASSERT_EQ(dec.slot.position, 4 * n);
                ASSERT_EQ(std::memcmp(dec.output.data(), pcm, 4 * std::size_t{n}), 0)
                    << path << " mode " << int(mode);
                pcm_total += 4 * n;
                coded_total += record.size;
            });
            // Records the coded size as a percentage of the PCM size, per file and mode: 1000
            // bytes coded from 4000 give 25. The name's suffix treats a nonzero mode as fast.
            RecordProperty(path.filename().string() + (mode ? "_fast" : "_normal"),
                           std::to_string(100.0 * static_cast<double>(coded_total) /
                                          static_cast<double>(pcm_total)));
        }
    }
}

// Compares coded bytes instead of decoded samples, because two different encodings of a block
// could both decode correctly. The portable kernels set the expected bytes.
TEST(CorpusEncodeVariants, EveryVariantWritesPortableBytes) {
    const auto files = corpus_wav_files();
    TORVA_NEED_CORPUS(files, "variant check");
    const EncodeKernels* variants[max_encode_kernel_variants];
    const std::uint32_t count = runnable_encode_kernels(variants);
    const EncodeKernels& portable = portable_encode_kernels();
    TestSlot want(block_bound(max_block_pairs, mode_normal));
    TestSlot got(block_bound(max_block_pairs, mode_normal));
    std::uint64_t blocks = 0;
    for (const auto& path : files) {
        const std::vector<std::int16_t> samples = read_samples(path);
        for (std::uint8_t mode : {mode_normal, mode_fast}) {
            for_each_block(samples, mode, [&](const std::int16_t* pcm, std::uint32_t n) {
                want.slot.position = 0;
                encode_block(pcm_of(pcm), n, want.slot, mode, portable);
                for (std::uint32_t v = 0; v < count; ++v) {
                    // The list may contain the portable kernels themselves. They are recognised by
                    // address, so the comparison relies on portable_encode_kernels returning the
                    // same object that the list points to.
                    if (variants[v] == &portable)
                        continue;
                    got.slot.position = 0;
                    encode_block(pcm_of(pcm), n, got.slot, mode, *variants[v]);
                    ASSERT_EQ(got.written(), want.written())
                        << path << " mode " << int(mode) << " variant " << variants[v]->name;
                }
                // Reached only when the block's variants all agreed, since a failed ASSERT leaves
                // the lambda earlier.
                ++blocks;
            });
        }
    }
    EXPECT_GT(blocks, 0u);
}

// Runs the encoder's stages one by one on each channel: split, difference, analysis, quantisation,
// residuals. The residuals are then checked against the double form and turned back into the
// channel.
TEST(CorpusPredictor, KernelsMatchDoubleForm) {
    const auto files = corpus_wav_files();
    TORVA_NEED_CORPUS(files, "predictor check");
    // Sized for the largest block and reused, so entries from n on may be left over from an
    // earlier block and are not compared.
    std::vector<std::int32_t> side(max_block_pairs), mid(max_block_pairs), d(max_block_pairs),
        r(max_block_pairs);
    std::uint64_t checked = 0;
    for (const auto& path : files) {
        const std::vector<std::int16_t> samples = read_samples(path);
        for (std::uint8_t mode : {mode_normal, mode_fast}) {
            const std::uint32_t P = predictor_order(mode);
            for_each_block(samples, mode, [&](const std::int16_t* pcm, std::uint32_t n) {
                split_channels(pcm_of(pcm), n, side.data(), mid.data());
                for (const std::int32_t* x : {side.data(), mid.data()}) {
                    const bool second_order = choose_second_order(x, n);
                    apply_difference(x, n, second_order, d.data());
                    // Eight entries cover both modes: P is 8 in normal mode and 2 in fast mode.
                    double a[8];
                    lpc_analyse(d.data(), n, P, a);
                    std::uint8_t b[8];
                    double c[8];
                    for (std::uint32_t k = 0; k < P; ++k) {
                        // The prediction has to use the value read back from the byte, not a[k],
                        // because the byte is all that a decoder receives. For example, -0.5 is
                        // stored as 103.
                        b[k] = quantise_coefficient(a[k]);
                        c[k] = coefficient_value(b[k]);
                    }
                    compute_residuals(d.data(), n, b, P, r.data());
                    // Starts at P because a prediction takes P earlier entries, which the first P
                    // positions do not have.
                    for (std::uint32_t i = P; i < n; ++i)
                        ASSERT_EQ(r[i], d[i] - predict(d.data(), i, c, P)) << path << " " << i;
                    // Restores two channels in one call, so d fills the second place and its
                    // result is not looked at. r is restored in place and must equal x again. The
                    // call has to follow the loop above, which still needs the residuals in r and
                    // the differences in d.
                    restore_channels(r.data(), b, second_order, d.data(), b, second_order, n, P);
                    ASSERT_TRUE(std::equal(r.begin(), r.begin() + n, x));
                    checked += n;
                }
            });
        }
    }
    EXPECT_GT(checked, 0u);
}

} // namespace
