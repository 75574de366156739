// The encode calls: a WAV file or a WAV image in memory into .torva bytes,
// through the encoder program's header operations and driver, each call on
// a run of its own. Output files go through the same policy as the
// programs' (container/output_file.h).
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "codec/encode_kernels.h"
#include "container/output_file.h"
#include "container/wav_header.h"
#include "format/cut_rule.h"
#include "library/encode_options.h"
#include "library/handle.h"
#include "library/status_codes.h"
#include "library/torva.h"
#include "pipeline/encode_driver.h"

// The calls of the public header are defined at global scope, where it
// declares them, over the library's own code in namespace torva.
using namespace torva;

extern "C" void torva_encode_options_init_size(torva_encode_options* options, size_t size) {
    if (options == nullptr || size < offsetof(torva_encode_options, replace))
        return;
    torva_encode_options defaults{};
    defaults.struct_size = std::min(size, sizeof defaults);
    defaults.level = TORVA_MODE_NORMAL;
    defaults.threads = 1;
    defaults.replace = 1;
    // A caller's struct larger than this version's keeps its other bytes.
    std::memcpy(options, &defaults, defaults.struct_size);
}

// The name is a macro of torva.h; the parentheses keep this definition the
// first version's function.
extern "C" void(torva_encode_options_init)(torva_encode_options* options) {
    torva_encode_options_init_size(options, offsetof(torva_encode_options, replace));
}

namespace {

// The fields a caller's struct_size covers; the rest keep their defaults.
constexpr std::size_t first_fields_bytes = offsetof(torva_encode_options, replace);

template <typename Field>
bool holds(const torva_encode_options& options, const Field torva_encode_options::*field) {
    const auto* base = reinterpret_cast<const char*>(&options);
    const auto* at = reinterpret_cast<const char*>(&(options.*field));
    return options.struct_size >= static_cast<std::size_t>(at - base) + sizeof(Field);
}

} // namespace

int torva::read_encode_options(const torva_encode_options* options, RunContext& run,
                               CallOptions* call) {
    torva_encode_options defaults;
    torva_encode_options_init(&defaults);
    if (options == nullptr)
        options = &defaults;
    if (options->struct_size < first_fields_bytes || options->threads < 0 ||
        options->threads > TORVA_MAX_THREADS)
        return TORVA_ERROR_ARGUMENT;
    // The searching levels write Normal-mode files.
    switch (options->level) {
    case TORVA_MODE_NORMAL:
        run.stream_info.mode = mode_normal;
        break;
    case TORVA_MODE_FAST:
        run.stream_info.mode = mode_fast;
        break;
    case TORVA_MODE_BEST:
        run.stream_info.mode = mode_normal;
        run.encode_level = 1;
        break;
    case TORVA_MODE_BEST2:
        run.stream_info.mode = mode_normal;
        run.encode_level = 2;
        break;
    default:
        return TORVA_ERROR_ARGUMENT;
    }
    run.thread_count = options->threads < 2 ? 1 : options->threads;
    *call = CallOptions{};
    if (holds(*options, &torva_encode_options::replace)) {
        if (options->replace != 0 && options->replace != 1)
            return TORVA_ERROR_ARGUMENT;
        call->replace = options->replace == 1;
    }
    if (holds(*options, &torva_encode_options::progress_context)) {
        call->progress = options->progress;
        call->progress_context = options->progress_context;
    }
    if (holds(*options, &torva_encode_options::context))
        call->context = options->context;
    return TORVA_OK;
}

static void take_failure(void* context, const Report& report) {
    auto& state = *static_cast<EncodeCall*>(context);
    if (state.failure == TORVA_OK)
        state.failure = failure_code(report.event);
}

static bool tell_progress(void* context, std::uint64_t done_bytes) {
    const auto& state = *static_cast<const EncodeCall*>(context);
    return state.call->progress(state.call->progress_context, done_bytes, state.total_bytes) == 0;
}

void torva::attach_encode_call(RunContext& run, const CallOptions& call, EncodeCall* state) {
    *state = EncodeCall{};
    state->call = &call;
    state->total_bytes = run.stream_info.data_size;
    run.reporter = Reporter{take_failure, state};
    run.progress = call.progress != nullptr ? Progress{tell_progress, state} : Progress{};
    run.encode_kernels = &fastest_encode_kernels();
}

