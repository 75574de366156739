// Damaged .torva files: impossible record lengths, files that end inside a
// record or inside their trailer, blocks the block decoder flags, and data
// sizes that are not whole sample pairs. Decoding stops at a record it cannot
// trust, keeps the frames before it and never decodes stale bytes; whatever
// cannot be restored is reported and the file counts as damaged.
#include <gtest/gtest.h>

#include <random>

#include "codec/block_codec.h"
#include "common/byte_order.h"
#include "container/torva_header.h"
#include "format/cut_rule.h"
#include "pipeline/decode_driver.h"
#include "tests/unit/pipeline/pipeline_runs.h"

using namespace torva;

namespace {

TEST(ThreadsDamage, StopsAtARecordThatCannotBeReadWhole) {
    WavFixture wav = canonical_wav(music_pcm(3 * frame_bytes, 8));
    wav.tail = noise_pcm(64, 3, 100);
    const Bytes input = build_wav(wav);
    const FileRun encoded = encode_bytes(input, 1, 0);
    ASSERT_EQ(encoded.result, FileResult::ok);
    const Bytes& torva = encoded.output;
    const std::vector<Record> records = find_records(torva);
    ASSERT_EQ(records.size(), 3u);
    auto cut_at = [&](std::size_t size) { return Bytes(torva.data(), torva.data() + size); };
    auto with_length = [&](std::uint32_t frame, std::uint32_t length) {
        Bytes file = torva;
        write_le32(&file[records[frame].offset], length);
        return file;
    };
    const std::string cut_short_1 = "The TORVA file is cut short in the frame 1!";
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
         "The TORVA file is cut short in the frame 2!"},
        {"record length 0", with_length(0, 0), 0,
         "The TORVA file has a damaged record length in the frame 0!"},
        {"record length 7", with_length(1, 7), 1,
         "The TORVA file has a damaged record length in the frame 1!"},
        {"record length one above the bound", with_length(1, bound + 1), 1,
         "The TORVA file has a damaged record length in the frame 1!"},
        {"record length 0xffffffff", with_length(2, 0xffffffff), 2,
         "The TORVA file has a damaged record length in the frame 2!"},
    };
    for (const Case& c : cases) {
        // With T = 2 a stop in frame 1 comes while frame 0 is in flight.
        for (int threads : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << ", T " << threads);
            const FileRun decoded = decode_bytes(c.file, threads);
            EXPECT_EQ(decoded.result, FileResult::damaged);
            EXPECT_EQ(decoded.lines, std::vector<std::string>{c.line});
            // The header and the frames before the damage; no trailer.
            EXPECT_EQ(decoded.output,
                      Bytes(input.begin(), input.begin() + 44 + c.frames_kept * frame_bytes));
        }
    }
}

// A record whose blocks run past its end, while the check value still
// matches what came out: the block decoder's report alone names the frame.
TEST(ThreadsDamage, ReportsABlockTheDecoderFlagged) {
    const Bytes input = build_wav(wav_of_at_least_1kb({}));
    const FileRun encoded = encode_bytes(input, 1, 0);
    ASSERT_EQ(encoded.result, FileResult::ok);
    const Bytes& torva = encoded.output;
    const std::vector<Record> records = find_records(torva);
    ASSERT_EQ(records.size(), 1u);
    // The empty frame's check value holds for any decoding; make its side
    // channel claim width 17, so that its escape count and planes run past
    // the record, which the block decoder flags.
    const Record& r = records[0];
    Bytes damaged = torva;
    damaged[r.offset + 8 + normal_order] = 2 * 17;
    for (int threads : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "T " << threads);
        const FileRun decoded = decode_bytes(damaged, threads);
        EXPECT_EQ(decoded.result, FileResult::damaged);
        EXPECT_EQ(decoded.lines, std::vector<std::string>{
                                     "The decoded file has a corruption in the frame 0! (around "
                                     "byte 0)"});
        EXPECT_EQ(decoded.output, input);
    }
}

// With threads, frames are decoded in parts that start where the blocks
// before them end: damage inside the records gives the same samples, lines
// and result whatever the thread count, in both modes.
TEST(ThreadsDamage, DamagedBlocksComeOutTheSameForEveryThreadCount) {
    const Bytes input = build_wav(canonical_wav(music_pcm(3 * frame_bytes + 5000, 11)));
    std::mt19937 rng(12);
    int damaged = 0;
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        const FileRun encoded = encode_bytes(input, 1, mode);
        ASSERT_EQ(encoded.result, FileResult::ok);
        const std::vector<Record> records = find_records(encoded.output);
        ASSERT_EQ(records.size(), 3u);
        for (int round = 0; round < 8; ++round) {
            Bytes file = encoded.output;
            // After the length word and the check value: the blocks.
            for (const Record& r : records)
                for (int flips = 0; flips <= round % 3; ++flips)
                    file[r.offset + 8 + rng() % (r.length - 8)] ^=
                        static_cast<std::uint8_t>(1 + rng() % 255);
            const FileRun one = decode_bytes(file, 1);
            damaged += one.result == FileResult::damaged;
            for (int threads : {2, 3}) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << int{mode} << ", round " << round << ", T " << threads);
                const FileRun many = decode_bytes(file, threads);
                EXPECT_EQ(many.result, one.result);
                EXPECT_EQ(many.lines, one.lines);
                EXPECT_TRUE(many.output == one.output);
            }
        }
    }
    EXPECT_GT(damaged, 12);
}

