// Whole-file calls on a handle (verify, decode into a WAV image or file)
// and the damage they report.
//
// Both calls run the decode driver of the programs over the handle's source,
// from the first record on, with the thread count asked for: verify hands
// the samples to a sink that drops them, decode to a sink that fills the
// caller's buffer. The driver's reports become damage callbacks; its
// failures become status codes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "container/output_file.h"
#include "container/wav_header.h"
#include "library/handle.h"
#include "library/status_codes.h"
#include "pipeline/decode_driver.h"

// The calls of the public header are defined at global scope, where it
// declares them, over the library's own code in namespace torva.
using namespace torva;

bool torva::damage_from_report(const torva_handle& handle, const Report& report,
                               torva_damage* damage) {
    *damage = torva_damage{};
    bool names_frame = false;
    damage->kind = damage_kind_of(report.event, &names_frame);
    if (damage->kind == 0)
        return false;
    if (!names_frame) {
        damage->count = report.count;
        return true;
    }
    // The driver reads the records in the order the index walked them, so
    // every frame it names has an indexed offset; a forward-only stream has
    // no index (its offsets are given as 0).
    const std::uint32_t frame = std::min(report.frame, handle.readable_frames);
    damage->frame = report.frame;
    damage->frame_bytes = report.frame < handle.frame_count ? handle.frame_sizes[report.frame] : 0;
    damage->data_offset = frame_data_offset(report.frame);
    damage->file_offset = handle.seekable ? handle.record_offsets[frame] : 0;
    return true;
}

extern "C" size_t torva_damage_line(const torva_damage* damage, char* line, size_t room) {
    char text[160] = "";
    if (damage != nullptr && damage->kind == TORVA_DAMAGE_OVERRUN) {
        std::snprintf(text, sizeof text,
                      "The decoded file does not fit its WAV image! (image of %llu bytes)",
                      static_cast<unsigned long long>(damage->count));
    } else if (Event event; damage != nullptr && damage_event_of(damage->kind, &event)) {
        // The decoder program's lines; "around byte" is the frame's index
        // times its size, in 32 bits.
        Report report{event};
        report.frame = damage->frame;
        report.byte = damage->frame * damage->frame_bytes;
        report.count = damage->count;
        format_report_line(report, text);
    }
    const std::size_t length = std::strlen(text);
    if (line != nullptr && room != 0) {
        const std::size_t kept = std::min(length, room - 1);
        std::memcpy(line, text, kept);
        line[kept] = '\0';
    }
    return length;
}

namespace {

// What a whole-file call learns from the driver's reports.
struct CheckState {
    torva_handle* handle;
    torva_damage_fn on_damage;
    void* context;
    int failure;  // TORVA_OK, or the code of the driver's failure
    bool damaged; // a damage was reported
};

// The caller's buffer as a sink: the content goes up to the WAV size the
// header gives; the first byte past it is reported once and the rest
// dropped, so that decoding goes on and every damaged frame is still found.
struct BufferSink {
    std::uint8_t* bytes;
    std::uint64_t size;
    std::uint64_t position;
    bool overrun;
    CheckState* state;
};

} // namespace

static void tell_damage(CheckState& state, const torva_damage& damage) {
    state.damaged = true;
    if (state.on_damage != nullptr)
        state.on_damage(state.context, &damage);
}

static void take_report(void* context, const Report& report) {
    auto& state = *static_cast<CheckState*>(context);
    torva_damage damage;
    if (damage_from_report(*state.handle, report, &damage)) {
        tell_damage(state, damage);
        return;
    }
    if (state.failure == TORVA_OK)
        state.failure = failure_code(report.event);
}

static bool drop_bytes(void*, const std::uint8_t*, std::size_t) { return true; }

static bool append_to_buffer(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto& sink = *static_cast<BufferSink*>(context);
    const std::uint64_t room = sink.size - sink.position;
    const std::size_t fitting = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
    if (fitting != 0)
        std::memcpy(sink.bytes + sink.position, bytes, fitting);
    sink.position += fitting;
    if (fitting < count && !sink.overrun) {
        sink.overrun = true;
        torva_damage damage{};
        damage.kind = TORVA_DAMAGE_OVERRUN;
        damage.count = sink.size;
        tell_damage(*sink.state, damage);
    }
    return true;
}

// The run a whole-file call decodes on: the handle's own (its workers end
// with the call), or a context's (kept for the next call), given the
// handle's stream for the call.
static RunContext& run_for(torva_handle& handle, torva_context* context);

// Runs the decode driver over the whole file into output.
static int run_decode(torva_handle& handle, torva_context* context, int threads, ByteSink output,
                      CheckState& state) {
    ByteSource& input = handle.run.input;
    if (!handle.seekable) {
        // A forward-only stream is decoded from where it stands, once.
        if (handle.consumed || input.position != handle.header_bytes)
            return TORVA_ERROR_NOT_SEEKABLE;
        handle.consumed = true;
    } else if (!seek_source(input, handle.header_bytes)) {
        return TORVA_ERROR_READ;
    }
    input.failed = false;
    RunContext& run = run_for(handle, context);
    if (context == nullptr)
        run.thread_count = std::max(threads, 1);
    run.output = output;
    run.reporter = Reporter{take_report, &state};
    const FileResult result = decode_file(run);
    run.output = ByteSink{};
    run.reporter = Reporter{};
    if (context == nullptr) {
        end_run(run); // no thread outlives the call
    } else {
        handle.run.input = run.input; // where the stream stands now
        run.input = ByteSource{};
    }
    if (result == FileResult::failed)
        return state.failure != TORVA_OK ? state.failure : TORVA_ERROR_READ;
    return state.damaged ? TORVA_ERROR_DAMAGED : TORVA_OK;
}

