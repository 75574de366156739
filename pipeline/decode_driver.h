// pipeline/decode_driver.h: turns the frame records of the open .torva input
// back into samples, on frame groups of worker threads.
//
// With thread_count T of 2 or more the calling thread reads up to T records
// into slots 0 to T-1, starting one thread per frame as soon as its record
// is read, joins the threads in slot order and hands their samples on in
// frame order before the next group; with T below 2 every frame is decoded
// on the calling thread through slot 0. The samples are the same for every T.
//
// Lines printed:
//   "The decoded file has a corruption in the frame N! (around byte M)"
//       by the worker whose frame does not match its check value or holds a
//       damaged block (M = N x the frame's byte count, modulo 2^32); the
//       frame's bytes are passed on as decoded and decoding goes on.
//   "The TORVA file has a damaged record length in the frame N!"
//       a record length below 8 or above the largest record the encoder can
//       write for that frame
//   "The TORVA file is cut short in the frame N!"
//       the file ends before that frame's record does
//       These two end the file: frames before N are passed on, then
//       FileResult::damaged.
//   "Not enough memory!", "Could not start a worker thread!",
//   "TORVA file could not be read!"
//       FileResult::failed
#pragma once

#include <cstdint>

#include "pipeline/file_result.h"

// Where decoded bytes go, in file order: the samples of every frame, then
// the trailer (everything after the last record, possibly in several calls
// and longer than 4,096 bytes). write returns false when the bytes could not
// be stored; the sink prints its own line for that.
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

// decode_records into output_stream, which is closed at the end. A failed
// write prints "WAV file could not be written!" and gives FileResult::failed.
FileResult decode_file();

// Decodes one frame record (check value, then payload; record_bytes bytes)
// into the slot's output buffer and checks it against the stored check value.
// Prints the corruption line and returns false on a mismatch or damage.
// The slot's position must be 0 on entry and its output buffer must hold
// byte_count bytes; reads stay inside the record.
bool decode_frame(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t byte_count,
                  int slot, std::uint32_t frame_index);
