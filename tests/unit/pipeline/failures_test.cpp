// Inputs refused before anything is written, and outputs, inputs, memory or
// threads that fail: one report each, FileResult::failed, nothing ignored.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "codec/block_codec.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "format/cut_rule.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"
#include "tests/unit/pipeline/pipeline_runs.h"

using namespace torva;

namespace {

TEST(Failures, RefusesInputItCannotRestoreBeforeWritingAnything) {
    struct Case {
        const char* name;
        WavFixture wav;
        WavStatus status;
    };
    WavFixture mono = canonical_wav(noise_pcm(4000, 1, 100));
    mono.channels = 1;
    WavFixture odd = canonical_wav(noise_pcm(4002, 1, 100));
    WavFixture short_data = canonical_wav(noise_pcm(4000, 1, 100));
    short_data.data_size = 4004;
    WavFixture short_riff = canonical_wav(noise_pcm(4000, 1, 100));
    short_riff.riff_size = 4036 + 1; // one byte more than the file holds
    const std::vector<Case> cases = {
        {"mono", mono, WavStatus::not_16bit_stereo},
        {"data size not a multiple of 4", odd, WavStatus::unsupported_layout},
        {"data chunk shorter than its size", short_data, WavStatus::incomplete},
        {"file shorter than its RIFF size", short_riff, WavStatus::incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileRun run = encode_bytes(build_wav(c.wav), 2, 0);
        EXPECT_FALSE(run.accepted);
        EXPECT_TRUE(run.output.empty());
        const Bytes file = build_wav(c.wav);
        ByteSource source = memory_source(file.data(), file.size());
        StreamInfo info;
        EXPECT_EQ(read_wav_header(source, &info), c.status);
    }
}

bool refuse_writes(void*, const std::uint8_t*, std::size_t) { return false; }

// A reporter that keeps the lines of the reports in *lines.
Reporter collect_lines(std::vector<std::string>* lines) {
    return Reporter{[](void* context, const Report& report) {
                        char line[128];
                        format_report_line(report, line);
                        static_cast<std::vector<std::string>*>(context)->push_back(line);
                    },
                    lines};
}

// Sets run up to encode wav on `threads` threads, its report lines going to
// *lines; true when the WAV header was read.
bool start_encoding(RunContext& run, int threads, std::vector<std::string>* lines,
                    const Bytes& wav) {
    run.thread_count = threads;
    run.reporter = collect_lines(lines);
    run.input = memory_source(wav.data(), wav.size());
    return read_wav_header(run.input, &run.stream_info) == WavStatus::ok;
}

// The header went out; the driver's own writes then fail.
TEST(Failures, ReportsAnOutputThatCannotBeWritten) {
    const Bytes wav = build_wav(canonical_wav(music_pcm(2 * frame_bytes, 1)));
    const Bytes torva = encode_bytes(wav, 1, 0).output;
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        std::vector<std::string> lines;
        RunContext run;
        ASSERT_TRUE(start_encoding(run, threads, &lines, wav));
        run.output = ByteSink{refuse_writes, nullptr};
        EXPECT_EQ(encode_file(run), FileResult::failed);
        EXPECT_EQ(lines, std::vector<std::string>{"TORVA file could not be written!"});

        lines.clear();
        run.input = memory_source(torva.data(), torva.size());
        ASSERT_EQ(read_container_header(run.input, &run.stream_info), TorvaStatus::ok);
        EXPECT_EQ(decode_file(run), FileResult::failed);
        EXPECT_EQ(lines, std::vector<std::string>{"WAV file could not be written!"});
        end_run(run);
    }
}

bool keep_writes(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto* kept = static_cast<Bytes*>(context);
    kept->insert(kept->end(), bytes, bytes + count);
    return true;
}

// The input ends inside a frame, after its header was read (a file cut short
// while it is coded): inside the first frame, which threads read and code
// in parts, or inside a later one. The file fails with one report, the
// frames before it are written whole, and nothing is written for the frame
// that could not be read.
TEST(ThreadsFailures, ReportsAnInputThatEndsInsideAFrame) {
    const Bytes wav = build_wav(canonical_wav(music_pcm(3 * frame_bytes, 2)));
    const Bytes torva = encode_bytes(wav, 1, 0).output;
    const std::vector<Record> records = find_records(torva);
    ASSERT_EQ(records.size(), 3u);
    struct Case {
        std::size_t wav_bytes;   // bytes of the WAV the source still gives
        std::size_t torva_bytes; // what the output should hold: header and whole records
    };
    const Case cases[] = {
        {44 + 100, records[0].offset},
        {44 + frame_bytes * 3 / 4, records[0].offset},
        {44 + 2 * frame_bytes + 10, records[2].offset},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << c.wav_bytes << " bytes, T " << threads);
            std::vector<std::string> lines;
            RunContext run;
            ASSERT_TRUE(start_encoding(run, threads, &lines, wav));
            run.input.size = c.wav_bytes;
            Bytes kept;
            run.output = ByteSink{keep_writes, &kept};
            ASSERT_EQ(write_container_header(run), FileResult::ok);
            EXPECT_EQ(encode_file(run), FileResult::failed);
            // The source ended: the input is cut short, not unreadable.
            EXPECT_EQ(lines, std::vector<std::string>{"WAV file is incomplete!"});
            EXPECT_TRUE(kept == Bytes(torva.data(), torva.data() + c.torva_bytes));
            end_run(run);
        }
    }
}

