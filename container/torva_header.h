// container/torva_header.h: the .torva header writer (encoder) and reader
// (decoder and library), and the frame cut rule.
#pragma once

#include <cstdint>
#include <string>

constexpr std::uint32_t frame_bytes = 1048576;
constexpr std::uint32_t max_frame_bytes = 1572864;
constexpr std::uint32_t max_frames = 4096;

// Creates the .torva file as output_stream and writes the header from
// stream_info. Prints one line and returns false when the file cannot be
// created or written.
bool write_container_header(std::string path);

// Opens the .torva file as input_stream, checks its magic and fills
// stream_info, leaving the stream at the first frame record. A file that
// cannot be used is refused with one line on standard output, nothing is left
// open, and the result is false.
bool read_container_header(std::string path);

// Frame cut rule: writes the PCM byte count of every frame of a data chunk of
// data_size bytes to sizes (room for max_frames entries), returns the count
// (at least 1).
std::uint32_t cut_frames(std::uint32_t data_size, std::uint32_t* sizes);
