// tests/unit/pipeline/pipeline_files.h: runs the encoder and decoder steps
// on files, as the programs do, and finds the parts of a .torva file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "pipeline/file_result.h"
#include "tests/support/wav_fixture.h"

// Puts every process-wide record and setting back to its start value.
void reset_process_state();

// How one run of header reader, header writer and driver ended.
struct StepsRun {
    bool read = false;    // the header reader accepted the input
    bool written = false; // the header writer created the output
    FileResult result = FileResult::failed;
    std::string printed; // standard output of the run
};

// read_wav_header, write_container_header, encode_file.
StepsRun encode_path(const std::string& wav, const std::string& torva, std::uint16_t threads,
                     std::uint8_t mode);
// read_container_header, write_wav_header, decode_file.
StepsRun decode_path(const std::string& torva, const std::string& wav, std::uint16_t threads);

// A .torva file taken apart: where each frame record starts, and its length.
struct Record {
    std::size_t offset;
    std::uint32_t length;
};
std::vector<Record> find_records(const Bytes& torva);

// A test with a folder of its own for its files (ctest runs test processes
// in parallel) and fresh process state.
class FileTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const;

    // Writes wav to a file, encodes it and decodes the result; returns the
    // decoded file's bytes. Expects both runs to succeed silently.
    Bytes round_trip(const WavFixture& wav, std::uint16_t threads, std::uint8_t mode);

  private:
    std::filesystem::path folder_;
};