// An output that takes writes while they fit in `room` bytes in all, then
// refuses every write; a write after a refusal is noted.
struct FillingSink {
    std::size_t room;
    Bytes kept;
    bool refused = false;
    bool written_after_refusal = false;
};

bool fill_or_refuse(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto& sink = *static_cast<FillingSink*>(context);
    if (sink.refused)
        sink.written_after_refusal = true;
    if (sink.kept.size() + count > sink.room) {
        sink.refused = true;
        return false;
    }
    sink.kept.insert(sink.kept.end(), bytes, bytes + count);
    return true;
}

// The decoder's output fills up inside the first frame or the last, which
// threads decode in parts and write part by part as they come: the file
// fails with one report, what was written is the start of the samples, and
// nothing is written after the refusal.
TEST(ThreadsFailures, ReportsAnOutputThatFillsUpInsideAFrame) {
    const Bytes wav = build_wav(canonical_wav(music_pcm(3 * frame_bytes + 4000, 3)));
    const Bytes torva = encode_bytes(wav, 1, 0).output;
    const Bytes samples(wav.end() - static_cast<std::ptrdiff_t>(3 * frame_bytes + 4000), wav.end());
    const std::size_t rooms[] = {0, frame_bytes / 3, frame_bytes + 10,
                                 2 * frame_bytes + frame_bytes / 2, samples.size() - 1};
    for (const std::size_t room : rooms) {
        for (int threads : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "room " << room << ", T " << threads);
            std::vector<std::string> lines;
            RunContext run;
            run.thread_count = threads;
            run.reporter = collect_lines(&lines);
            run.input = memory_source(torva.data(), torva.size());
            ASSERT_EQ(read_container_header(run.input, &run.stream_info), TorvaStatus::ok);
            FillingSink sink{room, {}};
            run.output = ByteSink{fill_or_refuse, &sink};
            EXPECT_EQ(decode_file(run), FileResult::failed);
            EXPECT_EQ(lines, std::vector<std::string>{"WAV file could not be written!"});
            EXPECT_LE(sink.kept.size(), room);
            EXPECT_TRUE(std::equal(sink.kept.begin(), sink.kept.end(), samples.begin()));
            EXPECT_FALSE(sink.written_after_refusal);
            end_run(run);
        }
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Bytes of address space the process maps now.
std::size_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

constexpr std::size_t thread_stack_bytes = std::size_t{256} << 20;

// In a child process: runs a file while the address space may grow by only
// headroom bytes; exits 0 when it failed with exactly line.
[[noreturn]] void run_under_limit(bool encoder, const Bytes& input, int threads,
                                  std::size_t headroom, const std::string& line) {
    // Large blocks from mmap only, and none kept from earlier tests: every
    // buffer the driver asks for then counts against the limit. Thread
    // stacks larger than any the C library keeps from earlier threads:
    // every thread start then maps a new one.
    malloc_trim(0);
    mallopt(M_MMAP_THRESHOLD, 64 << 10);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, thread_stack_bytes);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
    RunContext run;
    run.thread_count = threads;
    Bytes output;
    output.reserve(input.size() * 2);
    std::vector<std::string> lines;
    lines.reserve(4);
    run.reporter = Reporter{[](void* context, const Report& report) {
                                char text[128];
                                format_report_line(report, text);
                                static_cast<std::vector<std::string>*>(context)->push_back(text);
                            },
                            &lines};
    run.output = ByteSink{[](void* context, const std::uint8_t* bytes, std::size_t count) {
                              auto* out = static_cast<Bytes*>(context);
                              out->insert(out->end(), bytes, bytes + count);
                              return true;
                          },
                          &output};
    run.input = memory_source(input.data(), input.size());
    const bool read = encoder
                          ? read_wav_header(run.input, &run.stream_info) == WavStatus::ok
                          : read_container_header(run.input, &run.stream_info) == TorvaStatus::ok;
    const rlimit limit{mapped_bytes() + headroom, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    const FileResult result = encoder ? encode_file(run) : decode_file(run);
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &none);
    end_run(run);
    for (const std::string& text : lines)
        std::fprintf(stderr, "reported: %s\n", text.c_str());
    std::_Exit(read && result == FileResult::failed && lines == std::vector<std::string>{line} ? 0
                                                                                               : 1);
}

