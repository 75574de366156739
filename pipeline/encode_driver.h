// pipeline/encode_driver.h: turns the samples of the open WAV input into the
// frame records of the open .torva output, on frame groups of worker threads.
#pragma once

#include <cstdint>

#include "pipeline/file_result.h"

// Reads stream_info, thread_count, input_stream (at the first sample byte)
// and output_stream (after the container header); writes every frame record
// and the trailer, and closes both streams. A failed read, write,
// allocation or thread start prints one line and gives FileResult::failed.
FileResult encode_file();

// Codes one frame of byte_count PCM bytes into a complete frame record in the
// slot's output buffer; the slot's position must be 4 on entry and is the
// record length on return.
void encode_frame(const std::uint8_t* input, std::uint32_t byte_count, int slot);
