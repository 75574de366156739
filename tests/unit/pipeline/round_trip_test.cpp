// Whole files through the encoder and decoder steps, one thread.
#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "container/torva_header.h"
#include "tests/support/wav_fixture.h"
#include "tests/unit/pipeline/pipeline_files.h"

namespace {

using RoundTrip = FileTest;

TEST_F(RoundTrip, RestoresEveryFrameLayoutInBothModes) {
    // One frame, one frame with half a frame added, two frames of which the
    // last is just over half a frame, two full frames plus four bytes.
    const std::uint32_t sizes[] = {0, 1000, 1048576, 1572864, 1572868, 2097156};
    for (std::uint8_t mode : {0, 1}) {
        for (std::uint32_t size : sizes) {
            SCOPED_TRACE(testing::Message() << "data size " << size << " mode " << int(mode));
            WavFixture wav = canonical_wav(music_pcm(size, size));
            wav.riff_size = std::max<std::uint32_t>(1024, 36 + size);
            const Bytes input = build_wav(wav);
            EXPECT_EQ(round_trip(wav, 1, mode), input);

            const Bytes torva = read_bytes(path("coded.torva"));
            const std::vector<Record> records = find_records(torva);
            std::uint32_t frames[max_frames];
            ASSERT_EQ(records.size(), cut_frames(size, frames));
            EXPECT_EQ(torva[11], mode);
            EXPECT_EQ(records.back().offset + records.back().length, torva.size());
        }
    }
}

TEST_F(RoundTrip, RestoresHeaderLayoutsAndTrailingBytes) {
    auto chunk = [](const char* id, std::uint32_t bytes) {
        WavChunk c;
        c.id = id;
        c.body = noise_pcm(bytes, bytes, 50);
        return c;
    };
    struct Case {
        const char* name;
        std::optional<WavChunk> extra;
        std::uint32_t tail;
        // The extra chunk the decoded file has instead (same as extra when unset).
        std::optional<std::optional<WavChunk>> restored;
    };
    const std::vector<Case> cases = {
        {"canonical", std::nullopt, 0, {}},
        {"LIST chunk", chunk("LIST", 26), 0, {}},
        {"LIST chunk of 4,096 bytes", chunk("LIST", 4096), 0, {}},
        {"odd LIST chunk without pad", chunk("LIST", 25), 0, {}},
        {"other id comes back as LIST", chunk("bext", 602), 0, chunk("LIST", 602)},
        {"extra chunk of size 0 is dropped", chunk("LIST", 0), 0, std::optional<WavChunk>{}},
        {"5,000 bytes after the data", std::nullopt, 5000, {}},
        {"100,000 bytes after the data", chunk("LIST", 26), 100000, {}},
    };
    for (const Case& c : cases) {
        for (std::uint8_t mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << " mode " << int(mode));
            WavFixture wav = canonical_wav(music_pcm(40000, 3));
            wav.extra = c.extra;
            wav.tail = noise_pcm(c.tail, 9, 30000);
            const Bytes input = build_wav(wav);
            WavFixture expected = wav;
            if (c.restored)
                expected.extra = *c.restored;
            expected.riff_size = static_cast<std::uint32_t>(input.size() - 8);
            EXPECT_EQ(round_trip(wav, 1, mode), build_wav(expected));
        }
    }
}

// Loud noise needs escapes: records larger than the frame's PCM (and than
// 2 MiB for the largest frame) must fit the encoder's and decoder's buffers.
TEST_F(RoundTrip, RestoresFullScaleNoiseWithRecordsAboveTwoMebibytes) {
    for (std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode));
        const WavFixture wav = canonical_wav(noise_pcm(max_frame_bytes, 5, 32767));
        EXPECT_EQ(round_trip(wav, 1, mode), build_wav(wav));
        const std::vector<Record> records = find_records(read_bytes(path("coded.torva")));
        ASSERT_EQ(records.size(), 1u);
        // Escapes make the record larger than the frame's PCM bytes.
        EXPECT_GT(records[0].length, mode == 0 ? 2097156u : max_frame_bytes + 8);
        EXPECT_LE(records[0].length, record_bound(max_frame_bytes, mode));
    }
}

} // namespace
