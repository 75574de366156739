// Outputs written through write_output: the file under its final name holds
// exactly the bytes written, in whatever pieces they came, while the disk
// was asked to take them along the way; a device is written directly and
// has nothing sent ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "container/output_file.h"
#include "tests/support/temp_folder.h"

using namespace torva;

namespace {

using OutputFileWrites = TempFolderTest;

std::vector<std::uint8_t> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(OutputFileWrites, PiecesOfAnySizeMakeTheFileThatWasWritten) {
    // Past two steps of the writeback, in pieces that fall across them and
    // across the stream's buffer.
    std::vector<std::uint8_t> bytes((std::size_t{21} << 20) + 12345);
    std::uint32_t state = 7;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    const std::string name = path("out.wav");
    OutputFile output;
    ASSERT_EQ(create_output(name, false, &output), OutputStatus::ok);
    const ByteSink sink = output_sink(&output);
    const std::size_t pieces[] = {1, 44, 4095, 1 << 20, (1 << 20) + 3, 3 << 20, 7};
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t count = std::min(pieces[i % std::size(pieces)], bytes.size() - at);
        ASSERT_TRUE(write_sink(sink, bytes.data() + at, count));
        at += count;
    }
    EXPECT_EQ(output.written, bytes.size());
    EXPECT_GT(output.writeback_started, 0u);
    EXPECT_LE(output.writeback_started, output.written);
    ASSERT_EQ(commit_output(&output), OutputStatus::ok);
    EXPECT_EQ(read_whole(name), bytes);
}

TEST_F(OutputFileWrites, DeviceIsWrittenWithoutWriteback) {
    OutputFile output;
    ASSERT_EQ(create_output("/dev/null", true, &output), OutputStatus::ok);
    ASSERT_TRUE(output.temporary_path.empty());
    const std::vector<std::uint8_t> bytes(std::size_t{9} << 20, 5);
    EXPECT_TRUE(write_output(&output, bytes.data(), bytes.size()));
    EXPECT_EQ(output.written, bytes.size());
    EXPECT_EQ(output.writeback_started, 0u);
    EXPECT_EQ(commit_output(&output), OutputStatus::ok);
}

} // namespace
