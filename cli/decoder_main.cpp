// cli/decoder_main.cpp: the decoder program, .torva files back into WAV
// files. The mode of each file is read from the file itself.
#include "cli/program.h"
#include "common/console.h"
#include "torva_constants.h"

static const char* const usage_lines[] = {
    "TORVA " TORVA_VERSION_STRING " Multithread Decoder (23 Arpil 2024)",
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

int main(int argument_count, char** arguments) {
    const std::int64_t start_ms = torva::read_clock_ms();
    return torva::run_program(
        torva::decoding_program(usage_lines, sizeof usage_lines / sizeof usage_lines[0]),
        argument_count, arguments, start_ms);
}
