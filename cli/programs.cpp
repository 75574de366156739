// cli/programs.cpp: the two kinds of run the command line knows, encoding
// (the encoder program, torva encode) and decoding (the decoder program).
#include "cli/program.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"
#include "pipeline/worker_pool.h"

namespace torva {

// With threads, the WAV file is mapped and its frames coded where they
// stand: the calling thread then no longer copies every byte while the
// workers wait for it, and the workers read the bytes from memory rather
// than from the calling thread's caches. One thread gains nothing from it,
// nor does the decoder: its input is the smaller side, and mapping its
// pages costs about what copying them does, while the copy lands in the
// core's own cache where the decoding reads it next (bench/NOTES.md).
static const char* read_wav_input(RunContext& run, const std::string& path) {
    const bool mapped = run.thread_count >= 2 && usable_processors() >= 2;
    if (!(mapped ? open_mapped_source(path, &run.input) : open_file_source(path, &run.input)))
        return wav_status_line(WavStatus::cannot_open);
    return wav_status_line(read_wav_header(run.input, &run.stream_info));
}

static const char* read_torva_input(RunContext& run, const std::string& path) {
    if (!open_file_source(path, &run.input))
        return torva_status_line(TorvaStatus::cannot_open);
    return torva_status_line(read_container_header(run.input, &run.stream_info));
}

Program encoding_program(const char* const* usage_lines, std::size_t usage_line_count) {
    // The values are positional and must follow the field order of Program; two swapped texts
    // would still compile. encode_level is left out, so it stays 0 unless the caller sets it.
    return Program{
        usage_lines,
        usage_line_count,
        "torva",
        "The input file should be .wav extension and the output file should be .torva "
        "extension!",
        true,
        ".wav",
        ".torva",
        "TORVA file could not be created!",
        "TORVA file could not be written!",
        read_wav_input,
        write_container_header,
        encode_file,
    };
}

Program decoding_program(const char* const* usage_lines, std::size_t usage_line_count) {
    // The output text has no dot: "wavs/out.bin" passes, "out.WAV" is refused. The false makes
    // "-fast" a parameter error.
    return Program{
        usage_lines,
        usage_line_count,
        "wav",
        "The input file should be .torva extension and the output file should be .wav "
        "extension!",
        false,
        ".torva",
        ".wav",
        "WAV file could not be created!",
        "WAV file could not be written!",
        read_torva_input,
        write_wav_header,
        decode_file,
    };
}

} // namespace torva
