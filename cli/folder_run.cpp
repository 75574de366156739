// cli/folder_run.cpp: listing, sorting and naming for the folder run.
#include "cli/folder_run.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/console.h"

namespace torva {

namespace fs = std::filesystem;

// True when name's extension, from its last "." on, is exactly extension.
// A name without a dot, or whose only dot is its first character (".wav"),
// has no extension.
static bool has_extension(const std::string& name, const char* extension) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    return name.compare(dot, std::string::npos, extension) == 0;
}

// An entry that vanished, or a link that leads nowhere, is not a file to
// take; any other failure to read an entry's status fails the listing.
static bool is_absent(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Lists the names of the regular files of folder (links to regular files
// included) that have the given extension, in byte order: unsigned bytes
// compared from the first on, a name before any longer name that begins
// with it. Folders, pipes, devices and sockets are skipped: a pipe would
// hold the run until something writes to it. Returns false when the folder
// cannot be listed.
static bool list_folder(const std::string& folder, const char* extension,
                        std::vector<std::string>* names) {
    names->clear();
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name == "." || name == ".." || !has_extension(name, extension))
            continue;
        std::error_code status_error;
        const bool is_file = entry->is_regular_file(status_error); // follows links
        if (status_error && !is_absent(status_error))
            return false;
        if (is_file)
            names->push_back(std::move(name));
    }
    if (error)
        return false;
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned char: plain byte order, "B.wav" before "a.wav".
    std::sort(names->begin(), names->end());
    return true;
}

namespace {

// Prints the line naming the current file before the first line about it.
struct FileLines {
    Reporter inner;
    const std::string* path;
    bool named;
};

} // namespace

static void name_file_once(FileLines& lines) {
    if (lines.named)
        return;
    lines.named = true;
    print_line(("In the file " + printable_name(*lines.path) + ":").c_str());
}

static void report_with_name(void* context, const Report& report) {
    auto& lines = *static_cast<FileLines*>(context);
    name_file_once(lines);
    lines.inner.report(lines.inner.context, report);
}

bool process_folder(const Program& program, const Settings& settings, RunContext& run,
                    FileResult* worst) {
    const std::string& input_argument = settings.input_argument;
    const std::string& output_argument = settings.output_argument;
    const std::string input_prefix = input_argument.substr(0, input_argument.find('*'));
    const std::string output_prefix = output_argument.substr(0, output_argument.find('*'));
    const std::string folder = input_prefix.empty() ? std::string(".") : input_prefix;

    std::vector<std::string> names;
    if (!list_folder(folder, program.input_extension, &names)) {
        print_line("Folder could not be read!");
        return false;
    }

    const Reporter console = run.reporter;
    *worst = FileResult::ok;
    for (const std::string& name : names) {
        const std::string input_path = input_prefix + name;
        const std::string stem = name.substr(0, name.rfind('.'));
        FileLines lines{console, &input_path, false};
        run.reporter = Reporter{report_with_name, &lines};
        const FileResult result = process_file(program, settings, run, input_path,
                                               output_prefix + stem + program.output_extension);
        run.reporter = console;
        if (result == FileResult::failed)
            *worst = FileResult::failed;
        else if (result == FileResult::damaged && *worst == FileResult::ok)
            *worst = FileResult::damaged;
    }
    return true;
}

} // namespace torva
