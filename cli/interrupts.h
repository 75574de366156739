// cli/interrupts.h: the programs' outputs and the signals that end a run.
//
// The programs write their outputs as container/output_file.h describes;
// these calls add what only a program may do, as the owner of the process's
// signals:
//   - Every terminating signal that can be caught (SIGINT, SIGTERM, SIGHUP,
//     SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, and
//     SIGPIPE for a broken pipe on standard output) removes the temporary
//     file being written, then ends the process by that same signal. A
//     signal that was ignored when the program started (nohup, a background
//     job) stays ignored.
//   - SIGXFSZ is ignored: a write past the file size limit (ulimit -f) then
//     fails with EFBIG and is reported like a full disk.
//   - SIGBUS in a mapped input that shrank is caught by the guard of
//     container/byte_stream.h, which lets the file be refused.
// A crash or a power cut leaves at most the temporary name.
#pragma once

#include <string>

#include "container/output_file.h"

namespace torva {

// Sets the signals up; called once, before the first file of a run.
void prepare_signals();

// create_output and settle_output_file, with the temporary name
// known to the signal handlers from the moment the file exists until it is
// renamed or removed.
OutputStatus create_program_output(const std::string& path, bool replace, OutputFile* output);
OutputEnd settle_program_output(OutputFile* output, bool failed, bool damaged);

} // namespace torva
