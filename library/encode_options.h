// library/encode_options.h: what every encode call of libtorva shares: its
// options read into a run, its failures and progress turned into status
// codes and callbacks, its output files' statuses.
#pragma once

#include <cstdint>

#include "container/output_file.h"
#include "library/torva.h"
#include "pipeline/run_context.h"

namespace torva {

// What a call does besides coding.
struct CallOptions {
    bool replace = true;
    torva_progress_fn progress = nullptr;
    void* progress_context = nullptr;
    torva_context* context = nullptr;
};

// Checks options (NULL for the defaults; fields past an older struct_size
// keep theirs) and sets run's mode byte, searching level and thread count
// and *call. Returns TORVA_OK or TORVA_ERROR_ARGUMENT.
int read_encode_options(const torva_encode_options* options, RunContext& run, CallOptions* call);

// The run a call codes on: local, or the context's, given local's mode and
// level (a context keeps its own threads).
RunContext& run_of_call(RunContext& local, const CallOptions& call);

// A call's reports: the first failure's status, and the progress callback
// with the data size to tell it.
struct EncodeCall {
    int failure = TORVA_OK;
    const CallOptions* call = nullptr;
    std::uint64_t total_bytes = 0;
};

// Sets run's reporter, progress and kernels for a call (run.stream_info's
// data size is the total the progress callback is told).
void attach_encode_call(RunContext& run, const CallOptions& call, EncodeCall* state);

} // namespace torva
