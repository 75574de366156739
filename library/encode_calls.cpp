// The encode calls: a WAV file or a WAV image in memory into .torva bytes,
// through the encoder program's header operations and driver, each call on
// a run of its own.
#include <cstdio>
#include <unistd.h>

#include "codec/encode_kernels.h"
#include "common/cut_rule.h"
#include "container/wav_header.h"
#include "library/handle.h"
#include "library/torva.h"
#include "pipeline/encode_driver.h"

// Both encode calls take the same path: check the pointers, let read_options set up a fresh run,
// read the WAV header into the run's stream_info, then hand over to encode_run, which writes the
// container header and the coded audio to run.output. The header must be read first, because it
// fills stream_info and leaves the input at the samples. Failures inside the driver arrive as
// reports, and the first one decides the status code returned.
static int status_of(WavStatus status) {
    switch (status) {
    case WavStatus::ok:
        return TORVA_OK;
    case WavStatus::cannot_open:
        return TORVA_ERROR_OPEN;
    case WavStatus::not_riff:
        return TORVA_ERROR_NOT_WAV;
    case WavStatus::too_small:
        return TORVA_ERROR_WAV_TOO_SMALL;
    case WavStatus::incomplete:
        return TORVA_ERROR_WAV_INCOMPLETE;
    case WavStatus::not_16bit_stereo:
        return TORVA_ERROR_WAV_FORMAT;
    case WavStatus::unsupported_layout:
        return TORVA_ERROR_WAV_LAYOUT;
    }
    return TORVA_ERROR_WAV_LAYOUT;
}

extern "C" void torva_encode_options_init(torva_encode_options* options) {
    if (options == nullptr)
        return;
    *options = torva_encode_options{};
    // read_options compares this size with its own, so a struct left zeroed instead of initialised
    // here is refused.
    options->struct_size = sizeof(torva_encode_options);
    options->level = TORVA_MODE_NORMAL;
    options->threads = 1;
}

// Checks the options and turns them into the run's mode byte, searching
// level and thread count.
static int read_options(const torva_encode_options* options, RunContext& run) {
    torva_encode_options defaults;
    torva_encode_options_init(&defaults);
    if (options == nullptr)
        options = &defaults;
    // The size is tested first, so a shorter struct is refused before its other fields are read. A
    // larger one passes, and whatever follows the known fields is ignored.
    if (options->struct_size < sizeof(torva_encode_options) || options->threads < 0 ||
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
    // 0 and 1 both mean one thread; from 2 up the count is taken as given.
    run.thread_count = options->threads < 2 ? 1 : options->threads;
    return TORVA_OK;
}

// Keeps the first failure, since later ones may only follow from it. The code counts only when
// encode_run sees a failed result.
static void take_failure(void* context, const Report& report) {
    int& failure = *static_cast<int*>(context);
    if (failure == TORVA_OK)
        failure = failure_status(report.event);
}

// Writes the .torva file to run.output; the WAV header has been read
// (run.input stands at the first sample byte).
static int encode_run(RunContext& run) {
    int failure = TORVA_OK;
    // The run now holds the address of a local, so no report may arrive after this function
    // returns.
    run.reporter = Reporter{take_failure, &failure};
    run.encode_kernels = &fastest_encode_kernels();
    FileResult result = write_container_header(run);
    if (result != FileResult::failed)
        result = encode_file(run);
    end_run(run);
    // A step that failed without any report is returned as a write error.
    if (result == FileResult::failed)
        return failure != TORVA_OK ? failure : TORVA_ERROR_WRITE;
    return TORVA_OK;
}

extern "C" int torva_encode_file(const char* wav_path, const char* torva_path,
                                 const torva_encode_options* options) {
    if (wav_path == nullptr || torva_path == nullptr)
        return TORVA_ERROR_ARGUMENT;
    RunContext run;
    int status = read_options(options, run);
    if (status != TORVA_OK)
        return status;
    // Opening the output with "wb" would empty the input before its samples were read.
    if (same_file(wav_path, torva_path))
        return TORVA_ERROR_ARGUMENT;
    if (!open_file_source(wav_path, &run.input))
        return TORVA_ERROR_OPEN;
    // The header is read before the output is created, so that a refused
    // input leaves no file behind.
    status = status_of(read_wav_header(run.input, &run.stream_info));
    std::FILE* out = nullptr;
    if (status == TORVA_OK) {
        out = std::fopen(torva_path, "wb");
        if (out == nullptr)
            status = TORVA_ERROR_CREATE;
    }
    if (status == TORVA_OK) {
        run.output = file_sink(out);
        status = encode_run(run);
    }
    close_source(&run.input);
    if (out != nullptr) {
        // fclose flushes buffered bytes, so a full disk may show up only here. An earlier error
        // keeps its own code.
        if (std::fclose(out) != 0 && status == TORVA_OK)
            status = TORVA_ERROR_WRITE;
        // Reached only if the output was opened, so a refused header leaves a file already at that
        // path untouched.
        if (status != TORVA_OK)
            unlink(torva_path);
    }
    return status;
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
    RunContext run;
    int status = read_options(options, run);
    if (status != TORVA_OK)
        return status;
    static const std::uint8_t nothing = 0;
    run.input =
        memory_source(wav != nullptr ? static_cast<const std::uint8_t*>(wav) : &nothing, wav_size);
    status = status_of(read_wav_header(run.input, &run.stream_info));
    if (status != TORVA_OK)
        return status;
    WriteTarget target{write, context};
    // The sink points at a local, which outlives encode_run. Bytes handed to the host before a
    // failure are not taken back.
    run.output = ByteSink{write_to_host, &target};
    return encode_run(run);
}
