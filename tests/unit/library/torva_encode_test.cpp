// libtorva's encode calls: the encoder program's bytes, from files and memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/unit/library/library_fixtures.h"
#include "tests/unit/library/torva_fixtures.h"

using namespace torva;

namespace {

using TorvaEncode = TempFolderTest;

TEST_F(TorvaEncode, FileAndMemoryGiveTheEncoderProgramsBytes) {
    // The 700,000 bytes after the first frame are more than half a frame (524,288), so they form a
    // last frame of their own.
    WavFixture fixture = canonical_wav(music_pcm(test_frame_bytes + 700000, 21));
    fixture.extra = WavChunk{"LIST", noise_pcm(13, 22, 100), {}, false};
    fixture.tail = noise_pcm(77, 23, 100);
    const std::string wav = path("in.wav");
    ASSERT_TRUE(write_bytes(wav, build_wav(fixture)));
    for (const int level : {TORVA_MODE_NORMAL, TORVA_MODE_FAST}) {
        SCOPED_TRACE(level);
        std::string error;
        const std::string reference = path("reference.torva");
        // The reference comes from encode_wav, another entry point than the torva_ calls, which
        // both the memory and the file results are held against.
        ASSERT_TRUE(encode_wav(wav, reference, static_cast<std::uint8_t>(level), &error)) << error;
        const TorvaFile from_memory = encode_fixture(fixture, level, 3);
        EXPECT_TRUE(from_memory.torva == read_bytes(reference));
        for (const int threads : {0, 1, 4}) {
            torva_encode_options options;
            // Must come before the fields are set, since it fills in the whole struct. It also
            // sets replace to 1, which lets each pass write over the out.torva of the pass before.
            torva_encode_options_init(&options);
            options.level = level;
            options.threads = threads;
            const std::string out = path("out.torva");
            ASSERT_EQ(torva_encode_file(wav.c_str(), out.c_str(), &options), TORVA_OK);
            EXPECT_TRUE(read_bytes(out) == read_bytes(reference)) << threads << " threads";
        }
    }
    // No options: Normal on the calling thread.
    ASSERT_EQ(torva_encode_file(wav.c_str(), path("default.torva").c_str(), nullptr), TORVA_OK);
    // encode_fixture uses its default of two threads here, which is no obstacle: the loop above
    // holds the bytes equal for different thread counts.
    EXPECT_TRUE(read_bytes(path("default.torva")) == encode_fixture(fixture, 0).torva);
}

// The searching levels write Normal-mode files, the same bytes from files
// and memory on every thread count, smaller than Normal's, that read back
// as the WAV.
TEST_F(TorvaEncode, BestLevelsWriteSmallerNormalFiles) {
    // Here the 300,000 bytes left over are less than half a frame, so they join the second frame,
    // which then holds 1,348,576 bytes.
    WavFixture fixture = canonical_wav(music_pcm(2 * test_frame_bytes + 300000, 31));
    fixture.tail = noise_pcm(40, 32, 100);
    const std::string wav = path("in.wav");
    ASSERT_TRUE(write_bytes(wav, build_wav(fixture)));
    const TorvaFile normal = encode_fixture(fixture, TORVA_MODE_NORMAL);
    for (const int level : {TORVA_MODE_BEST, TORVA_MODE_BEST2}) {
        SCOPED_TRACE(level);
        const TorvaFile best = encode_fixture(fixture, level, 3);
        // Strictly smaller, so a search that found nothing better than Normal for this signal
        // would fail.
        EXPECT_LT(best.torva.size(), normal.torva.size());
        for (const int threads : {0, 1, 4}) {
            torva_encode_options options;
            torva_encode_options_init(&options);
            options.level = level;
            options.threads = threads;
            const std::string out = path("out.torva");
            ASSERT_EQ(torva_encode_file(wav.c_str(), out.c_str(), &options), TORVA_OK);
            // best.torva was made in memory on three threads, so this compares file with memory
            // and thread counts with one another at once.
            EXPECT_TRUE(read_bytes(out) == best.torva) << threads << " threads";
        }
        Handle h;
        ASSERT_EQ(torva_open_memory(best.torva.data(), best.torva.size(), &h.h), TORVA_OK);
        torva_info info;
        ASSERT_EQ(torva_get_info(h.h, &info), TORVA_OK);
        // The level is a choice of the encoder and is not kept in the file: a reader sees plain
        // Normal mode for both.
        EXPECT_EQ(info.mode, TORVA_MODE_NORMAL);
        Bytes back(info.wav_bytes);
        ASSERT_EQ(torva_decode_wav(h.h, back.data(), back.size(), 2, nullptr, nullptr), TORVA_OK);
        // The buffer was sized from wav_bytes, so the comparison also covers the 40 bytes of tail
        // after the audio.
        EXPECT_TRUE(back == best.wav);
    }
}

} // namespace