// Two frames in flight with a mebibyte each, and their work areas.
std::size_t two_frames_bytes(bool encoder) {
    const std::size_t record = record_bound(frame_bytes, 0);
    const std::size_t work = encoder ? encode_work_bytes() : decode_work_bytes();
    return 2 * (frame_bytes + record + work) + (1 << 20);
}

TEST(Failures, ReportsMemoryAndThreadsThatCannotBeHad) {
    if (sanitized)
        GTEST_SKIP() << "sanitizers reserve address space of their own";
    // The limits are counted from the address space a fresh process uses:
    // each case runs in the test program started anew, not in a fork of one
    // that earlier tests (and their threads' arenas) have grown.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Frames of 1,048,576 and 524,292 bytes.
    const Bytes wav = build_wav(canonical_wav(music_pcm(frame_bytes + 524292, 1)));
    const Bytes torva = encode_bytes(wav, 1, 0).output;

    struct Case {
        const char* name;
        bool encoder;
        int threads;
        std::size_t headroom;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"encoder memory", true, 1, 1 << 20, "Not enough memory!"},
        {"decoder memory", false, 1, 1 << 20, "Not enough memory!"},
        {"encoder thread", true, 2, two_frames_bytes(true) + thread_stack_bytes / 8,
         "Could not start a worker thread!"},
        {"decoder thread", false, 2, two_frames_bytes(false) + thread_stack_bytes / 8,
         "Could not start a worker thread!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            run_under_limit(c.encoder, c.encoder ? wav : torva, c.threads, c.headroom, c.line),
            testing::ExitedWithCode(0), "");
    }
}

} // namespace

namespace {

// An input that ends inside the bytes after its data chunk (a file that
// shrank while it was read, a pipe that held less than the RIFF size
// announces) fails: its .torva file could not give it back.
TEST(Failures, ReportsAnInputThatEndsBeforeItsRiffSize) {
    WavFixture fixture = canonical_wav(music_pcm(frame_bytes + 4000, 3));
    fixture.tail = noise_pcm(3000, 4, 100);
    const Bytes wav = build_wav(fixture);
    for (const std::size_t missing : {1u, 2999u}) {
        SCOPED_TRACE(missing);
        std::vector<std::string> lines;
        RunContext run;
        ASSERT_TRUE(start_encoding(run, 2, &lines, wav));
        run.input.size = wav.size() - missing;
        Bytes kept;
        run.output = ByteSink{keep_writes, &kept};
        ASSERT_EQ(write_container_header(run), FileResult::ok);
        EXPECT_EQ(encode_file(run), FileResult::failed);
        EXPECT_EQ(lines, std::vector<std::string>{"WAV file is incomplete!"});
        end_run(run);
    }
}

} // namespace
