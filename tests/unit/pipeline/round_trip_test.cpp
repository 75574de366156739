// Whole files through the encoder and decoder steps, one thread.
#include <gtest/gtest.h>

#include <optional>

#include "container/torva_header.h"
#include "format/cut_rule.h"
#include "tests/unit/pipeline/pipeline_runs.h"

using namespace torva;

namespace {

// Encodes and decodes a WAV; expects both to succeed silently.
Bytes round_trip(const Bytes& input, std::uint8_t mode, Bytes* torva = nullptr) {
    const FileRun encoded = encode_bytes(input, 1, mode);
    EXPECT_TRUE(encoded.accepted);
    EXPECT_EQ(encoded.result, FileResult::ok);
    EXPECT_TRUE(encoded.lines.empty());
    const FileRun decoded = decode_bytes(encoded.output, 1);
    EXPECT_EQ(decoded.result, FileResult::ok);
    EXPECT_TRUE(decoded.lines.empty());
    if (torva != nullptr)
        *torva = encoded.output;
    return decoded.output;
}

TEST(RoundTrip, RestoresEveryFrameLayoutInBothModes) {
    // One frame, one frame with half a frame added, two frames of which the
    // last is just over half a frame, two full frames plus four bytes.
    const std::uint32_t sizes[] = {0, 1000, 1048576, 1572864, 1572868, 2097156};
    for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
        for (std::uint32_t size : sizes) {
            SCOPED_TRACE(testing::Message() << "data size " << size << " mode " << int(mode));
            const Bytes input = build_wav(wav_of_at_least_1kb(music_pcm(size, size)));
            Bytes torva;
            EXPECT_EQ(round_trip(input, mode, &torva), input);
            const std::vector<Record> records = find_records(torva);
            std::uint32_t frames[max_frames];
            ASSERT_EQ(records.size(), cut_frames(size, frames));
            EXPECT_EQ(torva[torva_mode_at], mode);
            // The trailer follows the last record.
            const std::size_t end = records.back().offset + records.back().length;
            EXPECT_EQ(torva.size() - end, input.size() - 44 - size);
        }
    }
}

TEST(RoundTrip, RestoresHeaderLayoutsAndTrailingBytes) {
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
    };
    const std::vector<Case> cases = {
        {"canonical", std::nullopt, 0},
        {"LIST chunk", chunk("LIST", 26), 0},
        {"LIST chunk of 4,096 bytes", chunk("LIST", 4096), 0},
        {"odd LIST chunk without pad", chunk("LIST", 25), 0},
        {"5,000 bytes after the data", std::nullopt, 5000},
        {"100,000 bytes after the data", chunk("LIST", 26), 100000},
    };
    for (const Case& c : cases) {
        for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << c.name << " mode " << int(mode));
            WavFixture wav = canonical_wav(music_pcm(40000, 3));
            wav.extra = c.extra;
            wav.tail = noise_pcm(c.tail, 9, 30000);
            const Bytes input = build_wav(wav);
            EXPECT_EQ(round_trip(input, mode), input);
        }
    }
}

// Loud noise needs escapes: records larger than the frame's PCM (and than
// 2 MiB for the largest frame) must fit the encoder's and decoder's buffers.
TEST(RoundTrip, RestoresFullScaleNoiseWithRecordsAboveTwoMebibytes) {
    for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode));
        const Bytes input = build_wav(canonical_wav(noise_pcm(max_frame_bytes, 5, 32767)));
        Bytes torva;
        EXPECT_EQ(round_trip(input, mode, &torva), input);
        const std::vector<Record> records = find_records(torva);
        ASSERT_EQ(records.size(), 1u);
        // Escapes make the record larger than the frame's PCM bytes.
        EXPECT_GT(records[0].length, mode == 0 ? 2097156u : max_frame_bytes + 8);
        EXPECT_LE(records[0].length, record_bound(max_frame_bytes, mode));
    }
}

} // namespace
