// The encoder of samples as they come (torva_encoder_*): a WAV header made
// from the sample rate and the length, then the frames of a SampleStream
// (pipeline/encode_driver.h), written through the host's output or a file
// of the library's output policy.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "container/output_file.h"
#include "container/torva_header.h"
#include "format/cut_rule.h"
#include "library/encode_options.h"
#include "library/handle.h"
#include "library/status_codes.h"
#include "library/torva.h"
#include "pipeline/encode_driver.h"

// The calls of the public header are defined at global scope, where it
// declares them, over the library's own code in namespace torva.
using namespace torva;

namespace {

// The most sample frames a file holds: its data size and the rest of a
// 44-byte WAV header must fit the 32-bit RIFF size.
constexpr std::uint64_t max_total_frames = (0xffffffffull - 36) / pair_bytes;

} // namespace

struct torva_encoder {
    RunContext own_run; // the encoder's run, unless options name a context
    RunContext* run = nullptr;
    CallOptions call;
    EncodeCall state; // failures and progress, for the run's reporter
    torva_output output{};
    void* output_context = nullptr;
    std::uint64_t written = 0; // bytes handed to output.write
    OutputFile file;           // torva_encoder_create_file
    bool to_file = false;
    std::uint64_t total_frames = TORVA_UNKNOWN_LENGTH;
    SampleStream stream;
    int status = TORVA_OK; // the first failure, kept for every later call
    bool finished = false;
};

// The fields of a plain 44-byte WAV header of 16-bit stereo PCM.
static void fill_plain_wav(StreamInfo& info, std::uint32_t sample_rate, std::uint32_t data_size) {
    info.riff_size = 36 + data_size;
    std::memcpy(info.wave_fmt, "WAVEfmt ", 8);
    write_le32(info.wave_fmt + 8, 16);
    write_le16(info.wave_fmt + 12, 1); // integer PCM
    info.channels = 2;
    info.sample_rate = sample_rate;
    write_le32(info.rate_align, sample_rate * pair_bytes);
    write_le16(info.rate_align + 4, pair_bytes);
    info.bits_per_sample = 16;
    info.bytes_per_sample = 2;
    info.extra_length = 0;
    info.data_size = data_size;
}

static bool write_to_output(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto& encoder = *static_cast<torva_encoder*>(context);
    encoder.written += count;
    return encoder.output.write(encoder.output_context, bytes, count) == 0;
}

static int fail(torva_encoder& encoder, int status) {
    if (encoder.status == TORVA_OK)
        encoder.status = status;
    return encoder.status;
}

// What went wrong in the run, as a status.
static int run_status(const torva_encoder& encoder) {
    return encoder.state.failure != TORVA_OK ? encoder.state.failure : TORVA_ERROR_WRITE;
}

// Everything but the output: checks, the run, the header and the stream.
static int start_encoder(torva_encoder& encoder, std::uint32_t sample_rate,
                         std::uint64_t total_frames, const torva_encode_options* options) {
    if (sample_rate == 0 || sample_rate > 0xffffffffu / pair_bytes)
        return TORVA_ERROR_ARGUMENT;
    if (total_frames != TORVA_UNKNOWN_LENGTH && total_frames > max_total_frames)
        return TORVA_ERROR_LENGTH;
    RunContext probe;
    int status = read_encode_options(options, probe, &encoder.call);
    if (status != TORVA_OK)
        return status;
    encoder.run = encoder.call.context != nullptr ? &encoder.call.context->run : &encoder.own_run;
    RunContext& run = *encoder.run;
    run.stream_info = StreamInfo{};
    run.stream_info.mode = probe.stream_info.mode;
    run.encode_level = probe.encode_level;
    if (encoder.call.context == nullptr)
        run.thread_count = probe.thread_count;
    encoder.total_frames = total_frames;
    const bool known = total_frames != TORVA_UNKNOWN_LENGTH;
    fill_plain_wav(run.stream_info, sample_rate,
                   known ? static_cast<std::uint32_t>(total_frames * pair_bytes) : 0);
    run.output = ByteSink{write_to_output, &encoder};
    attach_encode_call(run, encoder.call, &encoder.state);
    if (write_container_header(run) == FileResult::failed)
        return run_status(encoder);
    if (begin_sample_stream(run, known, &encoder.stream) == FileResult::failed)
        return run_status(encoder);
    return TORVA_OK;
}

static void free_encoder(torva_encoder* encoder) {
    release_sample_stream(encoder->stream);
    if (encoder->run != nullptr) {
        encoder->run->output = ByteSink{};
        encoder->run->reporter = Reporter{};
        encoder->run->progress = Progress{};
        if (encoder->run == &encoder->own_run)
            end_run(encoder->own_run);
    }
    if (encoder->to_file)
        discard_output(&encoder->file);
    delete encoder;
}