// Writes the .torva file to run.output; the WAV header has been read
// (run.input stands at the first sample byte).
static int encode_run(RunContext& run, const CallOptions& call) {
    EncodeCall state;
    attach_encode_call(run, call, &state);
    FileResult result = write_container_header(run);
    if (result != FileResult::failed)
        result = encode_file(run);
    run.reporter = Reporter{};
    run.progress = Progress{};
    if (call.context == nullptr)
        end_run(run);
    if (result == FileResult::failed)
        return state.failure != TORVA_OK ? state.failure : TORVA_ERROR_WRITE;
    return TORVA_OK;
}

RunContext& torva::run_of_call(RunContext& local, const CallOptions& call) {
    if (call.context == nullptr)
        return local;
    RunContext& run = call.context->run;
    run.stream_info = StreamInfo{};
    run.stream_info.mode = local.stream_info.mode;
    run.encode_level = local.encode_level;
    return run;
}

// Encodes run.input (its WAV header not yet read) into the file at
// torva_path. The header is read before the output is created, so that a
// refused input leaves nothing behind.
static int encode_to_file(RunContext& run, const CallOptions& call, const char* torva_path) {
    int status = code_of(read_wav_header(run.input, &run.stream_info));
    if (status != TORVA_OK)
        return status;
    OutputFile output;
    status = code_of(create_output(torva_path, call.replace, &output));
    if (status != TORVA_OK)
        return status;
    run.output = output_sink(&output);
    status = encode_run(run, call);
    run.output = ByteSink{};
    if (status != TORVA_OK) {
        discard_output(&output);
        return status;
    }
    return code_of(commit_output(&output));
}

extern "C" int torva_encode_file(const char* wav_path, const char* torva_path,
                                 const torva_encode_options* options) {
    if (wav_path == nullptr || torva_path == nullptr)
        return TORVA_ERROR_ARGUMENT;
    RunContext local;
    CallOptions call;
    int status = read_encode_options(options, local, &call);
    if (status != TORVA_OK)
        return status;
    if (same_file(wav_path, torva_path))
        return TORVA_ERROR_ARGUMENT;
    RunContext& run = run_of_call(local, call);
    if (!open_file_source(wav_path, &run.input))
        return TORVA_ERROR_OPEN;
    status = encode_to_file(run, call, torva_path);
    close_source(&run.input);
    run.input = ByteSource{};
    return status;
}

// A source over the caller's WAV image (an empty one still needs an address).
static ByteSource wav_memory_source(const void* wav, size_t wav_size) {
    static const std::uint8_t nothing = 0;
    return memory_source(wav != nullptr ? static_cast<const std::uint8_t*>(wav) : &nothing,
                         wav_size);
}

// The calls over the caller's WAV image: the options read, the image as the
// run's input, then `encode(run, call)`, which makes the output its own way.
template <typename Encode>
static int encode_from_memory(const void* wav, size_t wav_size, const torva_encode_options* options,
                              Encode encode) {
    RunContext local;
    CallOptions call;
    int status = read_encode_options(options, local, &call);
    if (status != TORVA_OK)
        return status;
    RunContext& run = run_of_call(local, call);
    run.input = wav_memory_source(wav, wav_size);
    status = encode(run, call);
    run.input = ByteSource{};
    return status;
}

extern "C" int torva_encode_memory_to_file(const void* wav, size_t wav_size, const char* torva_path,
                                           const torva_encode_options* options) {
    if ((wav == nullptr && wav_size != 0) || torva_path == nullptr)
        return TORVA_ERROR_ARGUMENT;
    return encode_from_memory(wav, wav_size, options,
                              [torva_path](RunContext& run, const CallOptions& call) {
                                  return encode_to_file(run, call, torva_path);
                              });
}

namespace {

struct WriteTarget {
    torva_write_fn write;
    void* context;
};

} // namespace

static bool write_to_host(void* context, const std::uint8_t* bytes, std::size_t count) {
    const auto& target = *static_cast<const WriteTarget*>(context);
    // The host's function returns 0 for success, while a sink returns true.
    return target.write(target.context, bytes, count) == 0;
}

extern "C" int torva_encode_memory(const void* wav, size_t wav_size, torva_write_fn write,
                                   void* context, const torva_encode_options* options) {
    if ((wav == nullptr && wav_size != 0) || write == nullptr)
        return TORVA_ERROR_ARGUMENT;
    return encode_from_memory(
        wav, wav_size, options, [write, context](RunContext& run, const CallOptions& call) {
            int status = code_of(read_wav_header(run.input, &run.stream_info));
            if (status != TORVA_OK)
                return status;
            WriteTarget target{write, context};
            run.output = ByteSink{write_to_host, &target};
            status = encode_run(run, call);
            run.output = ByteSink{};
            return status;
        });
}