static int verify_on(torva_handle* handle, torva_context* context, int threads,
                     torva_damage_fn on_damage, void* damage_context) {
    CheckState state{handle, on_damage, damage_context, TORVA_OK, false};
    return run_decode(*handle, context, threads, ByteSink{drop_bytes, nullptr}, state);
}

static int decode_wav_on(torva_handle* handle, torva_context* context, void* buffer,
                         size_t capacity, int threads, torva_damage_fn on_damage,
                         void* damage_context) {
    const std::uint64_t size = std::uint64_t{handle->run.stream_info.riff_size} + 8;
    if (capacity < size)
        return TORVA_ERROR_BUFFER;
    CheckState state{handle, on_damage, damage_context, TORVA_OK, false};
    BufferSink sink{static_cast<std::uint8_t*>(buffer), size, 0, false, &state};
    // The header goes straight into the buffer: no sink refuses it.
    std::uint8_t header[max_wav_header_bytes];
    const std::uint32_t header_size = build_wav_header(handle->run.stream_info, header);
    append_to_buffer(&sink, header, header_size);
    return run_decode(*handle, context, threads, ByteSink{append_to_buffer, &sink}, state);
}

extern "C" int torva_verify(torva_handle* handle, int threads, torva_damage_fn on_damage,
                            void* context) {
    if (handle == nullptr || threads < 0 || threads > TORVA_MAX_THREADS)
        return TORVA_ERROR_ARGUMENT;
    return verify_on(handle, nullptr, threads, on_damage, context);
}

extern "C" int torva_decode_wav(torva_handle* handle, void* buffer, size_t capacity, int threads,
                                torva_damage_fn on_damage, void* context) {
    if (handle == nullptr || buffer == nullptr || threads < 0 || threads > TORVA_MAX_THREADS)
        return TORVA_ERROR_ARGUMENT;
    return decode_wav_on(handle, nullptr, buffer, capacity, threads, on_damage, context);
}

extern "C" int torva_decode_to_file(torva_handle* handle, const char* wav_path, int replace,
                                    int threads, torva_damage_fn on_damage, void* context) {
    if (handle == nullptr || wav_path == nullptr || (replace != 0 && replace != 1) || threads < 0 ||
        threads > TORVA_MAX_THREADS)
        return TORVA_ERROR_ARGUMENT;
    OutputFile output;
    const int created = code_of(create_output(wav_path, replace == 1, &output));
    if (created != TORVA_OK)
        return created;
    CheckState state{handle, on_damage, context, TORVA_OK, false};
    std::uint8_t header[max_wav_header_bytes];
    const std::uint32_t header_size = build_wav_header(handle->run.stream_info, header);
    const ByteSink sink = output_sink(&output);
    int status = write_sink(sink, header, header_size) ? TORVA_OK : TORVA_ERROR_WRITE;
    if (status == TORVA_OK)
        status = run_decode(*handle, nullptr, threads, sink, state);
    const bool failed = status != TORVA_OK && status != TORVA_ERROR_DAMAGED;
    switch (settle_output_file(&output, failed, status == TORVA_ERROR_DAMAGED)) {
    case OutputEnd::appeared:
        return TORVA_ERROR_EXISTS;
    case OutputEnd::cannot_write:
        return TORVA_ERROR_WRITE;
    default:
        return status;
    }
}

// ----- Contexts -------------------------------------------------------------

extern "C" int torva_context_create(int threads, torva_context** context) {
    if (context == nullptr)
        return TORVA_ERROR_ARGUMENT;
    *context = nullptr;
    if (threads < 0 || threads > TORVA_MAX_THREADS)
        return TORVA_ERROR_ARGUMENT;
    auto* made = new (std::nothrow) torva_context;
    if (made == nullptr)
        return TORVA_ERROR_MEMORY;
    made->run.thread_count = std::max(threads, 1);
    *context = made;
    return TORVA_OK;
}

extern "C" void torva_context_free(torva_context* context) {
    if (context == nullptr)
        return;
    end_run(context->run);
    delete context;
}

static RunContext& run_for(torva_handle& handle, torva_context* context) {
    if (context == nullptr)
        return handle.run;
    RunContext& run = context->run;
    run.stream_info = handle.run.stream_info;
    run.input = handle.run.input;
    run.decode_kernels = handle.run.decode_kernels;
    return run;
}

extern "C" int torva_verify_with(torva_context* context, torva_handle* handle,
                                 torva_damage_fn on_damage, void* damage_context) {
    if (context == nullptr || handle == nullptr)
        return TORVA_ERROR_ARGUMENT;
    return verify_on(handle, context, 1, on_damage, damage_context);
}

extern "C" int torva_decode_wav_with(torva_context* context, torva_handle* handle, void* buffer,
                                     size_t capacity, torva_damage_fn on_damage,
                                     void* damage_context) {
    if (context == nullptr || handle == nullptr || buffer == nullptr)
        return TORVA_ERROR_ARGUMENT;
    return decode_wav_on(handle, context, buffer, capacity, 1, on_damage, damage_context);
}

extern "C" const char* torva_version(void) { return TORVA_VERSION_STRING; }
