/*
 * Takes one file at a time through header reader, header writer and driver, in that order, and
 * stops at the first step that refuses. The steps work on process-wide state such as thread_count
 * and stream_info, so runs must not overlap within a process. FileTest resets that state around
 * each test, and round_trip chains an encoding and a decoding run through files in the test's own
 * folder.
 */
#include "tests/unit/pipeline/pipeline_files.h"

#include <unistd.h>

#include "common/byte_order.h"
#include "container/stream_info.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"
#include "pipeline/slot_buffers.h"

void reset_process_state() {
    // The release calls come before the assignments below, which replace the records with blank
    // ones.
    close_streams();
    free_slot_buffers();
    stream_info = StreamInfo{};
    slot_buffers = SlotBuffers{};
    thread_count = 1;
}

StepsRun encode_path(const std::string& wav, const std::string& torva, std::uint16_t threads,
                     std::uint8_t mode) {
    StepsRun run;
    thread_count = threads;
    testing::internal::CaptureStdout();
    run.read = read_wav_header(wav);
    if (run.read) {
        // Set between reading and writing the headers, so that the mode is in place for both
        // write_container_header and encode_file.
        stream_info.mode = mode;
        run.written = write_container_header(torva);
        if (run.written)
            run.result = encode_file();
    }
    // Reached on every path: GoogleTest allows one stdout capture at a time, so returning early
    // would break the next run's capture.
    run.printed = testing::internal::GetCapturedStdout();
    return run;
}

StepsRun decode_path(const std::string& torva, const std::string& wav, std::uint16_t threads) {
    StepsRun run;
    thread_count = threads;
    testing::internal::CaptureStdout();
    run.read = read_container_header(torva);
    if (run.read) {
        run.written = write_wav_header(wav);
        if (run.written)
            run.result = decode_file();
    }
    run.printed = testing::internal::GetCapturedStdout();
    return run;
}

std::vector<Record> find_records(const Bytes& torva) {
    std::vector<Record> records;
    if (torva.size() < container_header_bytes)
        return records;
    // This length shifts all that follows: with 26 extra bytes, the data size is read at 48 + 26 =
    // 74.
    const std::uint32_t extra = read_le32(&torva[44]);
    std::vector<std::uint32_t> sizes(max_frames);
    const std::uint32_t count = cut_frames(read_le32(&torva[48 + extra]), sizes.data());
    std::size_t offset = container_header_bytes + extra;
    // The count derived from the data size keeps trailing bytes from being taken for records, and
    // the offset test keeps the length read inside a file cut short.
    for (std::uint32_t i = 0; i < count && offset + 4 <= torva.size(); ++i) {
        const std::uint32_t length = read_le32(&torva[offset]);
        records.push_back({offset, length});
        offset += length;
    }
    return records;
}

void FileTest::SetUp() {
    reset_process_state();
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("torva-" + std::string(test->name()) + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
}

void FileTest::TearDown() {
    // Closes the streams before the folder that holds their files is removed.
    reset_process_state();
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string FileTest::path(const std::string& name) const { return (folder_ / name).string(); }

Bytes FileTest::round_trip(const WavFixture& wav, std::uint16_t threads, std::uint8_t mode) {
    EXPECT_TRUE(write_bytes(path("in.wav"), build_wav(wav)));
    const StepsRun encoded = encode_path(path("in.wav"), path("coded.torva"), threads, mode);
    EXPECT_TRUE(encoded.read && encoded.written);
    EXPECT_EQ(encoded.result, FileResult::ok);
    EXPECT_EQ(encoded.printed, "");
    const StepsRun decoded = decode_path(path("coded.torva"), path("out.wav"), threads);
    EXPECT_TRUE(decoded.read && decoded.written);
    EXPECT_EQ(decoded.result, FileResult::ok);
    EXPECT_EQ(decoded.printed, "");
    return read_bytes(path("out.wav"));
}
