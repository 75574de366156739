/*
 * Runs whole WAV and .torva files through the header and driver steps in memory. Each run is first
 * attached to one file's input bytes and to the FileRun that collects its output and report lines;
 * then the header is read, the other format's header written and the driver called, each step only
 * if the one before did not fail. The overloads taking a thread count wrap this in a run of their
 * own.
 */
#include "tests/unit/pipeline/pipeline_runs.h"

#include "common/byte_order.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "format/cut_rule.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"

namespace torva {

static bool append_bytes(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), bytes, bytes + count);
    // Appending has no failure to report, so the sink accepts all bytes.
    return true;
}

static void record_line(void* context, const Report& report) {
    char line[128];
    format_report_line(report, line);
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// Points run at the input bytes, the output and the line list of a FileRun.
static void attach(RunContext& run, const Bytes& input, FileRun* file) {
    run.input = memory_source(input.data(), input.size());
    // Sink and reporter keep addresses inside file, so a reused run must be attached anew for each
    // file.
    run.output = ByteSink{append_bytes, &file->output};
    run.reporter = Reporter{record_line, &file->lines};
}

FileRun encode_bytes(RunContext& run, const Bytes& wav, std::uint8_t mode) {
    FileRun file;
    attach(run, wav, &file);
    // Clears what the previous file left in a reused run; mode is set afterwards, or the reset
    // would wipe it.
    run.stream_info = StreamInfo{};
    run.stream_info.mode = mode;
    file.accepted = read_wav_header(run.input, &run.stream_info) == WavStatus::ok;
    if (file.accepted) {
        file.result = write_container_header(run);
        if (file.result != FileResult::failed)
            file.result = encode_file(run);
    }
    return file;
}

FileRun decode_bytes(RunContext& run, const Bytes& torva) {
    FileRun file;
    attach(run, torva, &file);
    run.stream_info = StreamInfo{};
    file.accepted = read_container_header(run.input, &run.stream_info) == TorvaStatus::ok;
    if (file.accepted) {
        file.result = write_wav_header(run);
        if (file.result != FileResult::failed)
            file.result = decode_file(run);
    }
    return file;
}

FileRun encode_bytes(const Bytes& wav, int threads, std::uint8_t mode) {
    RunContext run;
    run.thread_count = threads;
    FileRun file = encode_bytes(run, wav, mode);
    // file owns its bytes and lines, so they outlast the run.
    end_run(run);
    return file;
}

FileRun decode_bytes(const Bytes& torva, int threads) {
    RunContext run;
    run.thread_count = threads;
    FileRun file = decode_bytes(run, torva);
    end_run(run);
    return file;
}

WavFixture wav_of_at_least_1kb(Bytes pcm) {
    WavFixture wav = canonical_wav(std::move(pcm));
    const std::size_t size = build_wav(wav).size();
    // The RIFF size leaves out the first 8 bytes of the file, hence 1032 for 1024. Empty pcm
    // builds 44 bytes and gets a tail of 988.
    if (size < 1032)
        wav.tail = noise_pcm(static_cast<std::uint32_t>(1032 - size), 77, 1000);
    return wav;
}

} // namespace torva
