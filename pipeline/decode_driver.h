// pipeline/decode_driver.h: turns the frame records of the open .torva input
// back into samples, on frame groups of worker threads.
#pragma once

#include <cstdint>

#include "pipeline/file_result.h"

// Where decoded bytes go, in file order: the samples of every frame, then
// the trailer. write returns false when the bytes could not be stored.
struct DecodeSink {
    bool (*write)(void* context, const std::uint8_t* bytes, std::uint32_t count);
    void* context;
};

// The decode driver proper, shared by decode_file and the library: reads
// every frame record from input_stream (at the first record), decodes and
// checks them on thread_count workers, hands the samples and then the
// trailer to sink in order, and closes input_stream. Damaged frames print the
// corruption line; records that cannot be read whole (truncated file,
// impossible record length) print one line and end the file as
// FileResult::damaged. A sink that fails gives FileResult::failed.
FileResult decode_records(const DecodeSink& sink);

// decode_records into output_stream, which is closed at the end.
FileResult decode_file();

// Decodes one frame record (check value, then payload; record_bytes bytes)
// into the slot's output buffer and checks it against the stored check value.
// Prints the corruption line and returns false on a mismatch or damage.
bool decode_frame(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t byte_count,
                  int slot, std::uint32_t frame_index);
