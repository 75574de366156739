// libtorva's whole-file calls: the WAV image, and verify's damage reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_order.h"
#include "tests/unit/library/torva_fixtures.h"

using namespace torva;

namespace {

// State shared by the tests here: collect appends to it and never clears it, so whoever counts
// reports must clear it before the call, as verify_bytes does for its callers.
std::vector<torva_damage> collected;

// Copies the record, so the tests can inspect it after the reporting call has returned. The
// context is ignored, and the callers pass nullptr for it.
void collect(void* /*context*/, const torva_damage* damage) { collected.push_back(*damage); }

// Runs verify on the bytes and returns its status; the damage lands in
// `collected`.
int verify_bytes(const Bytes& torva, int threads) {
    collected.clear();
    Handle handle;
    int status = torva_open_memory(torva.data(), torva.size(), &handle.h);
    // A file that cannot be opened gives back its open status with `collected` empty, so the
    // status alone tells a refusal from damage.
    if (status == TORVA_OK)
        status = torva_verify(handle.h, threads, collect, nullptr);
    return status;
}

TEST(ThreadsTorvaCheck, WavImageIsTheWavFileForEveryThreadCount) {
    for (const int level : {TORVA_MODE_NORMAL, TORVA_MODE_FAST}) {
        const TorvaFile& file = shared_file("long_last", level);
        Handle handle;
        ASSERT_EQ(torva_open_memory(file.torva.data(), file.torva.size(), &handle.h), TORVA_OK);
        // One handle serves all three thread counts: decoding the whole file does not use up a
        // handle over memory.
        for (const int threads : {0, 1, 3}) {
            SCOPED_TRACE(std::to_string(level) + " threads " + std::to_string(threads));
            Bytes image(file.wav.size() + 5, 0xee); // room to spare stays untouched
            collected.clear();
            EXPECT_EQ(
                torva_decode_wav(handle.h, image.data(), image.size(), threads, collect, nullptr),
                TORVA_OK);
            EXPECT_TRUE(collected.empty());
            // Covers the WAV's own length only. The five spare bytes come after it, and the next
            // check looks at the last of them.
            EXPECT_TRUE(std::equal(file.wav.begin(), file.wav.end(), image.begin()));
            EXPECT_EQ(image.back(), 0xee);
        }
        EXPECT_EQ(verify_bytes(file.torva, 2), TORVA_OK);
        EXPECT_TRUE(collected.empty());
    }
}

// Two frames damaged in two ways: verify names exactly those, with their
// places, for every thread count; the streaming read delivers them and
// stops at their ends.
TEST(TorvaCheck, VerifyFindsExactlyTheDamagedFrames) {
    const TorvaFile& file = shared_file("extra_frame", TORVA_MODE_NORMAL);
    Bytes damaged = file.torva;
    const std::size_t first = record_offset(damaged, 0);
    const std::size_t last = record_offset(damaged, 2);
    // A record opens with a four-byte little-endian length, so offset 4 is the first byte after
    // it. One flipped bit there leaves the coding alone, and the read further down still delivers
    // frame 0.
    damaged[first + 4] ^= 0x01;                                   // frame 0's check value
    // Half of the record's stored length, counted from the record's start, lands near its middle,
    // far past the length and the check value.
    damaged[last + read_le32(damaged.data() + last) / 2] ^= 0x5a; // frame 2's coding
    for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(verify_bytes(damaged, threads), TORVA_ERROR_DAMAGED);
        ASSERT_EQ(collected.size(), 2u);
        // The reports must come in file order even with eight threads, so index 0 is frame 0 and
        // index 1 is frame 2.
        EXPECT_EQ(collected[0].kind, TORVA_DAMAGE_FRAME);
        EXPECT_EQ(collected[0].frame, 0u);
        EXPECT_EQ(collected[0].data_offset, 0u);
        EXPECT_EQ(collected[0].file_offset, first);
        EXPECT_EQ(collected[1].kind, TORVA_DAMAGE_FRAME);
        EXPECT_EQ(collected[1].frame, 2u);
        EXPECT_EQ(collected[1].frame_bytes, 600000u);
        EXPECT_EQ(collected[1].data_offset, 2u * test_frame_bytes);
        EXPECT_EQ(collected[1].file_offset, last);
    }
    char line[128];
    torva_damage_line(&collected[1], line, sizeof line);
    // The 1200000 equals frame number 2 times that frame's 600,000 bytes. It is not data_offset,
    // which is 2,097,152 for the same report.
    EXPECT_STREQ(line, "The decoded file has a corruption in the frame 2! (around byte 1200000)");

    Handle handle;
    ASSERT_EQ(torva_open_memory(damaged.data(), damaged.size(), &handle.h), TORVA_OK);
    std::vector<std::int16_t> samples(2 * 400000);
    std::size_t got = 0;
    // Asks for 400,000 sample frames but gets 262,144: a read that meets a damaged frame stops at
    // that frame's end, so the status speaks for one frame.
    EXPECT_EQ(torva_read(handle.h, samples.data(), 400000, &got), TORVA_ERROR_DAMAGED);
    EXPECT_EQ(got, test_frame_pairs); // frame 0, whose samples are intact
    // Asks for exactly frame 1, so the damage in frame 2 cannot touch this status.
    EXPECT_EQ(torva_read(handle.h, samples.data(), test_frame_pairs, &got), TORVA_OK);
    EXPECT_EQ(got, test_frame_pairs); // frame 1
    EXPECT_EQ(torva_read(handle.h, samples.data(), 400000, &got), TORVA_ERROR_DAMAGED);
    EXPECT_EQ(got, 150000u); // frame 2, the rest of the file
}

