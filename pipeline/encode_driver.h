// pipeline/encode_driver.h: WAV samples into .torva frame records.
//
// Lines of the reports (run_context.h) a file can give, each failing it:
//   out_of_memory, thread_failed, wav_read_failed, torva_write_failed
#pragma once

#include <cstdint>

#include "codec/slot.h"

struct EncodeKernels;
#include "pipeline/file_result.h"
#include "pipeline/run_context.h"

// Writes the .torva header for run.stream_info (its mode included) to
// run.output. A failed write reports torva_write_failed.
FileResult write_container_header(RunContext& run);

// Reads the samples of run.input (standing at the first sample byte), codes
// them frame by frame on run.thread_count threads and writes the records to
// run.output in frame order, then everything that follows the data chunk.
// The records are the same for every thread count. run.encode_level 1 or 2
// searches the choices of every block (Normal mode only).
FileResult encode_file(RunContext& run);

// Codes one frame of frame_size PCM bytes into a complete frame record in
// slot.output (room for record_bound(frame_size, mode)) with the given
// kernels; slot.position is the record's length on return. A searching
// level of 1 or 2 codes the blocks with encode_block_best (mode must be
// Normal, slot.work best_work_bytes long); 0 with encode_block.
void encode_frame(const std::uint8_t* input, std::uint32_t frame_size, Slot& slot,
                  std::uint8_t mode, const EncodeKernels& kernels, int level = 0);
