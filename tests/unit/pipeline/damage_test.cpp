// Damaged .torva files: impossible record lengths, files that end inside a
// record, and blocks the block decoder flags. Decoding stops at a record it
// cannot trust, keeps the frames before it and never decodes stale bytes.
#include <gtest/gtest.h>

#include "codec/block_codec.h"
#include "common/byte_order.h"
#include "container/stream_info.h"
#include "container/torva_header.h"
#include "pipeline/decode_driver.h"
#include "pipeline/slot_buffers.h"
#include "tests/support/wav_fixture.h"
#include "tests/unit/pipeline/pipeline_files.h"

namespace {

using ThreadsDamage = FileTest;

TEST_F(ThreadsDamage, StopsAtARecordThatCannotBeReadWhole) {
    WavFixture wav = canonical_wav(music_pcm(3 * frame_bytes, 8));
    wav.tail = noise_pcm(64, 3, 100);
    const Bytes input = build_wav(wav);
    ASSERT_TRUE(write_bytes(path("in.wav"), input));
    ASSERT_EQ(encode_path(path("in.wav"), path("coded.torva"), 1, 0).result, FileResult::ok);
    const Bytes torva = read_bytes(path("coded.torva"));
    const std::vector<Record> records = find_records(torva);
    ASSERT_EQ(records.size(), 3u);

    auto cut_at = [&](std::size_t size) { return Bytes(torva.begin(), torva.begin() + size); };
    auto with_length = [&](std::uint32_t frame, std::uint32_t length) {
        Bytes file = torva;
        write_le32(&file[records[frame].offset], length);
        return file;
    };
    const std::string cut_short_1 = "The TORVA file is cut short in the frame 1!\n";
    const std::uint32_t bound = record_bound(frame_bytes, 0);
    struct Case {
        const char* name;
        Bytes file;
        std::uint32_t frames_kept;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"cut inside record 1", cut_at(records[1].offset + 100), 1, cut_short_1},
        {"cut inside the length of record 1", cut_at(records[1].offset + 2), 1, cut_short_1},
        {"cut right after record 0", cut_at(records[1].offset), 1, cut_short_1},
        {"cut inside the check value of record 2", cut_at(records[2].offset + 6), 2,
         "The TORVA file is cut short in the frame 2!\n"},
        {"record length 0", with_length(0, 0), 0,
         "The TORVA file has a damaged record length in the frame 0!\n"},
        {"record length 7", with_length(1, 7), 1,
         "The TORVA file has a damaged record length in the frame 1!\n"},
        {"record length one above the bound", with_length(1, bound + 1), 1,
         "The TORVA file has a damaged record length in the frame 1!\n"},
        {"record length 0xffffffff", with_length(2, 0xffffffff), 2,
         "The TORVA file has a damaged record length in the frame 2!\n"},
    };
    const std::uint32_t offset = wav_data_offset(wav);
    for (const Case& c : cases) {
        ASSERT_TRUE(write_bytes(path("damaged.torva"), c.file));
        // With T = 2 a stop in frame 1 falls inside a group whose frame 0 is
        // kept, one in frame 2 at the start of the second group.
        for (std::uint16_t threads : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << ", T " << threads);
            const StepsRun decoded = decode_path(path("damaged.torva"), path("out.wav"), threads);
            EXPECT_EQ(decoded.result, FileResult::damaged);
            EXPECT_EQ(decoded.printed, c.line);
            // The header and the frames before the damage; no trailer.
            const Bytes kept(input.begin(), input.begin() + offset + c.frames_kept * frame_bytes);
            EXPECT_EQ(read_bytes(path("out.wav")), kept);
        }
    }
}

// A record whose blocks run past its end, while the check value still
// matches what came out: the block decoder's report alone names the frame.
TEST_F(ThreadsDamage, ReportsABlockTheDecoderFlagged) {
    WavFixture wav = canonical_wav({});
    wav.riff_size = 1024;
    ASSERT_TRUE(write_bytes(path("in.wav"), build_wav(wav)));
    ASSERT_EQ(encode_path(path("in.wav"), path("coded.torva"), 1, 0).result, FileResult::ok);
    Bytes torva = read_bytes(path("coded.torva"));
    const std::vector<Record> records = find_records(torva);
    ASSERT_EQ(records.size(), 1u);
    // Keep the length word and the check value of the empty frame, drop the payload.
    torva.resize(records[0].offset + 8);
    write_le32(&torva[records[0].offset], 8);
    ASSERT_TRUE(write_bytes(path("damaged.torva"), torva));
    for (std::uint16_t threads : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "T " << threads);
        const StepsRun decoded = decode_path(path("damaged.torva"), path("out.wav"), threads);
        EXPECT_EQ(decoded.result, FileResult::damaged);
        EXPECT_EQ(decoded.printed,
                  "The decoded file has a corruption in the frame 0! (around byte 0)\n");
    }
}

// decode_frame on its own: reads stay inside the record it is given.
TEST(DecodeFrame, ReportsARecordTooShortForItsBlocks) {
    reset_process_state();
    ASSERT_TRUE(allocate_slot_buffers(1, 64, 16384, decode_work_bytes()));
    const std::uint8_t record[4] = {1, 2, 3, 4};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decode_frame(record, sizeof record, 16384, 0, 7));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The decoded file has a corruption in the frame 7! (around byte 114688)\n");
    EXPECT_EQ(slot_buffers.slots[0].position, 16384u);
    reset_process_state();
}

} // namespace
