// cli/file_step.cpp: one input file into one output file.
#include <filesystem>
#include <system_error>

#include "cli/output_file.h"
#include "cli/program.h"

namespace fs = std::filesystem;

static void report_line(RunContext& run, const char* line) {
    Report report{Event::message};
    report.text = line;
    report_event(run, report);
}

FileResult process_file(const Program& program, const Settings& settings, RunContext& run,
                        const std::string& input_path, const std::string& output_path) {
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link at the output path counts as
    // existing.
    const fs::file_status status = fs::symlink_status(output_path, error);
    const bool exists = status.type() != fs::file_type::not_found;
    // A missing path may set error too, so error counts only when the type is something other than
    // not_found.
    if (exists && error) {
        report_line(run, "Output file could not be checked!");
        return FileResult::failed;
    }
    // Skipping counts as success and happens before the input is opened, so a bad input goes
    // unnoticed here.
    if (exists && !settings.overwrite)
        return FileResult::ok;
    // A folder (or a link to one) cannot be replaced by a file.
    if (exists && fs::is_directory(output_path, error)) {
        report_line(run, program.cannot_create_line);
        return FileResult::failed;
    }
    if (same_file(input_path.c_str(), output_path.c_str())) {
        report_line(run, "Input and output are the same file!");
        return FileResult::failed;
    }

    // run is reused across a folder's files, so the previous file's stream values are cleared
    // before read_header fills them.
    run.stream_info = StreamInfo{};
    run.stream_info.mode = settings.mode;
    // A null return means the header was accepted; otherwise the text is the line to print.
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
    // The sink refers to output.file, which ends with this call, while run lives on.
    run.output = ByteSink{};
    // Only failed discards the output; every other result commits it.
    if (result == FileResult::failed) {
        discard_output(&output);
    } else if (!commit_output(&output)) {
        report_line(run, program.cannot_write_line);
        result = FileResult::failed;
    }
    return result;
}
