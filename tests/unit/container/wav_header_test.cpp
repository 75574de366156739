#include "container/wav_header.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "container/stream_info.h"
#include "tests/support/wav_fixture.h"

namespace {

// A folder of its own for each test process (ctest runs tests in parallel).
class WavHeader : public testing::Test {
  protected:
    void SetUp() override {
        stream_info = StreamInfo{};
        close_streams();
        folder_ = std::filesystem::temp_directory_path() /
                  ("torva-wav-header-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        close_streams();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // Writes bytes to a file and reads its header; returns what was printed.
    std::string read_header(const Bytes& bytes, bool* accepted) {
        const std::string file = path("in.wav");
        EXPECT_TRUE(write_bytes(file, bytes));
        testing::internal::CaptureStdout();
        *accepted = read_wav_header(file);
        return testing::internal::GetCapturedStdout();
    }

    std::filesystem::path folder_;
};

WavChunk chunk(const std::string& id, std::uint32_t bytes) {
    WavChunk c;
    c.id = id;
    c.body = noise_pcm(bytes, bytes, 100);
    return c;
}

struct Refusal {
    const char* name;
    Bytes file;
    const char* line;
};

std::vector<Refusal> refusals() {
    const Bytes pcm = noise_pcm(4096, 1, 1000);
    auto wav = [&](auto change) {
        WavFixture w = canonical_wav(pcm);
        change(w);
        return build_wav(w);
    };
    const Bytes canonical = wav([](WavFixture&) {});
    const Bytes with_list = wav([](WavFixture& w) { w.extra = chunk("LIST", 100); });
    constexpr const char* not_wav = "Only WAV file type is supported for input!";
    constexpr const char* too_small = "Minimum file size must be largen than 1kb!";
    constexpr const char* incomplete = "WAV file is incomplete!";
    constexpr const char* layout = "Unsupported .wav layout!";
    constexpr const char* format = "Only 16 bit, 2 channels .wav types are supported for input!";
    return {
        {"empty file", {}, not_wav},
        {"big-endian RIFX", wav([](WavFixture& w) { w.riff_id = "RIFX"; }), not_wav},
        {"64-bit RF64", wav([](WavFixture& w) { w.riff_id = "RF64"; }), not_wav},
        {"riff_size 1023", wav([](WavFixture& w) { w.riff_size = 1023; }), too_small},
        {"riff_size cut short", Bytes(canonical.begin(), canonical.begin() + 6), incomplete},
        {"fmt chunk cut short", Bytes(canonical.begin(), canonical.begin() + 30), incomplete},
        {"data chunk header cut short", Bytes(canonical.begin(), canonical.begin() + 40),
         incomplete},
        {"data chunk shorter than its size",
         wav([](WavFixture& w) { w.data_size = static_cast<std::uint32_t>(w.pcm.size() + 4); }),
         incomplete},
        {"extra chunk cut short", Bytes(with_list.begin(), with_list.begin() + 36 + 8 + 50),
         incomplete},
        {"form is not WAVE", wav([](WavFixture& w) { w.form = "AVI "; }), layout},
        {"no fmt chunk first", wav([](WavFixture& w) { w.fmt_id = "JUNK"; }), layout},
        {"mono", wav([](WavFixture& w) { w.channels = 1; }), format},
        {"six channels", wav([](WavFixture& w) { w.channels = 6; }), format},
        {"8 bit", wav([](WavFixture& w) { w.bits_per_sample = 8; }), format},
        {"24 bit", wav([](WavFixture& w) { w.bits_per_sample = 24; }), format},
        {"fmt chunk of 18 bytes", wav([](WavFixture& w) { w.fmt_bytes = 18; }), layout},
        {"extensible fmt chunk of 40 bytes", wav([](WavFixture& w) {
             w.fmt_bytes = 40;
             w.format_tag = 0xfffe;
         }),
         layout},
        {"extra chunk of 4,097 bytes", wav([](WavFixture& w) { w.extra = chunk("LIST", 4097); }),
         layout},
        {"odd extra chunk with its pad byte", wav([](WavFixture& w) {
             w.extra = chunk("LIST", 25);
             w.extra->pad = true;
         }),
         layout},
        {"two chunks before data", wav([](WavFixture& w) {
             w.extra = chunk("LIST", 16);
             w.data_id = "fact";
         }),
         layout},
        {"a fact chunk and no data chunk", wav([](WavFixture& w) { w.data_id = "fact"; }),
         incomplete},
        {"data size not a multiple of 4", wav([](WavFixture& w) { w.pcm.resize(4094); }), layout},
    };
}

TEST_F(WavHeader, RefusesWithOneLineAndLeavesNothingOpen) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        bool accepted = true;
        EXPECT_EQ(read_header(r.file, &accepted), std::string(r.line) + "\n");
        EXPECT_FALSE(accepted);
        EXPECT_EQ(input_stream, nullptr);
    }
}

TEST_F(WavHeader, RefusesMissingFile) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_wav_header(path("missing.wav")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WAV file could not read!\n");
    EXPECT_EQ(input_stream, nullptr);
}

struct Accepted {
    const char* name;
    WavFixture wav;
    std::uint32_t extra_length;
};

TEST_F(WavHeader, AcceptsTheSupportedLayouts) {
    auto with_extra = [](const std::string& id, std::uint32_t bytes) {
        WavFixture w = canonical_wav(noise_pcm(2000, 2, 500));
        w.extra = chunk(id, bytes);
        return w;
    };
    WavFixture exactly_1024 = canonical_wav(noise_pcm(2000, 3, 500));
    exactly_1024.riff_size = 1024;
    WavFixture empty_data = canonical_wav({});
    empty_data.tail = noise_pcm(1200, 4, 100); // riff_size passes on the tail alone
    const std::vector<Accepted> cases = {
        {"canonical", canonical_wav(noise_pcm(2000, 1, 500)), 0},
        {"riff_size exactly 1024", exactly_1024, 0},
        {"data size 0", empty_data, 0},
        {"LIST chunk of 26 bytes", with_extra("LIST", 26), 26},
        {"other chunk id", with_extra("id3 ", 100), 100},
        {"extra chunk of 4,096 bytes", with_extra("JUNK", 4096), 4096},
        {"extra chunk of size 0", with_extra("LIST", 0), 0},
        {"odd extra chunk without pad", with_extra("LIST", 25), 25},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = build_wav(c.wav);
        bool accepted = false;
        EXPECT_EQ(read_header(file, &accepted), "");
        ASSERT_TRUE(accepted);
        ASSERT_NE(input_stream, nullptr);
        EXPECT_EQ(std::ftell(input_stream), static_cast<long>(wav_data_offset(c.wav)));
        EXPECT_EQ(stream_info.riff_size,
                  c.wav.riff_size.value_or(static_cast<std::uint32_t>(file.size() - 8)));
        EXPECT_EQ(0, std::memcmp(stream_info.wave_fmt, file.data() + 8, 14));
        EXPECT_EQ(stream_info.channels, 2);
        EXPECT_EQ(stream_info.sample_rate, 44100u);
        EXPECT_EQ(0, std::memcmp(stream_info.rate_align, file.data() + 28, 6));
        EXPECT_EQ(stream_info.bits_per_sample, 16);
        EXPECT_EQ(stream_info.bytes_per_sample, 2);
        EXPECT_EQ(stream_info.extra_length, c.extra_length);
        if (c.extra_length != 0) {
            EXPECT_EQ(
                0, std::memcmp(stream_info.extra_body, c.wav.extra->body.data(), c.extra_length));
        }
        EXPECT_EQ(stream_info.data_size, c.wav.pcm.size());
        close_streams();
    }
}

TEST_F(WavHeader, LeavesModeUntouched) {
    stream_info.mode = 1;
    bool accepted = false;
    read_header(build_wav(canonical_wav(noise_pcm(2000, 1, 500))), &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(stream_info.mode, 1);
}

// The header written back from what the reader kept, against the input's.
TEST_F(WavHeader, WritesTheHeaderBack) {
    struct Case {
        const char* name;
        std::optional<WavChunk> extra;
        std::size_t header_bytes;
        bool same_as_input;
    };
    const std::vector<Case> cases = {
        {"canonical", std::nullopt, 44, true},
        {"LIST chunk", chunk("LIST", 26), 78, true},
        {"other id comes back as LIST", chunk("id3 ", 26), 78, false},
        {"extra chunk of size 0 is dropped", chunk("LIST", 0), 44, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavFixture wav = canonical_wav(noise_pcm(2000, 7, 500));
        wav.extra = c.extra;
        const Bytes input = build_wav(wav);
        bool accepted = false;
        read_header(input, &accepted);
        ASSERT_TRUE(accepted);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(write_wav_header(path("out.wav")));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(close_streams());
        const Bytes written = read_bytes(path("out.wav"));
        ASSERT_EQ(written.size(), c.header_bytes);
        if (c.same_as_input) {
            EXPECT_EQ(written, Bytes(input.begin(), input.begin() + c.header_bytes));
        } else {
            WavFixture expected = wav;
            if (c.extra->body.empty())
                expected.extra.reset();
            else
                expected.extra->id = "LIST";
            expected.riff_size = static_cast<std::uint32_t>(input.size() - 8);
            const Bytes rebuilt = build_wav(expected);
            EXPECT_EQ(written, Bytes(rebuilt.begin(), rebuilt.begin() + c.header_bytes));
        }
    }
}

TEST_F(WavHeader, ReportsAnOutputThatCannotBeWritten) {
    struct Case {
        std::string path;
        const char* line;
    };
    const std::vector<Case> cases = {
        {path("no-such-folder/out.wav"), "WAV file could not be created!\n"},
        {"/dev/full", "WAV file could not be written!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        bool accepted = false;
        read_header(build_wav(canonical_wav(noise_pcm(2000, 1, 500))), &accepted);
        ASSERT_TRUE(accepted);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(write_wav_header(c.path));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(input_stream, nullptr);
        EXPECT_EQ(output_stream, nullptr);
    }
}

} // namespace
