// container/stream_info.h: the process-wide record of the WAV header fields
// that a .torva file keeps, and the two open streams of the file being coded.
//
// The header readers fill stream_info for each file; while worker threads
// run it is only read. Loading the shared library runs no code for these:
// they are constant-initialised.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/console.h"

constexpr std::uint32_t extra_body_capacity = 4096;

struct StreamInfo {
    std::uint32_t riff_size;
    std::uint8_t wave_fmt[14]; // form type, "fmt ", fmt chunk size, format tag: raw
    std::uint16_t channels;
    std::uint32_t sample_rate;
    std::uint8_t rate_align[6]; // byte rate, block align: raw
    std::uint16_t bits_per_sample;
    std::uint16_t bytes_per_sample;
    std::uint32_t extra_length; // 0 when "data" follows "fmt " directly
    std::uint8_t extra_body[extra_body_capacity];
    std::uint32_t data_size;
    std::uint8_t mode; // 0 Normal, 1 Fast
};

extern constinit StreamInfo stream_info;
// Opened by the header readers and writers, closed by the drivers.
extern constinit std::FILE* input_stream;
extern constinit std::FILE* output_stream;

// Closes whichever of the two streams is open and clears both. Returns false
// when closing output_stream failed (its last buffered bytes were not
// written). Safe to call at any time, also twice.
bool close_streams();

// Creates the file at path as output_stream and writes the header bytes,
// flushed at once so that a full disk shows before any frame is coded. On
// failure prints cannot_create or cannot_write, closes both streams and
// returns false.
bool create_output_stream(const std::string& path, const std::uint8_t* header, std::size_t size,
                          const char* cannot_create, const char* cannot_write);
