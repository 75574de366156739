// cli/command_line.h: the command-line procedure shared by encoder and decoder.
//
// Both programs read the same command line:
//   program INPUT OUTPUT [-OPTIONS]            one file
//   program INPUT_FOLDER/* OUTPUT_FOLDER/* ... every file of a folder
// and differ only in the values of ProgramValues, their usage text and their
// per-file step. Each program defines program_values, print_usage and
// process_file; everything else lives here and in folder_run.h.
//
// Everything is printed on standard output, one flushed line at a time;
// nothing goes to standard error. The exit status is 0 when the run did its
// job (skipped outputs included) or printed the usage text on request, and 1
// when anything failed.
#pragma once

#include <cstdint>
#include <string>

#include "common/console.h"
#include "pipeline/file_result.h"

constexpr int exit_success = 0;
constexpr int exit_failure = 1;

// Settings of the run, written while the command line is read and only read
// afterwards.
extern std::string input_argument;  // the first argument, as typed
extern std::string output_argument; // the second argument, as typed
extern bool overwrite;              // "-y": replace outputs that exist

// What differs between the two programs.
struct ProgramValues {
    // The output argument must contain this text (case-sensitive, anywhere),
    // or the run is refused with output_name_message (printed without a line end).
    const char* output_name_text;
    const char* output_name_message;
    // The encoder takes "-fast" (any argument beginning with it) for Fast mode.
    bool takes_fast_option;
    // Folder runs take the files whose extension is input_extension and
    // write outputs named stem + output_extension.
    const char* input_extension;
    const char* output_extension;
};

// Defined by each program.
extern const ProgramValues program_values;
// Writes the program's usage text, one flushed line at a time.
void print_usage();
// The per-file step: skips the pair when something exists under output_path
// and overwrite is off; otherwise reads the input's header, writes the output's
// header and codes the file. failed means the run must end: a line was
// printed and no incomplete output is left behind.
FileResult process_file(std::string input_path, std::string output_path);

// Reads the command line, sets the settings, runs one file or a folder and
// prints the time line. Returns the exit status.
int run_command_line(int argument_count, char** arguments, std::int64_t start_ms);

// The body of process_file for both programs, given their three steps.
FileResult run_file_steps(const std::string& input_path, const std::string& output_path,
                          bool (*read_header)(std::string), bool (*write_header)(std::string),
                          FileResult (*code_file)());
