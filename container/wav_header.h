// container/wav_header.h: the WAV header reader (encoder) and writer (decoder).
#pragma once

#include <string>

// Opens the WAV file as input_stream, checks it and fills stream_info (mode
// untouched), leaving the stream at the first sample byte. A file that cannot
// be restored is refused: one line is printed on standard output, nothing is
// left open, and the result is false. No output exists at that point.
bool read_wav_header(std::string path);

// Creates the WAV file as output_stream and writes the header rebuilt from
// stream_info. Prints one line and returns false when the file cannot be
// created or written.
bool write_wav_header(std::string path);
