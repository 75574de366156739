// libtorva's encode calls: the encoder program's bytes, from files and memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/unit/library/library_fixtures.h"
#include "tests/unit/library/torva_fixtures.h"

namespace {

using TorvaEncode = TempFolderTest;

TEST_F(TorvaEncode, FileAndMemoryGiveTheEncoderProgramsBytes) {
    WavFixture fixture = canonical_wav(music_pcm(test_frame_bytes + 700000, 21));
    fixture.extra = WavChunk{"LIST", noise_pcm(13, 22, 100), {}, false};
    fixture.tail = noise_pcm(77, 23, 100);
    const std::string wav = path("in.wav");
    ASSERT_TRUE(write_bytes(wav, build_wav(fixture)));
    for (const int level : {TORVA_MODE_NORMAL, TORVA_MODE_FAST}) {
        SCOPED_TRACE(level);
        std::string error;
        const std::string reference = path("reference.torva");
        ASSERT_TRUE(encode_wav(wav, reference, static_cast<std::uint8_t>(level), &error)) << error;
        const TorvaFile from_memory = encode_fixture(fixture, level, 3);
        EXPECT_TRUE(from_memory.torva == read_bytes(reference));
        for (const int threads : {0, 1, 4}) {
            torva_encode_options options;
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
    EXPECT_TRUE(read_bytes(path("default.torva")) == encode_fixture(fixture, 0).torva);
}

TEST_F(TorvaEncode, BestLevelsAreNotThereYet) {
    const std::string wav = path("in.wav");
    ASSERT_TRUE(write_bytes(wav, build_wav(canonical_wav(music_pcm(40000, 1)))));
    for (const int level : {TORVA_MODE_BEST, TORVA_MODE_BEST2}) {
        torva_encode_options options;
        torva_encode_options_init(&options);
        options.level = level;
        EXPECT_EQ(torva_encode_file(wav.c_str(), path("out.torva").c_str(), &options),
                  TORVA_ERROR_NOT_SUPPORTED);
        EXPECT_FALSE(std::filesystem::exists(path("out.torva")));
    }
}

} // namespace
