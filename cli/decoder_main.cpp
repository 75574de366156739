// cli/decoder_main.cpp: the decoder program, .torva files back into WAV
// files. The mode of each file is read from the file itself.
#include "cli/program.h"
#include "common/console.h"
#include "container/torva_header.h"
#include "pipeline/decode_driver.h"

static const char* const usage_lines[] = {
    "TORVA 0.2.7 Multithread Decoder (23 Arpil 2024)",
    "Only .torva types are supported for input!",
    "",
    "Please use in the following styles;",
    "    decoder input_file.torva output_file.wav [-OPTIONS]",
    "    decoder INPUT_FOLDER/* OUTPUT_FOLDER/* [-OPTIONS]",
    "",
    "[-OPTIONS]:",
    "    -h: \"Help\"",
    "    -y: \"Overwrite the file\"",
    "    -mt=[thread count]: \"Multithread mode (1 - 1024)\"",
    "",
    "The default mode is \"Single Thread\".",
};

static const char* read_torva_input(RunContext& run, const std::string& path) {
    if (!open_file_source(path, &run.input))
        return torva_status_line(TorvaStatus::cannot_open);
    return torva_status_line(read_container_header(run.input, &run.stream_info));
}

int main(int argument_count, char** arguments) {
    const std::int64_t start_ms = read_clock_ms();
    const Program decoder = {
        usage_lines,
        sizeof usage_lines / sizeof usage_lines[0],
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
    return run_program(decoder, argument_count, arguments, start_ms);
}
