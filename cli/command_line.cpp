// cli/command_line.cpp: argument tests, options and the time line, shared by
// every program.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cli/folder_run.h"
#include "cli/interrupts.h"
#include "cli/program.h"
#include "codec/decode_variants.h"
#include "codec/encode_kernels.h"
#include "common/console.h"
#include "format/cut_rule.h"

namespace torva {

bool read_thread_count(const char* text, int* count) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return false;
    *count = static_cast<int>(value < 1 ? 1 : value > max_thread_count ? max_thread_count : value);
    return true;
}

Decision read_command_line(const Program& program, int argument_count, const char* const* arguments,
                           Settings* settings) {
    if (argument_count < 3) {
        // "program -h" alone asks for the usage text; anything else is a
        // command line without its two paths.
        const bool asked = argument_count == 2 && std::string_view(arguments[1]).starts_with("-h");
        return asked ? Decision::usage : Decision::usage_error;
    }
    settings->input_argument = arguments[1];
    settings->output_argument = arguments[2];
    // The output name is tested before the options, and for folder patterns too.
    if (settings->output_argument.find(program.output_name_text) == std::string::npos)
        return Decision::name_error;
    for (int i = 3; i < argument_count; ++i) {
        const std::string_view option = arguments[i];
        if (option.starts_with("-h"))
            return Decision::usage;
        if (option == "-y") {
            settings->overwrite = true;
        } else if (program.takes_fast_option && option.starts_with("-fast")) {
            settings->mode = mode_fast;
        } else if (option.starts_with("-mt=")) {
            if (!read_thread_count(arguments[i] + 4, &settings->thread_count))
                return Decision::parameter_error;
        } else {
            return Decision::parameter_error;
        }
    }
    return Decision::run;
}

static void print_usage(const Program& program) {
    for (std::size_t i = 0; i < program.usage_line_count; ++i)
        print_line(program.usage_lines[i]);
}

int run_program(const Program& program, int argument_count, const char* const* arguments,
                std::int64_t start_ms) {
    Settings settings;
    switch (read_command_line(program, argument_count, arguments, &settings)) {
    case Decision::run:
        break;
    case Decision::usage:
        print_usage(program);
        return exit_success;
    case Decision::usage_error:
        print_usage(program);
        return exit_failure;
    case Decision::name_error:
        std::fputs(program.output_name_message, stdout);
        std::fflush(stdout);
        return exit_failure;
    case Decision::parameter_error:
        print_line("Parameter error!");
        return exit_failure;
    }

    prepare_signals();
    RunContext run;
    run.thread_count = settings.thread_count;
    run.encode_level = program.encode_level;
    run.reporter = console_reporter();
    run.decode_kernels = fastest_decode_kernels();
    run.encode_kernels = &fastest_encode_kernels();
    FileResult result = FileResult::ok;
    bool finished = true;
    // A "*" anywhere makes the input a folder pattern, even if a file of
    // exactly that name exists. A folder run goes on past its failed files;
    // a failed single file, or a folder that cannot be listed, ends the run
    // at once, without the time line.
    if (settings.input_argument.find('*') != std::string::npos) {
        finished = process_folder(program, settings, run, &result);
    } else {
        result =
            process_file(program, settings, run, settings.input_argument, settings.output_argument);
        finished = result != FileResult::failed;
    }
    end_run(run);
    if (!finished)
        return exit_failure;
    print_time_line(start_ms, read_clock_ms());
    return result == FileResult::ok ? exit_success : exit_failure;
}

} // namespace torva
