// Frame groups of worker threads: the same files for every thread count, and
// damaged frames reported one line each while the others stay intact. These
// suites also run under ThreadSanitizer (label `threads`).
#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

#include "common/byte_order.h"
#include "container/torva_header.h"
#include "tests/support/wav_fixture.h"
#include "tests/unit/pipeline/pipeline_files.h"

namespace {

using ThreadsDeterminism = FileTest;
using ThreadsCorruption = FileTest;

// Four frames: T = 2 gives two full groups, T = 3 a full group and one
// frame, T = 8 and 64 one group with more slots than frames.
TEST_F(ThreadsDeterminism, WritesTheSameFileForEveryThreadCount) {
    WavFixture wav = canonical_wav(music_pcm(4 * frame_bytes, 11));
    wav.tail = noise_pcm(300, 1, 100);
    const Bytes input = build_wav(wav);
    ASSERT_TRUE(write_bytes(path("in.wav"), input));
    struct Case {
        std::uint8_t mode;
        std::vector<std::uint16_t> threads;
    };
    for (const Case& c : {Case{0, {1, 2, 3, 8, 64}}, Case{1, {1, 3}}}) {
        Bytes first;
        for (std::uint16_t threads : c.threads) {
            SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " T " << threads);
            const StepsRun encoded =
                encode_path(path("in.wav"), path("coded.torva"), threads, c.mode);
            ASSERT_EQ(encoded.result, FileResult::ok);
            EXPECT_EQ(encoded.printed, "");
            const Bytes torva = read_bytes(path("coded.torva"));
            if (first.empty())
                first = torva;
            EXPECT_EQ(torva, first);
            const StepsRun decoded = decode_path(path("coded.torva"), path("out.wav"), threads);
            EXPECT_EQ(decoded.result, FileResult::ok);
            EXPECT_EQ(decoded.printed, "");
            EXPECT_EQ(read_bytes(path("out.wav")), input);
        }
    }
}

std::string corruption_line(std::uint32_t frame, std::uint32_t byte) {
    std::ostringstream line;
    line << "The decoded file has a corruption in the frame " << frame << "! (around byte " << byte
         << ")";
    return line.str();
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(ThreadsCorruption, ReportsEachDamagedFrameAndKeepsTheOthers) {
    enum class Flip { payload, check_value };
    struct Case {
        const char* name;
        std::uint32_t data_size;
        std::vector<std::uint32_t> damaged;
        Flip flip;
        std::vector<std::uint16_t> threads;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"frame 3 of five",
         5 * frame_bytes,
         {3},
         Flip::payload,
         {1, 4},
         {corruption_line(3, 3145728)}},
        {"three frames of one group",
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
        ASSERT_TRUE(write_bytes(path("in.wav"), input));
        ASSERT_EQ(encode_path(path("in.wav"), path("coded.torva"), 1, 0).result, FileResult::ok);
        Bytes torva = read_bytes(path("coded.torva"));
        const std::vector<Record> records = find_records(torva);
        for (std::uint32_t frame : c.damaged) {
            const Record& r = records.at(frame);
            const std::size_t at =
                c.flip == Flip::payload ? r.offset + 8 + (r.length - 8) / 2 : r.offset + 4;
            torva[at] ^= 0x5a;
        }
        ASSERT_TRUE(write_bytes(path("damaged.torva"), torva));

        const std::uint32_t offset = wav_data_offset(wav);
        for (std::uint16_t threads : c.threads) {
            SCOPED_TRACE(testing::Message() << "T " << threads);
            const StepsRun decoded = decode_path(path("damaged.torva"), path("out.wav"), threads);
            EXPECT_EQ(decoded.result, FileResult::damaged);
            std::vector<std::string> expected = c.lines;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(sorted_lines(decoded.printed), expected);

            // Same size; every frame but the damaged ones as encoded, and the trailer.
            const Bytes output = read_bytes(path("out.wav"));
            ASSERT_EQ(output.size(), input.size());
            std::vector<std::uint32_t> sizes(max_frames);
            const std::uint32_t frames = cut_frames(c.data_size, sizes.data());
            std::size_t start = offset;
            for (std::uint32_t i = 0; i < frames; ++i) {
                const bool damaged =
                    std::find(c.damaged.begin(), c.damaged.end(), i) != c.damaged.end();
                const bool same =
                    std::equal(output.begin() + start, output.begin() + start + sizes[i],
                               input.begin() + start);
                if (!damaged || c.flip == Flip::check_value) {
                    EXPECT_TRUE(same) << "frame " << i;
                }
                start += sizes[i];
            }
            EXPECT_TRUE(std::equal(output.begin() + start, output.end(), input.begin() + start));
        }
    }
}

} // namespace