// What the file holds against what its RIFF size announces: the header, the
// data size and the trailer that is there.
TEST(ThreadsDamage, ReportsATrailerCutShortAndARiffSizeAboveTheFile) {
    WavFixture wav = canonical_wav(music_pcm(20000, 5));
    wav.tail = noise_pcm(1108, 6, 1000);
    const Bytes input = build_wav(wav);
    const Bytes torva = encode_bytes(input, 1, 0).output;
    Bytes huge_riff = torva;
    write_le32(&huge_riff[torva_riff_size_at], 0x7fffff00);
    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t missing;
        std::size_t stored; // the output: what the file still holds
    };
    const std::vector<Case> cases = {
        {"cut 44 bytes inside the trailer", Bytes(torva.begin(), torva.end() - 44), 44,
         input.size() - 44},
        {"cut just after the last record", Bytes(torva.begin(), torva.end() - 1108), 1108,
         input.size() - 1108},
        {"a RIFF size of 2 GiB", huge_riff, 0x7fffff00ull + 8 - input.size(), input.size()},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << ", T " << threads);
            const FileRun decoded = decode_bytes(c.file, threads);
            EXPECT_EQ(decoded.result, FileResult::damaged);
            EXPECT_EQ(decoded.lines,
                      std::vector<std::string>{"The TORVA file is cut short in its trailer! (" +
                                               std::to_string(c.missing) + " bytes missing)"});
            // Everything that was stored comes out.
            ASSERT_EQ(decoded.output.size(), c.stored);
            EXPECT_TRUE(
                std::equal(input.data() + 8, input.data() + c.stored, decoded.output.data() + 8));
        }
    }
}

// Only whole sample pairs are coded: a data size with 1 to 3 bytes more can
// never be restored in full, whatever the check value says.
TEST(ThreadsDamage, ReportsADataSizeThatIsNotWholePairs) {
    const Bytes input = build_wav(canonical_wav(music_pcm(8000, 7)));
    const Bytes torva = encode_bytes(input, 1, 1).output;
    for (std::uint32_t extra : {1u, 2u, 3u}) {
        SCOPED_TRACE(extra);
        Bytes file = torva;
        const std::uint32_t data_size_at = 48; // no extra chunk
        write_le32(&file[data_size_at], 8000 + extra);
        const FileRun decoded = decode_bytes(file, 1);
        EXPECT_EQ(decoded.result, FileResult::damaged);
        EXPECT_EQ(decoded.lines,
                  std::vector<std::string>{
                      "The TORVA file's data size is not a multiple of 4! (the last " +
                      std::to_string(extra) + " bytes cannot be restored)"});
        // The samples that were coded all come out, after the header that
        // announces the larger size.
        ASSERT_EQ(decoded.output.size(), input.size());
        EXPECT_TRUE(std::equal(input.begin() + 44, input.end(), decoded.output.begin() + 44));
    }
}

// decode_frame on its own: reads stay inside the record it is given.
TEST(DecodeFrame, ReportsARecordTooShortForItsBlocks) {
    std::vector<std::uint8_t> output(16384), work(decode_work_bytes());
    Slot slot;
    slot.output = output.data();
    slot.output_capacity = 16384;
    slot.work = work.data();
    const std::uint8_t record[4] = {1, 2, 3, 4};
    EXPECT_FALSE(
        decode_frame(record, sizeof record, 16384, slot, mode_normal, portable_decode_kernels()));
    EXPECT_EQ(slot.position, 16384u);
}

} // namespace

namespace {

// A file whose header announces the most audio there can be (4,096 frames)
// over records that cannot hold it: each 8 bytes, the length of a record
// with no blocks at all.
Bytes hostile_file() {
    const Bytes wav = build_wav(wav_of_at_least_1kb(music_pcm(4000, 5)));
    const Bytes torva = encode_bytes(wav, 1, 0).output;
    Bytes hostile(torva.begin(), torva.begin() + container_header_bytes);
    write_le32(&hostile[torva_riff_size_at], 0xfffffff0u);
    write_le32(&hostile[container_header_bytes - 4], 0xfffffffcu);
    for (std::uint32_t i = 0; i < max_frames; ++i) {
        const std::uint8_t record[8] = {8, 0, 0, 0, 0, 0, 0, 0};
        hostile.insert(hostile.end(), record, record + 8);
    }
    return hostile;
}

} // namespace

// A record shorter than the smallest coding of its frame's blocks cannot
// be right: the records end there, as for a length above the bound. A
// header that announces more than the file can hold gets threads and
// buffers for what its size can hold at most (21 records here), not for
// the 4,096 frames it announces.
TEST(ThreadsDamage, RecordsTooShortForTheirFramesEndTheRecords) {
    const Bytes hostile = hostile_file();
    RunContext run;
    run.thread_count = max_thread_count;
    const FileRun decoded = decode_bytes(run, hostile);
    EXPECT_EQ(decoded.result, FileResult::damaged);
    EXPECT_EQ(decoded.lines, std::vector<std::string>{
                                 "The TORVA file has a damaged record length in the frame 0!"});
    EXPECT_EQ(decoded.output.size(), 44u);
    const auto possible =
        static_cast<int>((hostile.size() - container_header_bytes) / record_floor(frame_bytes, 0));
    EXPECT_EQ(possible, 21);
    EXPECT_LE(run.pool.running, possible);
    EXPECT_LE(run.frame_buffers.count, static_cast<std::uint32_t>(possible));
    end_run(run);

    // The floor itself is a length the decoder takes: an empty frame of one
    // empty block in each mode.
    for (const std::uint8_t mode : {mode_normal, mode_fast}) {
        const Bytes wav = build_wav(wav_of_at_least_1kb({}));
        const std::vector<Record> records = find_records(encode_bytes(wav, 1, mode).output);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].length, record_floor(0, mode));
        EXPECT_EQ(record_floor(frame_bytes, mode), mode == mode_fast ? 392u : 1544u);
    }
}
