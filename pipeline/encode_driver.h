// pipeline/encode_driver.h: turns the samples of the open WAV input into the
// frame records of the open .torva output, on frame groups of worker threads.
//
// With thread_count T of 2 or more the calling thread reads up to T frames
// into slots 0 to T-1, starting one thread per frame as soon as its bytes
// are read, joins the threads in slot order and writes their records in
// frame order before the next group; with T below 2 every frame is coded on
// the calling thread through slot 0. The file is the same for every T.
//
// Lines printed on failure (the result is then FileResult::failed):
//   "Not enough memory!"                  slot buffers could not be allocated
//   "Could not start a worker thread!"    the system refused a thread
//   "WAV file could not be read!"         a read of the input failed
//   "TORVA file could not be written!"    a write to the output failed
#pragma once

#include <cstdint>

#include "pipeline/file_result.h"

// Reads stream_info, thread_count, input_stream (at the first sample byte)
// and output_stream (after the container header); writes every frame record
// and then everything that follows the data chunk in the WAV, and closes
// both streams. A failed read, write, allocation or thread start prints one
// line and gives FileResult::failed.
FileResult encode_file();

// Codes one frame of byte_count PCM bytes into a complete frame record in the
// slot's output buffer; the slot's position must be 4 on entry and is the
// record length on return. The output buffer must hold
// record_bound(byte_count, stream_info.mode) bytes (container/torva_header.h).
void encode_frame(const std::uint8_t* input, std::uint32_t byte_count, int slot);
