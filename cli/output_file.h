// cli/output_file.h: outputs that appear whole or not at all.
//
// An output is written under a temporary name in its own folder and renamed
// to its final name only once it is complete, flushed to the disk and
// closed, so a final name never holds a partial file and an existing file
// stays whole until the new one replaces it. A failed output, and the
// output of a process ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE (a broken
// pipe on standard output), is removed; a crash or a power cut leaves at most
// the temporary name, which starts with "." and ends in ".part".
//
// A final name that is a symbolic link keeps its link: the file it leads to
// is the one replaced (or created). A final name that leads to something
// other than a regular file (a device, a pipe) cannot be replaced; it is
// written directly.
#pragma once

#include <cstdio>
#include <string>

struct OutputFile {
    std::string final_path;     // the file replaced: the final name, links followed
    std::string temporary_path; // empty when writing directly
    std::FILE* file = nullptr;
};

// Creates the temporary file for final_path. Returns false when it cannot
// be created (for example a missing folder).
bool create_output(const std::string& final_path, OutputFile* output);

// Flushes, syncs and closes the file and renames it to its final name.
// Returns false, with the temporary file removed, when any of that fails.
bool commit_output(OutputFile* output);

// Closes and removes the temporary file.
void discard_output(OutputFile* output);
