// cli/encoder_main.cpp: the encoder program, WAV files into .torva files.
#include <string>

#include "cli/command_line.h"
#include "container/stream_info.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/encode_driver.h"

const ProgramValues program_values = {
    "torva",
    "The input file should be .wav extension and the output file should be .torva extension!",
    true,
    ".wav",
    ".torva",
};

// The first eleven characters of the banner are the magic at the start of
// every .torva file: the two change together.
static const char* const usage_lines[] = {
    "TORVA 0.2.7 Multithread Encoder (23 Arpil 2024)",
    "Only 16 bit, 2 channels .wav types are supported for input!",
    "",
    "Please use in the following styles;",
    "    encoder input_file.wav output_file.torva [-OPTIONS]",
    "    encoder INPUT_FOLDER/* OUTPUT_FOLDER/* [-OPTIONS]",
    "",
    "[-OPTIONS]:",
    "    -h: \"Help\"",
    "    -y: \"Overwrite the file\"",
    "    -fast: \"Fast mode\"",
    "    -mt=[thread count]: \"Multithread mode (1 - 1024)\"",
    "",
    "The default modes are \"Normal\" and \"Single Thread\".",
};

void print_usage() {
    for (const char* line : usage_lines) {
        print_line(line);
    }
}

FileResult process_file(std::string input_path, std::string output_path) {
    return run_file_steps(input_path, output_path, read_wav_header, write_container_header,
                          encode_file);
}

int main(int argument_count, char** arguments) {
    const std::int64_t start_ms = read_clock_ms();
    return run_command_line(argument_count, arguments, start_ms);
}
