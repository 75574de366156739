#include "container/torva_header.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/byte_order.h"
#include "container/stream_info.h"
#include "tests/support/wav_fixture.h"

namespace {

class TorvaHeader : public testing::Test {
  protected:
    void SetUp() override {
        stream_info = StreamInfo{};
        close_streams();
        folder_ = std::filesystem::temp_directory_path() /
                  ("torva-container-header-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        close_streams();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // A stream_info as the WAV reader leaves it, with an extra body of extra bytes.
    static void fill_stream_info(std::uint32_t extra, std::uint8_t mode) {
        stream_info.riff_size = 0x01020304;
        std::memcpy(stream_info.wave_fmt, "WAVEfmt \x10\0\0\0\x01\0", 14);
        stream_info.channels = 2;
        stream_info.sample_rate = 48000;
        std::memcpy(stream_info.rate_align, "\x00\xee\x02\x00\x04\x00", 6);
        stream_info.bits_per_sample = 16;
        stream_info.bytes_per_sample = 2;
        stream_info.extra_length = extra;
        for (std::uint32_t i = 0; i < extra; ++i)
            stream_info.extra_body[i] = static_cast<std::uint8_t>(i * 7 + 1);
        stream_info.data_size = 0x00a0b0c4;
        stream_info.mode = mode;
    }

    // Writes a header from stream_info and returns the file's bytes.
    Bytes write_header() {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(write_container_header(path("out.torva")));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(close_streams());
        return read_bytes(path("out.torva"));
    }

    std::string read_header(const Bytes& bytes, bool* accepted) {
        EXPECT_TRUE(write_bytes(path("in.torva"), bytes));
        testing::internal::CaptureStdout();
        *accepted = read_container_header(path("in.torva"));
        return testing::internal::GetCapturedStdout();
    }

    std::filesystem::path folder_;
};

TEST_F(TorvaHeader, WritesTheLayoutAndReadsItBack) {
    for (std::uint32_t extra : {0u, 26u, 4096u}) {
        for (std::uint8_t mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "extra " << extra << " mode " << int(mode));
            fill_stream_info(extra, mode);
            const StreamInfo written = stream_info;
            const Bytes file = write_header();
            ASSERT_EQ(file.size(), container_header_bytes + extra);
            EXPECT_EQ(std::string(file.begin(), file.begin() + 11), "TORVA 0.2.7");
            EXPECT_EQ(file[11], mode);
            EXPECT_EQ(read_le32(&file[12]), written.riff_size);
            EXPECT_EQ(0, std::memcmp(&file[16], written.wave_fmt, 14));
            EXPECT_EQ(read_le16(&file[30]), 2);
            EXPECT_EQ(read_le32(&file[32]), 48000u);
            EXPECT_EQ(0, std::memcmp(&file[36], written.rate_align, 6));
            EXPECT_EQ(read_le16(&file[42]), 16);
            EXPECT_EQ(read_le32(&file[44]), extra);
            EXPECT_EQ(0, std::memcmp(&file[48], written.extra_body, extra));
            EXPECT_EQ(read_le32(&file[48 + extra]), written.data_size);

            stream_info = StreamInfo{};
            bool accepted = false;
            EXPECT_EQ(read_header(file, &accepted), "");
            ASSERT_TRUE(accepted);
            EXPECT_EQ(std::ftell(input_stream), static_cast<long>(file.size()));
            EXPECT_EQ(0, std::memcmp(&stream_info, &written, sizeof written));
            close_streams();
        }
    }
}

TEST_F(TorvaHeader, AcceptsAnotherVersionText) {
    fill_stream_info(0, 0);
    Bytes file = write_header();
    std::memcpy(file.data(), "TORVA 9.9.9", 11);
    bool accepted = false;
    EXPECT_EQ(read_header(file, &accepted), "");
    EXPECT_TRUE(accepted);
}

TEST_F(TorvaHeader, RefusesWithOneLineAndLeavesNothingOpen) {
    fill_stream_info(30, 0);
    const Bytes good = write_header();
    auto changed = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
        return file;
    };
    auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + size); };
    constexpr const char* not_torva = "Only TORVA file type is supported for input!";
    constexpr const char* incomplete = "TORVA file is incomplete!";
    constexpr const char* damaged = "TORVA header is damaged!";
    struct Case {
        const char* name;
        Bytes file;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"empty", {}, not_torva},
        {"four bytes of magic", cut(4), not_torva},
        {"other magic", changed(0, {'T', 'O', 'R', 'V', 'B'}), not_torva},
        {"a WAV file", build_wav(canonical_wav(noise_pcm(2000, 1, 100))), not_torva},
        {"cut in the version", cut(8), incomplete},
        {"cut after the magic", cut(11), incomplete},
        {"cut in the fields", cut(40), incomplete},
        {"cut in extra_length", cut(46), incomplete},
        {"cut in the extra body", cut(60), incomplete},
        {"cut in data_size", cut(good.size() - 1), incomplete},
        {"one channel", changed(30, {1, 0}), damaged},
        {"24 bits", changed(42, {24, 0}), damaged},
        {"extra_length 4,097", changed(44, {0x01, 0x10, 0, 0}), damaged},
        {"extra_length 0xffffffff", changed(44, {0xff, 0xff, 0xff, 0xff}), damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool accepted = true;
        EXPECT_EQ(read_header(c.file, &accepted), std::string(c.line) + "\n");
        EXPECT_FALSE(accepted);
        EXPECT_EQ(input_stream, nullptr);
    }
}

