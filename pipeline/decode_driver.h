// pipeline/decode_driver.h: .torva frame records back into WAV samples.
//
// Reports (run_context.h) a file can give:
//   frame_damaged          a frame fails its check value or holds a damaged
//                          block; its bytes are handed on as decoded and
//                          decoding goes on: the file is damaged
//   record_length_damaged, record_cut_short
//                          the records end there: frames before are handed
//                          on, the trailer is not; the file is damaged
//   partial_pair           the data size is not a multiple of 4: the last 1
//                          to 3 bytes cannot be restored; the file is damaged
//   trailer_cut_short      the file holds less than its RIFF size announces
//                          (header, data_size and the trailer that is there);
//                          the file is damaged
//   out_of_memory, thread_failed, torva_read_failed, wav_write_failed
//                          the file failed
#pragma once

#include <cstdint>

#include "codec/decode_kernels.h"
#include "codec/slot.h"
#include "pipeline/file_result.h"
#include "pipeline/run_context.h"

namespace torva {

// Writes the WAV header rebuilt from run.stream_info to run.output. A failed
// write reports wav_write_failed.
FileResult write_wav_header(RunContext& run);

// Reads every frame record of run.input (standing at the first record),
// decodes and checks the frames on run.thread_count threads and writes their
// samples to run.output in frame order, then everything after the last
// record (the trailer). What is written is the same for every thread count.
FileResult decode_file(RunContext& run);

// Decodes one frame record (check value, then payload; record_bytes bytes)
// of a frame of frame_size PCM bytes into slot.output (room for frame_size
// bytes), slot.position counting the bytes written, with the given kernels.
// Returns false when the samples fail the check value or a block is
// damaged. Reads stay inside the record.
bool decode_frame(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t frame_size,
                  Slot& slot, std::uint8_t mode, const DecodeKernels& kernels);

} // namespace torva
