// Inputs refused before any output exists, and outputs, memory or threads
// that fail: one line each, FileResult::failed, nothing ignored.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "codec/block_codec.h"
#include "container/stream_info.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"
#include "pipeline/slot_buffers.h"
#include "tests/support/wav_fixture.h"
#include "tests/unit/pipeline/pipeline_files.h"

namespace {

using Failures = FileTest;

TEST_F(Failures, RefusesInputItCannotRestoreBeforeCreatingTheOutput) {
    struct Case {
        const char* name;
        WavFixture wav;
        const char* line;
    };
    WavFixture mono = canonical_wav(noise_pcm(4000, 1, 100));
    mono.channels = 1;
    WavFixture odd = canonical_wav(noise_pcm(4002, 1, 100));
    WavFixture short_data = canonical_wav(noise_pcm(4000, 1, 100));
    short_data.data_size = 4004;
    const std::vector<Case> cases = {
        {"mono", mono, "Only 16 bit, 2 channels .wav types are supported for input!\n"},
        {"data size not a multiple of 4", odd, "Unsupported .wav layout!\n"},
        {"data chunk shorter than its size", short_data, "WAV file is incomplete!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_bytes(path("in.wav"), build_wav(c.wav)));
        const StepsRun run = encode_path(path("in.wav"), path("out.torva"), 2, 0);
        EXPECT_FALSE(run.read);
        EXPECT_EQ(run.printed, c.line);
        EXPECT_FALSE(std::filesystem::exists(path("out.torva")));
        EXPECT_EQ(input_stream, nullptr);
    }
}

// The header went out; the driver's own writes then fail. A small file fails
// only when the stream is closed, a large one at its first record.
TEST_F(Failures, ReportsAFullDiskDuringTheFrames) {
    for (std::uint32_t size : {1000u, 2 * frame_bytes}) {
        SCOPED_TRACE(size);
        WavFixture wav = canonical_wav(music_pcm(size, 1));
        ASSERT_TRUE(write_bytes(path("in.wav"), build_wav(wav)));

        testing::internal::CaptureStdout();
        ASSERT_TRUE(read_wav_header(path("in.wav")));
        ASSERT_TRUE(write_container_header(path("out.torva")));
        std::fclose(output_stream);
        output_stream = std::fopen("/dev/full", "wb");
        EXPECT_EQ(encode_file(), FileResult::failed);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "TORVA file could not be written!\n");
        EXPECT_EQ(input_stream, nullptr);
        EXPECT_EQ(output_stream, nullptr);

        // A whole .torva file for the decoder side.
        ASSERT_EQ(encode_path(path("in.wav"), path("out.torva"), 1, 0).result, FileResult::ok);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(read_container_header(path("out.torva")));
        ASSERT_TRUE(write_wav_header(path("out.wav")));
        std::fclose(output_stream);
        output_stream = std::fopen("/dev/full", "wb");
        EXPECT_EQ(decode_file(), FileResult::failed);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "WAV file could not be written!\n");
        EXPECT_EQ(input_stream, nullptr);
        EXPECT_EQ(output_stream, nullptr);
    }
}

TEST_F(Failures, ReportsASinkThatFails) {
    WavFixture wav = canonical_wav(music_pcm(3 * frame_bytes, 1));
    ASSERT_TRUE(write_bytes(path("in.wav"), build_wav(wav)));
    ASSERT_EQ(encode_path(path("in.wav"), path("out.torva"), 1, 0).result, FileResult::ok);
    // Takes one frame, then refuses.
    int calls = 0;
    const DecodeSink sink{[](void* context, const std::uint8_t*, std::uint32_t) {
                              return ++*static_cast<int*>(context) == 1;
                          },
                          &calls};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(read_container_header(path("out.torva")));
    EXPECT_EQ(decode_records(sink), FileResult::failed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(input_stream, nullptr);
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

// In a child process: runs a driver while the address space may grow by
// only headroom bytes; exits 0 when the driver failed with exactly line.
[[noreturn]] void run_under_limit(FileResult (*driver)(), std::size_t headroom,
                                  const std::string& line) {
    testing::internal::CaptureStdout();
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
    const rlimit limit{mapped_bytes() + headroom, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    const FileResult result = driver();
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &none);
    const std::string printed = testing::internal::GetCapturedStdout();
    std::fprintf(stderr, "printed: %s", printed.c_str());
    std::_Exit(result == FileResult::failed && printed == line ? 0 : 1);
}

// Two slots of buffers for frames of up to a mebibyte.
std::size_t two_slots_bytes(bool encoder) {
    const std::size_t record = record_bound(frame_bytes, 0);
    const std::size_t work = encoder ? encode_work_bytes() : decode_work_bytes();
    return 2 * (frame_bytes + record + work);
}

TEST_F(Failures, ReportsMemoryAndThreadsThatCannotBeHad) {
    if (sanitized)
        GTEST_SKIP() << "sanitizers reserve address space of their own";
    // Frames of 1,048,576 and 524,292 bytes.
    WavFixture wav = canonical_wav(music_pcm(frame_bytes + 524292, 1));
    ASSERT_TRUE(write_bytes(path("in.wav"), build_wav(wav)));
    ASSERT_EQ(encode_path(path("in.wav"), path("coded.torva"), 1, 0).result, FileResult::ok);

    struct Case {
        const char* name;
        bool encoder;
        std::uint16_t threads;
        std::size_t headroom;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"encoder memory", true, 1, 1 << 20, "Not enough memory!\n"},
        {"decoder memory", false, 1, 1 << 20, "Not enough memory!\n"},
        {"encoder thread", true, 2, two_slots_bytes(true) + thread_stack_bytes / 8,
         "Could not start a worker thread!\n"},
        {"decoder thread", false, 2, two_slots_bytes(false) + thread_stack_bytes / 8,
         "Could not start a worker thread!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thread_count = c.threads;
        if (c.encoder) {
            ASSERT_TRUE(read_wav_header(path("in.wav")));
            ASSERT_TRUE(write_container_header(path("out.torva")));
            EXPECT_EXIT(run_under_limit(encode_file, c.headroom, c.line),
                        testing::ExitedWithCode(0), "");
        } else {
            ASSERT_TRUE(read_container_header(path("coded.torva")));
            ASSERT_TRUE(write_wav_header(path("out.wav")));
            EXPECT_EXIT(run_under_limit(decode_file, c.headroom, c.line),
                        testing::ExitedWithCode(0), "");
        }
        close_streams();
    }
}

} // namespace