TEST_F(TorvaHeader, RefusesMissingFile) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_container_header(path("missing.torva")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TORVA file could not read!\n");
}

TEST_F(TorvaHeader, ReportsAnOutputThatCannotBeWritten) {
    struct Case {
        std::string path;
        const char* line;
    };
    const std::vector<Case> cases = {
        {path("no-such-folder/out.torva"), "TORVA file could not be created!\n"},
        {"/dev/full", "TORVA file could not be written!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fill_stream_info(10, 0);
        input_stream = std::fopen(path("").c_str(), "rb"); // stands for the open WAV
        testing::internal::CaptureStdout();
        EXPECT_FALSE(write_container_header(c.path));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(input_stream, nullptr);
        EXPECT_EQ(output_stream, nullptr);
    }
}

TEST(FrameCut, CutsDataIntoFrames) {
    struct Case {
        std::uint32_t data_size;
        std::vector<std::uint32_t> sizes; // all but the last are 1,048,576 when count > size()
        std::uint32_t count;
    };
    const std::vector<Case> cases = {
        {0, {0}, 1},
        {1000, {1000}, 1},
        {1048575, {1048575}, 1},
        {1048576, {1048576}, 1},
        {1572864, {1572864}, 1},
        {1572865, {1048576, 524289}, 2},
        {2097152, {1048576, 1048576}, 2},
        {2097153, {1048576, 1048577}, 2},
        {3145736, {1048576, 1048576, 1048584}, 3},
        {5242880, {1048576, 1048576, 1048576, 1048576, 1048576}, 5},
        {4294967295u, {1048575}, 4096},
        {4294443008u, {1572864}, 4095}, // 4095 frames plus exactly half a frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data_size);
        std::vector<std::uint32_t> sizes(max_frames + 1, 0xdeadbeef);
        const std::uint32_t count = cut_frames(c.data_size, sizes.data());
        ASSERT_EQ(count, c.count);
        std::uint64_t total = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t tail = count - i;
            const std::uint32_t expected =
                tail <= c.sizes.size() ? c.sizes[c.sizes.size() - tail] : frame_bytes;
            if (i + 1 < count) {
                EXPECT_EQ(sizes[i], frame_bytes);
            }
            total += sizes[i];
            EXPECT_EQ(sizes[i], expected) << "frame " << i;
        }
        EXPECT_EQ(total, c.data_size);
        EXPECT_EQ(sizes[count], 0xdeadbeef);
    }
}

TEST(FrameCut, BoundsRecordsByTheirBlocks) {
    struct Case {
        std::uint32_t byte_count;
        std::uint8_t mode;
        std::uint32_t bound;
    };
    const std::vector<Case> cases = {
        {0, 0, 8 + 30},
        {0, 1, 8 + 18},
        {1000, 0, 8 + 12 * 250 + 30},
        {1048576, 0, 8 + 12 * 262144 + 30 * 64},
        {1048576, 1, 8 + 12 * 262144 + 18 * 32},
        {1048576 + 8193, 0, 8 + 12 * (262144 + 2048) + 30 * 65},
        {1572864, 0, 4721480},
        {1572864, 1, 8 + 12 * 393216 + 18 * 48},
        {1572864, 7, 4721480}, // any mode but 1 is Normal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.byte_count << " mode " << int(c.mode));
        EXPECT_EQ(record_bound(c.byte_count, c.mode), c.bound);
    }
}

} // namespace
