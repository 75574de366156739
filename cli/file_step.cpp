// cli/file_step.cpp: one input file into one output file.
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "cli/output_file.h"
#include "cli/program.h"

namespace fs = std::filesystem;

static void report_line(RunContext& run, const char* line) {
    Report report{Event::message};
    report.text = line;
    report_event(run, report);
}

// True when both names lead to one file (links followed). A name that
// leads nowhere is not the other one.
static bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

FileResult process_file(const Program& program, const Settings& settings, RunContext& run,
                        const std::string& input_path, const std::string& output_path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(output_path, error);
    const bool exists = status.type() != fs::file_type::not_found;
    if (exists && error) {
        report_line(run, "Output file could not be checked!");
        return FileResult::failed;
    }
    if (exists && !settings.overwrite)
        return FileResult::ok;
    // A folder (or a link to one) cannot be replaced by a file.
    if (exists && fs::is_directory(output_path, error)) {
        report_line(run, program.cannot_create_line);
        return FileResult::failed;
    }
    if (same_file(input_path, output_path)) {
        report_line(run, "Input and output are the same file!");
        return FileResult::failed;
    }

    run.stream_info = StreamInfo{};
    run.stream_info.mode = settings.mode;
    if (const char* refusal = program.read_header(run, input_path)) {
        close_source(&run.input);
        report_line(run, refusal);
        return FileResult::failed;
    }
    OutputFile output;
    if (!create_output(output_path, &output)) {
        close_source(&run.input);
        report_line(run, program.cannot_create_line);
        return FileResult::failed;
    }
    run.output = file_sink(output.file);
    FileResult result = program.write_header(run);
    if (result != FileResult::failed)
        result = program.code_file(run);
    close_source(&run.input);
    run.output = ByteSink{};
    if (result == FileResult::failed) {
        discard_output(&output);
    } else if (!commit_output(&output)) {
        report_line(run, program.cannot_write_line);
        result = FileResult::failed;
    }
    return result;
}