extern "C" int torva_encoder_create(uint32_t sample_rate, uint64_t total_frames,
                                    const torva_encode_options* options, const torva_output* output,
                                    void* context, torva_encoder** encoder) {
    if (encoder == nullptr)
        return TORVA_ERROR_ARGUMENT;
    *encoder = nullptr;
    if (output == nullptr || output->struct_size < sizeof(torva_output) || output->write == nullptr)
        return TORVA_ERROR_ARGUMENT;
    if (total_frames == TORVA_UNKNOWN_LENGTH && output->seek == nullptr)
        return TORVA_ERROR_NOT_SEEKABLE;
    auto* made = new (std::nothrow) torva_encoder;
    if (made == nullptr)
        return TORVA_ERROR_MEMORY;
    made->output = *output;
    made->output_context = context;
    const int status = start_encoder(*made, sample_rate, total_frames, options);
    if (status != TORVA_OK) {
        free_encoder(made);
        return status;
    }
    *encoder = made;
    return TORVA_OK;
}

static int write_to_file(void* context, const void* bytes, size_t count) {
    auto* file = static_cast<std::FILE*>(context);
    return std::fwrite(bytes, 1, count, file) == count ? 0 : -1;
}

static int seek_file(void* context, uint64_t offset) {
    return fseeko(static_cast<std::FILE*>(context), static_cast<off_t>(offset), SEEK_SET);
}

extern "C" int torva_encoder_create_file(const char* path, uint32_t sample_rate,
                                         uint64_t total_frames, const torva_encode_options* options,
                                         torva_encoder** encoder) {
    if (encoder == nullptr)
        return TORVA_ERROR_ARGUMENT;
    *encoder = nullptr;
    if (path == nullptr)
        return TORVA_ERROR_ARGUMENT;
    auto* made = new (std::nothrow) torva_encoder;
    if (made == nullptr)
        return TORVA_ERROR_MEMORY;
    CallOptions call;
    RunContext probe;
    int status = read_encode_options(options, probe, &call);
    if (status == TORVA_OK)
        status = code_of(create_output(path, call.replace, &made->file));
    if (status == TORVA_OK) {
        made->to_file = true;
        made->output = torva_output{sizeof(torva_output), write_to_file, seek_file};
        made->output_context = made->file.file;
        // A device or a pipe cannot take the header at the end.
        if (total_frames == TORVA_UNKNOWN_LENGTH && made->file.temporary_path.empty() &&
            !made->file.replaces && fseeko(made->file.file, 0, SEEK_CUR) != 0)
            status = TORVA_ERROR_NOT_SEEKABLE;
    }
    if (status == TORVA_OK)
        status = start_encoder(*made, sample_rate, total_frames, options);
    if (status != TORVA_OK) {
        free_encoder(made);
        return status;
    }
    *encoder = made;
    return TORVA_OK;
}

extern "C" int torva_encoder_write(torva_encoder* encoder, const int16_t* samples, size_t frames) {
    if (encoder == nullptr || (samples == nullptr && frames != 0))
        return TORVA_ERROR_ARGUMENT;
    if (encoder->status != TORVA_OK)
        return encoder->status;
    if (encoder->finished)
        return fail(*encoder, TORVA_ERROR_ARGUMENT);
    const std::uint64_t had = encoder->stream.taken / pair_bytes;
    const std::uint64_t limit =
        encoder->total_frames != TORVA_UNKNOWN_LENGTH ? encoder->total_frames : max_total_frames;
    if (frames > limit - had)
        return fail(*encoder, TORVA_ERROR_LENGTH);
    // The file holds 16-bit little-endian samples.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                  "torva_encoder_write hands the host's samples to the coder as they are");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
    if (push_samples(encoder->stream, bytes, frames * pair_bytes) == FileResult::failed)
        return fail(*encoder, run_status(*encoder));
    return TORVA_OK;
}

extern "C" int torva_encoder_finish(torva_encoder* encoder) {
    if (encoder == nullptr)
        return TORVA_ERROR_ARGUMENT;
    if (encoder->status != TORVA_OK)
        return encoder->status;
    if (encoder->finished)
        return TORVA_OK;
    const std::uint64_t frames = encoder->stream.taken / pair_bytes;
    if (encoder->total_frames != TORVA_UNKNOWN_LENGTH && frames != encoder->total_frames)
        return fail(*encoder, TORVA_ERROR_LENGTH);
    if (end_sample_stream(encoder->stream) == FileResult::failed)
        return fail(*encoder, run_status(*encoder));
    RunContext& run = *encoder->run;
    if (encoder->total_frames == TORVA_UNKNOWN_LENGTH) {
        // The sizes are known now: the header is written again in place.
        const auto data_size = static_cast<std::uint32_t>(encoder->stream.taken);
        run.stream_info.data_size = data_size;
        run.stream_info.riff_size = 36 + data_size;
        const std::uint64_t end = encoder->written;
        if (encoder->output.seek(encoder->output_context, 0) != 0)
            return fail(*encoder, TORVA_ERROR_WRITE);
        if (write_container_header(run) == FileResult::failed)
            return fail(*encoder, run_status(*encoder));
        // The output is left at its end, where a host would go on.
        if (encoder->output.seek(encoder->output_context, end) != 0)
            return fail(*encoder, TORVA_ERROR_WRITE);
    }
    if (encoder->to_file) {
        encoder->to_file = false;
        const int status = code_of(commit_output(&encoder->file));
        if (status != TORVA_OK)
            return fail(*encoder, status);
    }
    encoder->finished = true;
    return TORVA_OK;
}

extern "C" void torva_encoder_free(torva_encoder* encoder) {
    if (encoder != nullptr)
        free_encoder(encoder);
}
