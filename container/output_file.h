// container/output_file.h: outputs that appear whole or not at all, the one
// way every writer of files (the programs, libtorva's path calls and so the
// Python package) creates them.
//
// An output is written under a temporary name in the folder of its final
// name, ".<name>.XXXXXX.part" (the name shortened to fit the folder's name
// limit), created by this process with the permissions the kernel gives a
// new file (0666 less the umask, which is never changed). commit_output
// flushes it, syncs it to the disk, closes it and renames it to its final
// name, then syncs the folder; discard_output closes and removes it. So a
// final name never holds a partial file, and a file that stood there stays
// whole until the complete new one replaces it.
//
// Nothing is removed or replaced that the caller did not ask for:
//   - A final name that is a symbolic link keeps its link: the file it leads
//     to is the one written.
//   - A final name that leads to something other than a regular file or a
//     folder (a device, a pipe) is written directly, never through a
//     temporary name, and never removed.
//   - Without replace, create_output refuses a name that is taken, and the
//     final rename refuses to replace a file that another program created
//     under the name meanwhile (exists). With replace, an existing file is
//     replaced and its permission bits are kept; a name that was free when
//     the output was created is still never taken from a file that appeared
//     meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

#include "container/byte_stream.h"

namespace torva {

enum class OutputStatus {
    ok,
    cannot_create, // the output cannot be created: a missing folder, a folder under the name, ...
    exists,        // the name is taken and was not to be replaced, or was taken meanwhile
    cannot_write,  // flushing, syncing, closing or renaming failed (a full disk, say)
};

struct OutputFile {
    std::string final_path;     // the name written: the output's name, links followed
    std::string temporary_path; // empty when writing directly (a device, a pipe)
    std::FILE* file = nullptr;
    bool replaces = false; // a regular file stood under final_path: the commit replaces it
    // Bytes handed to write_output, and how many of them the disk was asked
    // to take ahead of the commit's sync.
    std::uint64_t written = 0;
    std::uint64_t writeback_started = 0;
};

// Opens the output for path. With replace false, anything that stands under
// the name (a file, a device, a link to either) is refused with exists.
OutputStatus create_output(const std::string& path, bool replace, OutputFile* output);

// Writes count bytes to the output; false when they could not be written.
// A file under a temporary name has its bytes sent to the disk as they
// come, a few mebibytes at a time, without waiting for them: the sync of
// commit_output then finds most of them there already, instead of the whole
// file waiting for the disk at the end.
bool write_output(OutputFile* output, const std::uint8_t* bytes, std::size_t count);

// A sink writing through write_output; output outlives the sink.
ByteSink output_sink(OutputFile* output);

// Makes the output complete under its final name (see above). On failure
// the temporary file is removed and nothing stands under the final name
// that did not stand there before.
OutputStatus commit_output(OutputFile* output);

// Closes the output and removes its temporary file; a direct output is only
// closed.
void discard_output(OutputFile* output);

// How an output ended once its content was written (settle_output_file).
enum class OutputEnd {
    committed,     // complete under its final name
    removed,       // the content failed: removed
    kept_existing, // the content was damaged and a file stood under the name: that
                   // file is kept, the output removed
    appeared,      // another program took the name meanwhile: its file is kept
    cannot_write,  // the commit failed (a full disk): removed
};

// Ends an output given how its content went: a failed one is removed; a
// damaged one never replaces a file that stood under the name (without
// one, what could be restored is kept); otherwise it is committed.
OutputEnd settle_output_file(OutputFile* output, bool failed, bool damaged);

// The line the programs print for how an output ended, or nullptr where
// the file's own line says it (committed, removed, cannot_write: each
// program names the output it could not write).
const char* output_end_line(OutputEnd end);

// The temporary name for final_path in its folder, whose names may hold at
// most name_limit bytes: ".<name>.XXXXXX.part", the name cut at a whole
// UTF-8 character so that the whole fits. Empty when no name fits.
std::string temporary_name_for(const std::string& final_path, long name_limit);

} // namespace torva
