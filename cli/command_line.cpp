// cli/command_line.cpp: argument tests, options, the per-file step and the
// time line, shared by encoder and decoder.
#include "cli/command_line.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/folder_run.h"
#include "container/stream_info.h"
#include "pipeline/slot_buffers.h"

std::string input_argument;
std::string output_argument;
bool overwrite = false;

namespace fs = std::filesystem;

constexpr long min_thread_count = 1;
constexpr long max_thread_count = max_slots;

// Reads the text after "-mt=" the way strtol does in base 10: white space,
// an optional sign, one or more digits; whatever follows is ignored. The value
// must fit 32 bits signed and is then clamped to 1..1,024. Returns false when
// no digits can be read or the value is out of range.
static bool read_thread_count(const char* text, std::uint16_t* count) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    long clamped = value;
    if (clamped < min_thread_count) {
        clamped = min_thread_count;
    } else if (clamped > max_thread_count) {
        clamped = max_thread_count;
    }
    *count = static_cast<std::uint16_t>(clamped);
    return true;
}

// Applies the options (the third argument on) left to right; the first row
// that matches an argument decides. Returns -1 when every option was taken,
// otherwise the exit status of a run that ends here.
static int read_options(int argument_count, char** arguments) {
    for (int i = 3; i < argument_count; i++) {
        const std::string_view option = arguments[i];
        if (option.starts_with("-h")) {
            print_usage();
            return exit_success;
        }
        if (option == "-y") {
            overwrite = true;
        } else if (program_values.takes_fast_option && option.starts_with("-fast")) {
            stream_info.mode = 1;
        } else if (option.starts_with("-mt=")) {
            if (!read_thread_count(arguments[i] + 4, &thread_count)) {
                print_line("Parameter error!");
                return exit_failure;
            }
        } else {
            print_line("Parameter error!");
            return exit_failure;
        }
    }
    return -1;
}

int run_command_line(int argument_count, char** arguments, std::int64_t start_ms) {
    if (argument_count < 3) {
        // "program -h" alone asks for the usage text; anything else is a
        // command line without its two paths.
        const bool asked = argument_count == 2 && std::string_view(arguments[1]).starts_with("-h");
        print_usage();
        return asked ? exit_success : exit_failure;
    }
    input_argument = arguments[1];
    output_argument = arguments[2];

    // The output name is tested before the options, and for folder patterns too.
    if (output_argument.find(program_values.output_name_text) == std::string::npos) {
        std::fputs(program_values.output_name_message, stdout);
        std::fflush(stdout);
        return exit_failure;
    }

    const int options_status = read_options(argument_count, arguments);
    if (options_status >= 0) {
        return options_status;
    }

    // A "*" anywhere makes the input a folder pattern, even if a file of
    // exactly that name exists.
    const FileResult result = input_argument.find('*') != std::string::npos
                                  ? process_folder()
                                  : process_file(input_argument, output_argument);
    if (result == FileResult::failed) {
        return exit_failure;
    }
    print_time_line(start_ms, read_clock_ms());
    return result == FileResult::ok ? exit_success : exit_failure;
}

// What stood under the output path before the file step began: enough to tell
// afterwards whether a failed step created or changed the file.
struct OutputBefore {
    bool exists;  // something stands there (a dangling symbolic link included)
    bool regular; // a regular file, not a link
    std::uintmax_t size;
    fs::file_time_type time;
};

// Asks whether anything exists under path. Returns false when the file
// system cannot tell (for example a parent folder that cannot be searched).
static bool read_output_before(const std::string& path, OutputBefore* before) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) {
        *before = OutputBefore{false, false, 0, {}};
        return true;
    }
    if (error) {
        return false;
    }
    *before = OutputBefore{true, fs::is_regular_file(status), 0, {}};
    if (before->regular) {
        before->size = fs::file_size(path, error);
        before->time = fs::last_write_time(path, error);
        if (error) {
            before->regular = false; // cannot compare later: never removed
        }
    }
    return true;
}

// Removes an output that a failed step left incomplete: a regular file that
// was not there before, or that the step truncated or wrote. Anything the step
// did not touch (an existing file it could not open, a folder, a link) stays.
static void remove_unfinished_output(const std::string& path, const OutputBefore& before) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::is_regular_file(status)) {
        return;
    }
    if (before.exists) {
        if (!before.regular) {
            return;
        }
        const std::uintmax_t size = fs::file_size(path, error);
        const fs::file_time_type time = fs::last_write_time(path, error);
        if (error || (size == before.size && time == before.time)) {
            return;
        }
    }
    fs::remove(path, error);
}

FileResult run_file_steps(const std::string& input_path, const std::string& output_path,
                          bool (*read_header)(std::string), bool (*write_header)(std::string),
                          FileResult (*code_file)()) {
    OutputBefore before;
    if (!read_output_before(output_path, &before)) {
        print_line("Output file could not be checked!");
        return FileResult::failed;
    }
    if (before.exists && !overwrite) {
        return FileResult::ok;
    }
    if (!read_header(input_path)) {
        return FileResult::failed;
    }
    if (!write_header(output_path)) {
        close_streams();
        remove_unfinished_output(output_path, before);
        return FileResult::failed;
    }
    const FileResult result = code_file();
    if (result == FileResult::failed) {
        remove_unfinished_output(output_path, before);
    }
    return result;
}
