// pipeline/encode_driver.h: WAV samples into .torva frame records.
//
// Lines of the reports (run_context.h) a file can give, each failing it:
//   out_of_memory, thread_failed, wav_read_failed, torva_write_failed
#pragma once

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
