// Frames on worker threads: the same files for every thread count, damaged
// frames reported one line each, in frame order, while the others stay
// intact, and runs that share a process. These suites also run under
// ThreadSanitizer (label `threads`).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/byte_order.h"
#include "format/cut_rule.h"
#include "tests/unit/pipeline/pipeline_runs.h"

using namespace torva;

namespace {

// Four frames: T = 2 keeps all four in flight, T = 3 and more has more
// workers than frames, and one run codes one file after another with the
// same workers.
TEST(ThreadsDeterminism, WritesTheSameFileForEveryThreadCount) {
    WavFixture wav = canonical_wav(music_pcm(4 * frame_bytes, 11));
    wav.tail = noise_pcm(300, 1, 100);
    const Bytes input = build_wav(wav);
    struct Case {
        std::uint8_t mode;
        std::vector<int> threads;
    };
    for (const Case& c : {Case{0, {1, 2, 3, 8, 64}}, Case{1, {1, 3}}}) {
        Bytes first;
        for (int threads : c.threads) {
            SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " T " << threads);
            RunContext run;
            run.thread_count = threads;
            for (int again = 0; again < 2; ++again) {
                const FileRun encoded = encode_bytes(run, input, c.mode);
                ASSERT_EQ(encoded.result, FileResult::ok);
                EXPECT_TRUE(encoded.lines.empty());
                if (first.empty())
                    first = encoded.output;
                EXPECT_EQ(encoded.output, first);
                const FileRun decoded = decode_bytes(run, encoded.output);
                EXPECT_EQ(decoded.result, FileResult::ok);
                EXPECT_TRUE(decoded.lines.empty());
                EXPECT_EQ(decoded.output, input);
            }
            end_run(run);
        }
    }
}

// A thread count beyond the processors the run may use codes on as many
// threads as there are processors (and no more frames in flight): the same
// file, with workers for the processors only.
TEST(ThreadsDeterminism, ThreadCountBeyondTheProcessorsIsCapped) {
    const Bytes input = build_wav(canonical_wav(music_pcm(3 * frame_bytes + 4096, 4)));
    const FileRun alone = encode_bytes(input, 1, 0);
    ASSERT_EQ(alone.result, FileResult::ok);
    RunContext run;
    run.thread_count = max_thread_count;
    const FileRun capped = encode_bytes(run, input, 0);
    EXPECT_EQ(capped.result, FileResult::ok);
    EXPECT_EQ(capped.output, alone.output);
    EXPECT_LE(run.pool.running, usable_processors() - 1);
    EXPECT_LE(run.frame_buffers.count, static_cast<std::uint32_t>(usable_processors()) + 2);
    end_run(run);
}

std::string corruption_line(std::uint32_t frame, std::uint32_t byte) {
    return "The decoded file has a corruption in the frame " + std::to_string(frame) +
           "! (around byte " + std::to_string(byte) + ")";
}

