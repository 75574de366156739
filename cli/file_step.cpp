// cli/file_step.cpp: one input file into one output file.
#include <filesystem>
#include <system_error>

#include "cli/interrupts.h"
#include "cli/program.h"

namespace torva {

namespace fs = std::filesystem;

// Goes out as an event on the run, not by a direct print, so that a folder run, which swaps in its
// own reporter, can name the file first.
static void report_line(RunContext& run, const char* line) {
    Report report{Event::message};
    report.text = line;
    report_event(run, report);
}

FileResult process_file(const Program& program, const Settings& settings, RunContext& run,
                        const std::string& input_path, const std::string& output_path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(output_path, error);
    // A missing path may set error too, but its type is not_found, so the run goes on. Any other
    // failure gives type none, which counts as existing and is refused below.
    const bool exists = status.type() != fs::file_type::not_found;
    if (exists && error) {
        report_line(run, "Output file could not be checked!");
        return FileResult::failed;
    }
    // A skip counts as ok, so it leaves the exit status at 0.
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

    // A folder run passes the same run for every file, so the last file's values are cleared
    // first; the mode must be set after that.
    run.stream_info = StreamInfo{};
    run.stream_info.mode = settings.mode;
    // Null means the header was accepted; otherwise the result is the line to print.
    if (const char* refusal = program.read_header(run, input_path)) {
        close_source(&run.input);
        report_line(run, refusal);
        return FileResult::failed;
    }
    OutputFile output;
    const OutputStatus created = create_program_output(output_path, settings.overwrite, &output);
    if (created != OutputStatus::ok) {
        close_source(&run.input);
        // A name taken since it was checked is skipped like any existing output.
        if (created == OutputStatus::exists)
            return FileResult::ok;
        report_line(run, program.cannot_create_line);
        return FileResult::failed;
    }
    run.output = output_sink(&output);
    FileResult result = program.write_header(run);
    if (result != FileResult::failed)
        result = program.code_file(run);
    close_source(&run.input);
    // The sink was made from the local output, so it must not stay in run after the return.
    run.output = ByteSink{};
    return settle_output(run, &output, result, program.cannot_write_line);
}

// Turns the way the output ended into the file's result: appeared and cannot_write make it failed
// even when coding went well, and with any other end the coding result stands, so damaged stays
// damaged.
FileResult settle_output(RunContext& run, OutputFile* output, FileResult result,
                         const char* cannot_write_line) {
    const OutputEnd end =
        settle_program_output(output, result == FileResult::failed, result == FileResult::damaged);
    if (const char* line = output_end_line(end))
        report_line(run, line);
    if (end == OutputEnd::appeared)
        return FileResult::failed;
    if (end != OutputEnd::cannot_write)
        return result;
    report_line(run, cannot_write_line);
    return FileResult::failed;
}

} // namespace torva