// Damage that ends the records: the frames before stay readable, and verify
// and the image say where the records end.
TEST(TorvaCheck, RecordsThatEndEarlyLeaveTheFramesBefore) {
    const TorvaFile& file = shared_file("extra_frame", TORVA_MODE_FAST);
    const std::size_t second = record_offset(file.torva, 1);
    struct Case {
        const char* name;
        Bytes torva;
        int kind;
    };
    // Keeps frame 0 whole and 999 bytes of record 1: its length can still be read, but the data it
    // promises is not all there.
    Case cases[] = {{"cut short", Bytes(file.torva.data(), file.torva.data() + second + 999),
                     TORVA_DAMAGE_CUT_SHORT},
                    {"record length", file.torva, TORVA_DAMAGE_RECORD}};
    cases[1].torva[second] = 3; // a length below the smallest record
    // These are the upper three bytes of the little-endian length. Left as they were, they would
    // keep the length large instead of making it 3.
    cases[1].torva[second + 1] = cases[1].torva[second + 2] = cases[1].torva[second + 3] = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verify_bytes(c.torva, 2), TORVA_ERROR_DAMAGED);
        // One report stands for both lost frames, 1 and 2.
        ASSERT_EQ(collected.size(), 1u);
        EXPECT_EQ(collected[0].kind, c.kind);
        EXPECT_EQ(collected[0].frame, 1u);
        EXPECT_EQ(collected[0].file_offset, second);

        Handle handle;
        ASSERT_EQ(torva_open_memory(c.torva.data(), c.torva.size(), &handle.h), TORVA_OK);
        torva_info info;
        ASSERT_EQ(torva_get_info(handle.h, &info), TORVA_OK);
        // The count stays at 3 while readable_frames falls to 1, so the two must not be taken for
        // each other when a file is damaged.
        EXPECT_EQ(info.frame_count, 3u);
        EXPECT_EQ(info.readable_frames, 1u);
        EXPECT_EQ(info.trailer_bytes, 0u);
        std::vector<std::int16_t> samples(2 * 300000);
        std::size_t got = 0;
        // 300,000 is more than the 262,144 sample frames of frame 0, so the read runs into the
        // lost frame and returns the good samples together with the error.
        EXPECT_EQ(torva_read(handle.h, samples.data(), 300000, &got), TORVA_ERROR_UNREACHABLE);
        EXPECT_EQ(got, test_frame_pairs);
        // Sample frame 524,288 is the start of frame 2, which cannot be reached. The seek succeeds
        // all the same, and the next read reports the loss with nothing delivered.
        ASSERT_EQ(torva_seek(handle.h, 2 * test_frame_pairs), TORVA_OK); // seeking is allowed
        EXPECT_EQ(torva_read(handle.h, samples.data(), 1, &got), TORVA_ERROR_UNREACHABLE);
        EXPECT_EQ(got, 0u);

        Bytes image(file.wav.size(), 0);
        collected.clear();
        EXPECT_EQ(torva_decode_wav(handle.h, image.data(), image.size(), 1, collect, nullptr),
                  TORVA_ERROR_DAMAGED);
        ASSERT_EQ(collected.size(), 1u);
        EXPECT_EQ(collected[0].kind, c.kind);
        // 44 header bytes plus one frame of 1,048,576 bytes: the first 1,048,620 bytes of the
        // image are real.
        const std::size_t stored = 44 + test_frame_bytes;
        EXPECT_TRUE(std::equal(file.wav.begin(), file.wav.begin() + stored, image.begin()));
        // Nothing of frames 1 and 2 may show up in the image: the buffer began as zeros and must
        // still be zero from there on.
        EXPECT_TRUE(
            std::all_of(image.begin() + stored, image.end(), [](auto b) { return b == 0; }));
    }
}

// A RIFF size smaller than the content: the image stops at it, once reported.
TEST(TorvaCheck, ContentLongerThanTheRiffSizeStopsThere) {
    Bytes torva = shared_file("extra_frame", TORVA_MODE_NORMAL).torva;
    // The RIFF size leaves out the first 8 bytes of a WAV file, so 100 announces a file of 108
    // bytes, the size of the image below.
    write_le32(torva.data() + 12, 100);
    Handle handle;
    ASSERT_EQ(torva_open_memory(torva.data(), torva.size(), &handle.h), TORVA_OK);
    Bytes image(108);
    collected.clear();
    EXPECT_EQ(torva_decode_wav(handle.h, image.data(), image.size(), 2, collect, nullptr),
              TORVA_ERROR_DAMAGED);
    ASSERT_FALSE(collected.empty());
    EXPECT_EQ(collected[0].kind, TORVA_DAMAGE_OVERRUN);
    EXPECT_EQ(collected[0].count, 108u);
    // One byte below the announced 108 is refused as too small a buffer, so the size needed
    // follows the RIFF size and not the longer content.
    EXPECT_EQ(torva_decode_wav(handle.h, image.data(), 107, 2, collect, nullptr),
              TORVA_ERROR_BUFFER);
}

} // namespace
