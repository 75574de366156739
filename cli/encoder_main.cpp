// cli/encoder_main.cpp: the encoder program, WAV files into .torva files.
#include "cli/program.h"
#include "common/console.h"
#include "torva_constants.h"

// The first eleven characters of the banner are the magic at the start of
// every .torva file: the two change together.
static const char* const usage_lines[] = {
    "TORVA " TORVA_VERSION_STRING " Multithread Encoder (23 Arpil 2024)",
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

int main(int argument_count, char** arguments) {
    const std::int64_t start_ms = torva::read_clock_ms();
    return torva::run_program(
        torva::encoding_program(usage_lines, sizeof usage_lines / sizeof usage_lines[0]),
        argument_count, arguments, start_ms);
}
