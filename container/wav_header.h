// container/wav_header.h: the WAV header reader (encoder) and writer (decoder).
//
// The reader accepts one layout: "RIFF", the form "WAVE", a 16-byte "fmt "
// chunk of 16-bit 2-channel audio, then either the "data" chunk or exactly
// one other chunk of up to 4,096 bytes (no pad byte after an odd size)
// followed by "data". The extra chunk's identifier is not kept: the writer
// always calls it "LIST", and an extra chunk of size 0 is not written back.
// Lines printed on refusal; the first failing test decides, and the first
// three are made first, in this order:
//   "WAV file could not read!"                        cannot be opened
//   "Only WAV file type is supported for input!"      no "RIFF" at offset 0
//   "Minimum file size must be largen than 1kb!"      riff_size below 1,024
//   "WAV file is incomplete!"                         the header or the data
//                                                     chunk is cut short
//   "Only 16 bit, 2 channels .wav types are supported for input!"
//   "Unsupported .wav layout!"                        no "WAVE" form or
//                       "fmt " chunk where they must stand; a "fmt " chunk
//                       that is not 16 bytes long; an extra chunk larger than
//                       4,096 bytes; no "data" chunk where it must stand
//                       (also after an odd-sized extra chunk with its pad
//                       byte); a data size that is not a multiple of 4
#pragma once

#include <string>

// Opens the WAV file as input_stream, checks it and fills stream_info (mode
// untouched), leaving the stream at the first sample byte. A file that cannot
// be restored is refused: one line is printed on standard output, nothing is
// left open, and the result is false. No output exists at that point.
bool read_wav_header(std::string path);

// Creates the WAV file as output_stream and writes the header rebuilt from
// stream_info. Prints one line and returns false when the file cannot be
// created or written ("WAV file could not be created!", "WAV file could not
// be written!"); both streams are then closed (close_streams) and the caller
// only has to remove the file.
bool write_wav_header(std::string path);
