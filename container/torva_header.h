// container/torva_header.h: the .torva header writer (encoder) and reader
// (decoder and library), and the frame cut rule.
//
// Header, all integers little-endian (X = extra_length):
//   0   11  magic "TORVA 0.2.7" (only "TORVA" is checked on reading)
//   11  1   mode: 0 Normal, 1 Fast
//   12  4   riff_size
//   16  14  wave_fmt, raw
//   30  2   channels
//   32  4   sample_rate
//   36  6   rate_align, raw
//   42  2   bits_per_sample
//   44  4   extra_length X (0: no extra chunk)
//   48  X   extra_body
//   48+X 4  data_size
// Then one frame record per frame (u32 record length counting the whole
// record, u32 check value, payload), then the bytes that followed the data
// chunk in the WAV, up to the end of the file.
//
// Lines printed by the reader, first failing test first:
//   "TORVA file could not read!"                    cannot be opened
//   "Only TORVA file type is supported for input!"  no "TORVA" at offset 0
//   "TORVA file is incomplete!"                     the header is cut short
//   "TORVA header is damaged!"                      channels or bits other
//                            than 2 and 16, or extra_length above 4,096:
//                            values the encoder never writes
#pragma once

#include <cstdint>
#include <string>

#include "common/cut_rule.h"

// Bytes of the header without the extra body.
constexpr std::uint32_t container_header_bytes = 52;

// Creates the .torva file as output_stream and writes the header from
// stream_info. Prints one line and returns false when the file cannot be
// created or written ("TORVA file could not be created!", "TORVA file could
// not be written!"); both streams are then closed (close_streams) and the
// caller only has to remove the file.
bool write_container_header(std::string path);

// Opens the .torva file as input_stream, checks its magic and fills
// stream_info, leaving the stream at the first frame record. A file that
// cannot be used is refused with one line on standard output, nothing is left
// open, and the result is false.
bool read_container_header(std::string path);

// Largest record the encoder can write for a frame of byte_count PCM bytes
// (at most max_frame_bytes) in the given mode (exactly 1 is Fast, anything
// else Normal): 8 bytes of record length and check value plus the block
// bound of every block of the frame.
std::uint32_t record_bound(std::uint32_t byte_count, std::uint8_t mode);
