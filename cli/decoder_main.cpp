// cli/decoder_main.cpp: the decoder program, .torva files back into WAV files.
// The mode of each file is read from the file itself.
#include <string>

#include "cli/command_line.h"
#include "container/stream_info.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/decode_driver.h"

const ProgramValues program_values = {
    "wav",
    "The input file should be .torva extension and the output file should be .wav extension!",
    false,
    ".torva",
    ".wav",
};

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

void print_usage() {
    for (const char* line : usage_lines) {
        print_line(line);
    }
}

FileResult process_file(std::string input_path, std::string output_path) {
    return run_file_steps(input_path, output_path, read_container_header, write_wav_header,
                          decode_file);
}

int main(int argument_count, char** arguments) {
    const std::int64_t start_ms = read_clock_ms();
    return run_command_line(argument_count, arguments, start_ms);
}