TEST(ThreadsCorruption, ReportsEachDamagedFrameAndKeepsTheOthers) {
    enum class Flip { payload, check_value };
    struct Case {
        const char* name;
        std::uint32_t data_size;
        std::vector<std::uint32_t> damaged;
        Flip flip;
        std::vector<int> threads;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"frame 3 of five",
         5 * frame_bytes,
         {3},
         Flip::payload,
         {1, 4},
         {corruption_line(3, 3145728)}},
        {"three frames in flight at once",
         5 * frame_bytes,
         {0, 2, 4},
         Flip::check_value,
         {1, 8},
         {corruption_line(0, 0), corruption_line(2, 2097152), corruption_line(4, 4194304)}},
        {"last frame 2 of 1,048,584 bytes",
         2 * frame_bytes + 1048584,
         {2},
         Flip::check_value,
         {1, 2},
         {corruption_line(2, 2097168)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavFixture wav = canonical_wav(music_pcm(c.data_size, 4));
        wav.tail = noise_pcm(100, 2, 100);
        const Bytes input = build_wav(wav);
        const FileRun encoded = encode_bytes(input, 1, 0);
        ASSERT_EQ(encoded.result, FileResult::ok);
        Bytes torva = encoded.output;
        const std::vector<Record> records = find_records(torva);
        for (std::uint32_t frame : c.damaged) {
            const Record& r = records.at(frame);
            const std::size_t at =
                c.flip == Flip::payload ? r.offset + 8 + (r.length - 8) / 2 : r.offset + 4;
            torva[at] ^= 0x5a;
        }
        for (int threads : c.threads) {
            SCOPED_TRACE(testing::Message() << "T " << threads);
            const FileRun decoded = decode_bytes(torva, threads);
            EXPECT_EQ(decoded.result, FileResult::damaged);
            EXPECT_EQ(decoded.lines, c.lines);
            // Same size; every frame but the damaged ones as encoded, and the trailer.
            const Bytes& output = decoded.output;
            ASSERT_EQ(output.size(), input.size());
            std::vector<std::uint32_t> sizes(max_frames);
            const std::uint32_t frames = cut_frames(c.data_size, sizes.data());
            std::size_t start = 44;
            for (std::uint32_t i = 0; i < frames; ++i) {
                const bool damaged =
                    std::find(c.damaged.begin(), c.damaged.end(), i) != c.damaged.end();
                const bool same = std::equal(
                    output.data() + start, output.data() + start + sizes[i], input.data() + start);
                if (!damaged || c.flip == Flip::check_value) {
                    EXPECT_TRUE(same) << "frame " << i;
                }
                start += sizes[i];
            }
            EXPECT_TRUE(std::equal(output.data() + start, output.data() + output.size(),
                                   input.data() + start));
        }
    }
}

// A run keeps its frame buffers from file to file, in both directions: what
// a file gives must not depend on the files the run coded before it, larger
// or smaller, intact or damaged.
TEST(ThreadsRuns, FilesOfOneRunDoNotDependOnTheFilesBefore) {
    struct Item {
        Bytes wav;
        std::uint8_t mode;
    };
    const std::vector<Item> items = {
        {build_wav(canonical_wav(noise_pcm(3 * frame_bytes + 400, 31, 30000))), 0},
        {build_wav(canonical_wav(music_pcm(1200, 32))), 1},
        {build_wav(canonical_wav(music_pcm(frame_bytes + 4 * 37, 33))), 0},
        {build_wav(canonical_wav(sine_pcm(5 * frame_bytes, 91.5, 20000))), 1},
    };
    std::vector<Bytes> alone;
    for (const Item& item : items)
        alone.push_back(encode_bytes(item.wav, 1, item.mode).output);
    Bytes damaged = alone[0];
    damaged[damaged.size() / 2] ^= 0x5a;
    for (int threads : {1, 2, 3}) {
        RunContext run;
        run.thread_count = threads;
        for (std::size_t i : {1u, 0u, 2u, 3u, 1u, 0u, 2u}) {
            SCOPED_TRACE(testing::Message() << "T " << threads << " file " << i);
            const FileRun encoded = encode_bytes(run, items[i].wav, items[i].mode);
            EXPECT_EQ(encoded.result, FileResult::ok);
            EXPECT_EQ(encoded.output, alone[i]);
            const FileRun decoded = decode_bytes(run, encoded.output);
            EXPECT_EQ(decoded.result, FileResult::ok);
            EXPECT_EQ(decoded.output, items[i].wav);
            if (i == 3) {
                EXPECT_FALSE(decode_bytes(run, damaged).lines.empty());
            }
        }
        end_run(run);
    }
}

// Two runs in one process, each on two threads of its own, at the same time.
TEST(ThreadsRuns, TwoDecodesAtOnceOnTwoThreads) {
    const Bytes a = build_wav(canonical_wav(music_pcm(3 * frame_bytes, 21)));
    const Bytes b = build_wav(canonical_wav(noise_pcm(2 * frame_bytes + 4000, 22, 3000)));
    const FileRun coded_a = encode_bytes(a, 2, 0);
    const FileRun coded_b = encode_bytes(b, 2, 1);
    FileRun decoded_a, decoded_b;
    std::thread first([&] { decoded_a = decode_bytes(coded_a.output, 2); });
    std::thread second([&] { decoded_b = decode_bytes(coded_b.output, 2); });
    first.join();
    second.join();
    EXPECT_EQ(decoded_a.result, FileResult::ok);
    EXPECT_EQ(decoded_b.result, FileResult::ok);
    EXPECT_EQ(decoded_a.output, a);
    EXPECT_EQ(decoded_b.output, b);
}

} // namespace
