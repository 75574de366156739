// cli/torva_batch.h: running the jobs of torva encode and torva decode.
//
// Files of more than one frame are coded one after another, each on all
// the threads (their frames side by side). Runs of smaller files, whose
// only frame cannot be shared out usefully, are coded side by side instead,
// one thread each. Either way every output is the same as a run of that
// file alone would write, and the lines about the files come out on
// standard error in the order of the files, each with its file's name:
// failures always, a line per file and a summary of a run of several files
// unless quiet. On a terminal, a run that takes more than a second shows a
// progress line (files done, bytes, speed).
#pragma once

#include <vector>

#include "cli/torva_args.h"
#include "cli/torva_jobs.h"

namespace torva {

// Runs the jobs; returns the exit status: 1 when any file failed or was
// damaged, 0 otherwise.
int run_jobs(const TorvaArgs& args, const std::vector<TorvaJob>& jobs);

} // namespace torva
