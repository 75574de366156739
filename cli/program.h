// cli/program.h: what the command-line procedure needs to know of a program.
//
// encoder and decoder (and the torva program's encode command) share one
// command-line procedure and differ only in the Program value they hand it:
// their texts, their extensions and the three steps of one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pipeline/file_result.h"
#include "pipeline/run_context.h"

namespace torva {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;

struct Program {
    // The usage text, one line each.
    const char* const* usage_lines;
    std::size_t usage_line_count;
    // The output argument must contain this text (case-sensitive, anywhere),
    // or the run is refused with output_name_message (printed without a line end).
    const char* output_name_text;
    const char* output_name_message;
    // Option texts taken besides "-h", "-y" and "-mt=": "-fast" (any argument
    // beginning with it) for Fast mode.
    bool takes_fast_option;
    // Folder runs take the files whose extension is input_extension and
    // write outputs named stem + output_extension.
    const char* input_extension;
    const char* output_extension;
    // The lines of the two files' open and create failures.
    const char* cannot_create_line; // the output cannot be created
    const char* cannot_write_line;  // the output cannot be written or closed
    // The three steps of one file, on run:
    //   read_header: opens path as run.input and reads and checks its header
    //                into run.stream_info (the encoder keeps the mode the
    //                options set); returns the refusal line, or nullptr when
    //                the input can be used;
    //   write_header, code_file: the drivers, writing to run.output.
    const char* (*read_header)(RunContext& run, const std::string& path);
    FileResult (*write_header)(RunContext& run);
    FileResult (*code_file)(RunContext& run);
    // The encoder's searching level for every file of the run (0: the
    // mode's own choices; 1 or 2: the searching levels, Normal mode only).
    int encode_level = 0;
};

// Settings of one run, from its command line.
struct Settings {
    std::string input_argument;  // the first argument, as typed
    std::string output_argument; // the second argument, as typed
    bool overwrite = false;      // "-y": replace outputs that exist
    int thread_count = 1;        // "-mt=": 1 to 1,024
    std::uint8_t mode = 0;       // "-fast": mode_fast
};

// What reading a command line decided.
enum class Decision {
    run,             // settings are complete: run the file or the folder
    usage,           // print the usage text, exit 0 ("-h")
    usage_error,     // print the usage text, exit 1 (paths missing)
    name_error,      // print output_name_message without a line end, exit 1
    parameter_error, // print "Parameter error!", exit 1
};

// Reads the command line: two paths, then options left to right, the first
// matching row deciding: "-h..." usage; "-y" overwrite; "-fast..." Fast mode
// (when the program takes it); "-mt=" and a thread count, read as strtol
// reads base 10 (white space, a sign, digits, anything after them ignored)
// and clamped to 1..1,024, a text without digits or outside 32-bit signed
// range being a parameter error; anything else a parameter error. The output
// name is tested before the options. Fills *settings.
Decision read_command_line(const Program& program, int argument_count, const char* const* arguments,
                           Settings* settings);

// The text after "-mt=", read the way strtol reads base 10 (white space, a
// sign, digits, anything after them ignored) and clamped to 1..1,024.
// Returns false when there are no digits or the value does not fit 32 bits
// signed.
bool read_thread_count(const char* text, int* count);

// The encoding run (WAV files into .torva files: the encoder program and
// torva encode) and the decoding run (the decoder program), with the given
// usage text.
Program encoding_program(const char* const* usage_lines, std::size_t usage_line_count);
Program decoding_program(const char* const* usage_lines, std::size_t usage_line_count);

// The whole run of a program: reads the command line, codes one file or a
// folder, prints the time line; returns the exit status. start_ms is the
// clock reading taken first thing in main.
int run_program(const Program& program, int argument_count, const char* const* arguments,
                std::int64_t start_ms);

// The per-file step. Skips the pair when something exists under output_path
// and overwrite is off. Otherwise refuses a pair whose two names are one
// file, opens the input, reads its header, and writes the output under a
// temporary name in the output's folder, which replaces output_path only once
// the output is complete and closed; on failure, or a signal that ends the
// process, the temporary file is removed.
FileResult process_file(const Program& program, const Settings& settings, RunContext& run,
                        const std::string& input_path, const std::string& output_path);

// The end of a file's output, given how its coding went: a failed one is
// removed; a damaged one never replaces a file that was there (the line
// "The existing output file was kept!", and the file stays as it was);
// otherwise the output is made complete under its name, and a failure to
// do so is reported (cannot_write_line, or the line for a name another
// program took meanwhile) and fails the file.
FileResult settle_output(RunContext& run, struct OutputFile* output, FileResult result,
                         const char* cannot_write_line);

} // namespace torva
