// The jobs of torva encode and torva decode: naming, and one file each.
#include "cli/torva_jobs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <xxhash.h>

#include "cli/interrupts.h"
#include "cli/program.h"
#include "common/byte_order.h"
#include "common/console.h"
#include "container/output_file.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "container/wav_scan.h"
#include "format/cut_rule.h"
#include "library/torva.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"

namespace torva {

namespace fs = std::filesystem;

namespace {

// Plans the jobs of a run and codes them one call at a time. Planning settles every output name
// first, so that a clash or an unusable combination of options stops the run before any file is
// coded. A job then checks its output name, opens the input, reads its header, and only after that
// creates the output, codes into it, verifies it if asked, settles it and last deletes the input.
// Bytes pass through tallies on their way in and out, and the hashes kept there are what
// verification compares. The sources and sinks put into the run context point at locals of the
// running job.
const char* const stdio_name = "-";

struct Direction {
    const char* input_extension;
    const char* output_extension;
};

// Any command but encode is taken as decoding.
Direction direction_of(TorvaCommand command) {
    return command == TorvaCommand::encode ? Direction{".wav", ".torva"}
                                           : Direction{".torva", ".wav"};
}

} // namespace

// Upper and lower case are the same here, and something must stand before the extension:
// "Song.WAV" matches ".wav", a file named just ".wav" does not. That keeps output_name from
// cutting a name down to nothing.
static bool has_extension(const std::string& name, const char* extension) {
    const std::size_t length = std::strlen(extension);
    if (name.size() <= length)
        return false;
    return strncasecmp(name.c_str() + name.size() - length, extension, length) == 0;
}

// The output beside input (or in folder), named after it.
static std::string output_name(const std::string& input, const Direction& direction,
                               const std::string& folder) {
    const fs::path path(input);
    std::string name = path.filename().string();
    // Encoding "a/Song.WAV" gives "a/Song.torva", or "out/Song.torva" with the folder "out". An
    // extension that is not the expected one stays: "a/song.pcm" becomes "a/song.pcm.torva".
    if (has_extension(name, direction.input_extension))
        name.resize(name.size() - std::strlen(direction.input_extension));
    name += direction.output_extension;
    if (!folder.empty())
        return (fs::path(folder) / name).string();
    return (path.parent_path() / name).string();
}

// About how many PCM bytes a file holds, for sharing out the work: a WAV
// file's size, or the data size a .torva header announces (0 when it
// cannot be read). Two small reads, as planning is done for every file
// before any is coded.
static std::uint64_t announced_audio(const std::string& path, TorvaCommand command) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    // Stays 0 when a read below falls short, which makes the file count as a small one when the
    // work is shared out.
    std::uint64_t bytes = 0;
    struct stat status {};
    std::uint8_t field[4];
    if (command == TorvaCommand::encode) {
        if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
            bytes = static_cast<std::uint64_t>(status.st_size);
    } else if (pread(descriptor, field, 4, torva_extra_length_at) == 4) {
        // The data size stands behind a part of variable length, so the first read fetches that
        // length and the second goes past it. The sum is made in 64 bits, as a large length in a
        // damaged header could wrap 32.
        const std::uint64_t data_at = torva_extra_body_at + std::uint64_t{read_le32(field)};
        if (pread(descriptor, field, 4, static_cast<off_t>(data_at)) == 4)
            bytes = read_le32(field);
    }
    close(descriptor);
    return bytes;
}

// An empty return means the plan stands; after any other, the list may be partly filled and is not
// to be run.
std::string plan_jobs(const TorvaArgs& args, std::vector<TorvaJob>* jobs) {
    jobs->clear();
    const Direction direction = direction_of(args.command);
    // The output folder is made when it does not exist yet.
    if (!args.output_dir.empty()) {
        std::error_code error;
        fs::create_directories(args.output_dir, error);
        // A folder that is there already is no error above; this test also refuses a name that
        // exists but is something else.
        if (error || !fs::is_directory(args.output_dir, error))
            return printable_name(args.output_dir) + ": the output folder cannot be made";
    }
    for (const std::string& input : args.inputs) {
        if (input == stdio_name) {
            if (args.output.empty())
                return "standard input needs -o FILE (or -o - for standard output)";
            // The size of standard input is not looked up, so it stays 0 and the job counts as
            // small.
            jobs->push_back(TorvaJob{input, args.output, 0});
            continue;
        }
        std::error_code error;
        // A name that cannot be looked up is not a folder either, so it becomes a job of its own
        // and the failure is reported when that job opens it.
        if (fs::is_directory(input, error)) {
            std::vector<std::string> names;
            fs::directory_iterator entry(input, error);
            // Only the folder itself is walked, not the folders in it. A failed step ends the loop
            // just as the end of the folder does, so error has to be looked at afterwards to tell
            // the two apart.
            for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
                const std::string name = entry->path().filename().string();
                // Kept apart from the walk's own error, so that an entry whose status cannot be
                // read is passed over without ending the walk.
                std::error_code status_error;
                if (has_extension(name, direction.input_extension) &&
                    entry->is_regular_file(status_error))
                    names.push_back(name);
            }
            if (error)
                return printable_name(input) + ": the folder cannot be read";
            // A folder is listed in no particular order; sorting gives the same order of jobs, and
            // so of printed lines, on every run.
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                const std::string path = (fs::path(input) / name).string();
                const std::string folder = args.output_dir.empty() ? input : args.output_dir;
                jobs->push_back(TorvaJob{path, output_name(path, direction, folder), 0});
            }
            continue;
        }
        // -o wins over --output-dir. With two input files it gives both the same output, which the
        // test below refuses unless that is standard output.
        const std::string output =
            !args.output.empty() ? args.output : output_name(input, direction, args.output_dir);
        jobs->push_back(TorvaJob{input, output, 0});
    }
    // Two inputs must not become one output.
    std::set<std::string> outputs;
    // Encoding a.wav and a.WAV from one folder would write a.torva twice, the second over the
    // first. Names are compared as spelled. Standard output is exempt, so several jobs may write
    // to it.
    for (TorvaJob& job : *jobs) {
        if (job.output != stdio_name && !outputs.insert(job.output).second)
            return printable_name(job.output) + ": the output of two inputs";
        if (job.input != stdio_name)
            job.audio_bytes = announced_audio(job.input, args.command);
    }
    // Verification reads the written file again by its name, and deleting needs the name of the
    // input, so neither works on a stream.
    if ((args.verify || args.delete_input) &&
        std::any_of(jobs->begin(), jobs->end(), [](const TorvaJob& job) {
            return job.output == stdio_name || job.input == stdio_name;
        }))
        return "--verify and --delete-input need files, not standard input or output";
    return {};
}

namespace {

// Bytes read or written, and their hash, for --verify.
struct Tally {
    // Null when only the count is wanted; then digest() is 0. A copy of a tally shares this state
    // and nothing frees it on its own, so whoever made it must free it exactly once.
    XXH3_state_t* state = nullptr;
    std::uint64_t bytes = 0;
    void add(const void* data, std::size_t count) {
        if (state != nullptr)
            XXH3_64bits_update(state, data, count);
        bytes += count;
    }
    std::uint64_t digest() const { return state != nullptr ? XXH3_64bits_digest(state) : 0; }
};

// The context behind read_tallied, size_tallied, seek_tallied and write_tallied. They are handed
// its address, so it has to stay in place as long as a source or sink uses it.
struct TalliedFile {
    std::FILE* file = nullptr;
    OutputFile* output = nullptr; // the output file written (through write_output), if any
    Tally tally;
    std::int64_t size = -1; // bytes from where reading started, -1 when unknown (a pipe)
    off_t start = 0;        // where reading started, in a regular file
};

// The job's lines go to its outcome.
void keep_line(void* context, const Report& report) {
    char line[128];
    format_report_line(report, line);
    static_cast<JobOutcome*>(context)->lines.emplace_back(line);
}

// A short count at the end of the file is a normal result; only a stream error gives -1, and the
// bytes of such a read are not tallied.
std::int64_t read_tallied(void* context, void* buffer, std::size_t count) {
    auto& in = *static_cast<TalliedFile*>(context);
    const std::size_t got = std::fread(buffer, 1, count, in.file);
    if (got < count && std::ferror(in.file))
        return -1;
    in.tally.add(buffer, got);
    return static_cast<std::int64_t>(got);
}

std::int64_t size_tallied(void* context) { return static_cast<TalliedFile*>(context)->size; }

// Offsets count from where reading started: with start at 100, offset 44 goes to byte 144 of the
// file. The tally is left alone, as it follows what is read and not the position.
int seek_tallied(void* context, std::uint64_t offset) {
    auto& in = *static_cast<TalliedFile*>(context);
    return fseeko(in.file, in.start + static_cast<off_t>(offset), SEEK_SET);
}

// The first `left` bytes of another source, tallied: the samples of a file
// kept samples only.
struct Samples {
    ByteSource* source;
    // Counts down as samples are read. It is the data size when that is known, otherwise the most
    // that may be read.
    std::uint64_t left;
    Tally tally;
};

std::int64_t read_samples(void* context, void* buffer, std::size_t count) {
    auto& samples = *static_cast<Samples*>(context);
    // With 100 bytes left, a request for 4,096 is cut to 100 and the next one gets 0, so chunks
    // that follow the samples are never coded as samples.
    const auto asked = static_cast<std::size_t>(std::min<std::uint64_t>(count, samples.left));
    const std::size_t got = read_source(*samples.source, static_cast<std::uint8_t*>(buffer), asked);
    // read_source returns just a count, so a failure has to be taken from the source's flag;
    // otherwise it would pass for the end of the samples.
    if (samples.source->failed)
        return -1;
    samples.left -= got;
    samples.tally.add(buffer, got);
    return static_cast<std::int64_t>(got);
}

// What is left and what was read add up to the same total at any moment: after 300 of 1,000 bytes,
// 700 + 300. It is offered only when the length is known, as left is a mere limit otherwise.
std::int64_t size_of_samples(void* context) {
    const auto& samples = *static_cast<const Samples*>(context);
    return static_cast<std::int64_t>(samples.left + samples.tally.bytes);
}

bool write_tallied(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto& out = *static_cast<TalliedFile*>(context);
    // Plain fwrite serves standard output and the samples-only path, whose header may be written a
    // second time after seeking in the same stream. Bytes are tallied only once they are accepted,
    // so a failed write does not count.
    const bool written = out.output != nullptr ? write_output(out.output, bytes, count)
                                               : std::fwrite(bytes, 1, count, out.file) == count;
    if (!written)
        return false;
    out.tally.add(bytes, count);
    return true;
}

// Opens a job's output: standard output, or a file of the output policy
// (out->file either way). Returns the line that refuses it, or an empty one.
static std::string open_job_output(const TorvaJob& job, const TorvaArgs& args,
                                   const char* cannot_create, OutputFile* output,
                                   TalliedFile* out) {
    if (job.output == stdio_name) {
        out->file = stdout;
        return {};
    }
    const OutputStatus created = create_program_output(job.output, args.force, output);
    // check_output_name has tested the name already, but a file may have appeared under it since;
    // it is refused with the same line.
    if (created == OutputStatus::exists)
        return printable_name(job.output) + " exists (-f replaces it)";
    if (created != OutputStatus::ok)
        return cannot_create;
    out->file = output->file;
    return {};
}

// A job's input: a file or standard input, read through a tally.
struct JobInput {
    TalliedFile in;
    bool standard = false;
};

} // namespace

// The file is counted in any case, but hashed only when tally is set, since only verification
// needs the hash.
static bool open_job_input(const std::string& path, bool tally, JobInput* input) {
    input->standard = path == stdio_name;
    input->in.file = input->standard ? stdin : std::fopen(path.c_str(), "rb");
    if (input->in.file == nullptr)
        return false;
    if (tally) {
        input->in.tally.state = XXH3_createState();
        XXH3_64bits_reset(input->in.tally.state);
    }
    // Standard input may be a regular file too, and may have been read in part before. With 1,044
    // bytes and a position of 44, the size is 1,000 and the start 44. A pipe keeps -1.
    struct stat status {};
    if (fstat(fileno(input->in.file), &status) == 0 && S_ISREG(status.st_mode)) {
        const off_t here = ftello(input->in.file);
        input->in.size = here >= 0 ? status.st_size - here : -1;
        input->in.start = here >= 0 ? here : 0;
    }
    return true;
}

// Standard input is left open. The hash is gone after this, though the byte count stays, so a
// digest has to be taken or compared before.
static void close_job_input(JobInput* input) {
    if (input->in.file != nullptr && !input->standard)
        std::fclose(input->in.file);
    input->in.file = nullptr;
    XXH3_freeState(input->in.tally.state);
    input->in.tally.state = nullptr;
}

// The source keeps a pointer to input.in, so the input must outlive it. Without a known size no
// seek call is offered, which covers pipes.
static ByteSource source_of(JobInput& input) {
    SourceCalls calls;
    calls.read = read_tallied;
    calls.size = size_tallied;
    calls.seek = input.in.size >= 0 ? seek_tallied : nullptr; // a regular file
    calls.context = &input.in;
    return calls_source(calls, 0);
}

// Decodes the .torva file at path into a tally of the WAV it restores (the
// whole file, or from skip bytes on). Returns false when it does not decode
// intact.
static bool decode_to_tally(const std::string& path, int threads, std::uint64_t skip,
                            Tally* tally) {
    struct Skipping {
        Tally* tally;
        std::uint64_t skip;
    } sink{tally, skip};
    // A context of its own leaves the stream description and the source and sink of the job being
    // checked as they are.
    RunContext run;
    run.thread_count = threads;
    if (!open_file_source(path, &run.input))
        return false;
    run.output = ByteSink{[](void* context, const std::uint8_t* bytes, std::size_t count) {
                              auto& s = *static_cast<Skipping*>(context);
                              // The skipped bytes may span several calls: with 44 to skip, a first
                              // block of 30 is dropped whole, and 14 bytes go from the next.
                              const std::size_t skipped =
                                  static_cast<std::size_t>(std::min<std::uint64_t>(count, s.skip));
                              s.skip -= skipped;
                              s.tally->add(bytes + skipped, count - skipped);
                              return true;
                          },
                          &sink};
    // The order matters: the container header fills stream_info, from which the WAV header is
    // made, and that header must reach the tally ahead of the samples. A step that does not end in
    // ok stops the chain.
    bool intact = read_container_header(run.input, &run.stream_info) == TorvaStatus::ok &&
                  write_wav_header(run) == FileResult::ok && decode_file(run) == FileResult::ok;
    close_source(&run.input);
    end_run(run);
    return intact;
}

// The hash of the bytes of the file at path.
static bool tally_file(const std::string& path, Tally* tally) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::vector<std::uint8_t> chunk(1 << 20);
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
        tally->add(chunk.data(), got);
    // fread returns 0 for an error as well as for the end, so only this tells a file read in full
    // from one cut short.
    const bool read = !std::ferror(file);
    std::fclose(file);
    return read;
}

// The caller owns the hash state and has to free it.
static Tally fresh_tally() {
    Tally tally;
    tally.state = XXH3_createState();
    XXH3_64bits_reset(tally.state);
    return tally;
}

// Checks that what was written restores what was read: the .torva file just
// written decodes to the input's bytes (encode), or the WAV file just
// written holds the bytes decoded (decode).
static bool verify_output(const std::string& written, TorvaCommand command, int threads,
                          const Tally& expected) {
    Tally found = fresh_tally();
    const bool read = command == TorvaCommand::encode ? decode_to_tally(written, threads, 0, &found)
                                                      : tally_file(written, &found);
    // A file that could not be read to the end fails whatever its tally says. The byte counts are
    // compared as well as the hashes.
    const bool same = read && found.bytes == expected.bytes && found.digest() == expected.digest();
    XXH3_freeState(found.state);
    return same;
}

static void say(JobOutcome& outcome, const std::string& line) { outcome.lines.push_back(line); }

// What stands under the output's name before anything is written: an
// existing output fails the job unless forced, a folder always, and a name
// that is the input under another name always.
static bool check_output_name(const TorvaArgs& args, const TorvaJob& job, JobOutcome& outcome) {
    if (job.output == stdio_name)
        return true;
    std::error_code error;
    // The name itself is looked at, not what a link points to, so a link to a missing file still
    // counts as something that stands there.
    const fs::file_status status = fs::symlink_status(job.output, error);
    // Tested ahead of error, because a missing file may set the error code too, and it is the good
    // case here.
    if (status.type() == fs::file_type::not_found)
        return true;
    if (error) {
        say(outcome, "Output file could not be checked!");
        return false;
    }
    if (fs::is_directory(job.output, error)) {
        say(outcome, "the output " + printable_name(job.output) + " is a folder");
        return false;
    }
    // Comes before the question of force, which must not let a job replace the very file it reads
    // from.
    if (job.input != stdio_name && same_file(job.input.c_str(), job.output.c_str())) {
        say(outcome, "Input and output are the same file!");
        return false;
    }
    if (!args.force) {
        say(outcome, printable_name(job.output) + " exists (-f replaces it)");
        return false;
    }
    return true;
}

// The line that follows a WAV refusal.
static std::string refusal_with_hint(WavStatus status) {
    std::string line = wav_status_line(status);
    // Just these two refusals are about the form of the file, where keeping only the samples may
    // help; any other gets its plain line.
    if (status == WavStatus::unsupported_layout || status == WavStatus::too_small)
        line += " (--samples-only keeps the samples of any 16-bit stereo PCM WAV file)";
    return line;
}

// Codes the samples of run.input (standing at its first sample byte, with
// stream_info describing its plain file) as a file of unknown length: the
// header is written again at the end, once the length is known. A stream
// that holds more than a file can gets *refusal.
static FileResult encode_stream_of_samples(RunContext& run, WavScan& scan, Samples& samples,
                                           std::FILE* out, std::string* refusal) {
    SampleStream stream;
    FileResult result = begin_sample_stream(run, false, &stream);
    std::vector<std::uint8_t> chunk(1 << 16);
    std::size_t held = 0; // bytes of a pair that is not whole yet
    while (result == FileResult::ok) {
        const std::size_t got = read_source(run.input, chunk.data() + held, chunk.size() - held);
        if (run.input.failed) {
            report_event(run, Report{Event::wav_read_failed});
            result = FileResult::failed;
            break;
        }
        held += got;
        // Only whole sample pairs are pushed on. With pairs of 4 bytes, 10 bytes held make 8 to
        // push; the other 2 move to the front of the chunk and the next read goes in behind them.
        const std::size_t whole = held / pair_bytes * pair_bytes;
        result = push_samples(stream, chunk.data(), whole);
        std::memmove(chunk.data(), chunk.data() + whole, held - whole);
        held -= whole;
        // A short read is simply followed by another; only a read of nothing ends the input.
        if (got == 0)
            break;
    }
    // The samples are through; what follows is read from the outer source directly, past the limit
    // that read_samples keeps.
    run.input = ByteSource{};
    if (result == FileResult::ok) {
        // Must come before the stream is ended and the header written again, as it completes
        // stream_info from the bytes actually read.
        const ScanStatus finished =
            finish_wav_scan(*samples.source, samples.tally.bytes, &run.stream_info, &scan);
        if (finished != ScanStatus::ok) {
            *refusal = finished == ScanStatus::read_failed ? "WAV file could not be read!"
                                                           : scan_refusal_line(finished, scan);
            result = FileResult::failed;
        }
    }
    if (result == FileResult::ok)
        result = end_sample_stream(stream);
    // Released on failure too, whether or not the stream was ended.
    release_sample_stream(stream);
    // The sizes are known now: the header again, in place.
    if (result == FileResult::ok) {
        // The position after the last coded byte is kept and restored, so the stream stands at its
        // end again. The second header must take exactly the room of the first, because coded data
        // follows right behind it.
        const off_t end = ftello(out);
        if (end < 0 || fseeko(out, 0, SEEK_SET) != 0 ||
            write_container_header(run) == FileResult::failed || fseeko(out, end, SEEK_SET) != 0)
            result = FileResult::failed;
    }
    return result;
}

// torva encode --samples-only: the samples (and a LIST INFO chunk) of any
// 16-bit stereo integer PCM WAV file, under a plain header.
static void encode_samples_only(RunContext& run, const TorvaArgs& args, const TorvaJob& job,
                                JobInput& input, JobOutcome& outcome) {
    WavScan scan;
    // run.input is replaced by the samples alone further down; this copy still reaches the whole
    // file, including chunks behind the samples.
    ByteSource file = run.input;
    const ScanStatus scanned = scan_wav(file, &run.stream_info, &scan);
    if (scanned != ScanStatus::ok) {
        say(outcome, scanned == ScanStatus::read_failed ? "WAV file could not be read!"
                                                        : scan_refusal_line(scanned, scan));
        outcome.result = FileResult::failed;
        return;
    }
    const bool known = scan.length_known;
    // Refused before any output is opened, as a header already sent to standard output could not
    // be written again.
    if (!known && job.output == stdio_name) {
        say(outcome, "a stream of unknown length needs an output that can seek back to its "
                     "header (-o FILE)");
        outcome.result = FileResult::failed;
        return;
    }
    OutputFile output;
    TalliedFile out;
    if (const std::string refusal =
            open_job_output(job, args, "TORVA file could not be created!", &output, &out);
        !refusal.empty()) {
        say(outcome, refusal);
        outcome.result = FileResult::failed;
        return;
    }
    // out.output stays null here, so write_tallied uses the stdio stream, the one
    // encode_stream_of_samples seeks in.
    run.output = ByteSink{write_tallied, &out};
    Samples samples{&file, known ? run.stream_info.data_size : scan.read_limit, {}};
    // A hash apart from the input's own: that one covers everything read from the file, this one
    // the sample bytes only.
    if (args.verify) {
        samples.tally.state = XXH3_createState();
        XXH3_64bits_reset(samples.tally.state);
    }
    SourceCalls calls;
    calls.read = read_samples;
    calls.size = known ? size_of_samples : nullptr;
    calls.context = &samples;
    run.input = calls_source(calls, 0);
    FileResult result = write_container_header(run);
    // Nothing but the header has been written yet, so this is its length.
    const std::uint64_t header = out.tally.bytes;
    if (result == FileResult::ok && known) {
        result = encode_file(run);
        run.input = ByteSource{};
        // The chunks after the data of a stream, for the line of what was
        // not kept.
        if (result == FileResult::ok && scan.rest_unseen &&
            finish_wav_scan(file, samples.tally.bytes, &run.stream_info, &scan) ==
                ScanStatus::read_failed) {
            say(outcome, "WAV file could not be read!");
            result = FileResult::failed;
        }
    } else if (result == FileResult::ok) {
        std::string refusal;
        result = encode_stream_of_samples(run, scan, samples, out.file, &refusal);
        if (!refusal.empty())
            say(outcome, refusal);
    }
    run.input = ByteSource{};
    run.output = ByteSink{};
    outcome.input_bytes = input.in.tally.bytes;
    // With an unknown length the header passes the tally twice. A header of 100 bytes and 5,000
    // coded bytes tally as 5,200, but the file holds 5,100.
    outcome.output_bytes = out.tally.bytes - (known ? 0 : header);
    const std::string notes = scan_notes_line(scan);
    if (result != FileResult::failed && !notes.empty())
        say(outcome, notes);
    const char* cannot_write = "TORVA file could not be written!";
    if (job.output == stdio_name) {
        // The last bytes may still sit in the stdio buffer, so a full disk or a closed pipe may
        // show only now.
        if (result != FileResult::failed && std::fflush(stdout) != 0) {
            say(outcome, cannot_write);
            result = FileResult::failed;
        }
        XXH3_freeState(samples.tally.state);
        outcome.result = result;
        return;
    }
    if (result == FileResult::ok && args.verify) {
        // An empty temporary path means the file is being written under its final name.
        const std::string& written =
            output.temporary_path.empty() ? output.final_path : output.temporary_path;
        Tally found = fresh_tally();
        // Flushed first, because the check opens the file by name and sees only what has left the
        // buffer. The restored WAV header is skipped: it is a plain one and need not match the
        // input's, so only samples are compared.
        const bool same =
            std::fflush(output.file) == 0 &&
            decode_to_tally(written, run.thread_count, wav_header_bytes(run.stream_info), &found) &&
            found.bytes == samples.tally.bytes && found.digest() == samples.tally.digest();
        XXH3_freeState(found.state);
        if (!same) {
            say(outcome, "The written file does not decode to the input's samples!");
            result = FileResult::failed;
        }
    }
    XXH3_freeState(samples.tally.state);
    // Called after a failure as well, with the failed result, so the output is settled either way.
    outcome.result = settle_output(run, &output, result, cannot_write);
}

JobOutcome run_job(RunContext& run, const TorvaArgs& args, const TorvaJob& job) {
    JobOutcome outcome;
    // Events reported while coding become lines of this outcome and are printed later in file
    // order, not from the coding thread.
    run.reporter = Reporter{keep_line, &outcome};
    const bool encoding = args.command == TorvaCommand::encode;
    // Done before the input is opened, so a refused name costs no reading and leaves what stands
    // there untouched.
    if (!check_output_name(args, job, outcome)) {
        outcome.result = FileResult::failed;
        return outcome;
    }
    JobInput input;
    if (!open_job_input(job.input, args.verify, &input)) {
        say(outcome, encoding ? wav_status_line(WavStatus::cannot_open)
                              : torva_status_line(TorvaStatus::cannot_open));
        outcome.result = FileResult::failed;
        return outcome;
    }
    run.input = source_of(input);
    // The context serves one job after another; starting afresh keeps the last file's description
    // out of this one.
    run.stream_info = StreamInfo{};
    // The two best levels use the normal mode and differ by encode_level, 1 or 2; only the fast
    // level has a mode of its own.
    run.stream_info.mode = args.level == TORVA_MODE_FAST ? mode_fast : mode_normal;
    run.encode_level = args.level == TORVA_MODE_BEST ? 1 : args.level == TORVA_MODE_BEST2 ? 2 : 0;
    if (encoding && args.samples_only) {
        encode_samples_only(run, args, job, input, outcome);
        close_job_input(&input);
        if (outcome.result == FileResult::ok && args.delete_input &&
            unlink(job.input.c_str()) != 0) {
            say(outcome, "the input could not be deleted: " + std::string(std::strerror(errno)));
            outcome.result = FileResult::failed;
        }
        return outcome;
    }
    std::string refusal;
    // The header is read before the output is opened, so a file that is refused leaves no output
    // behind.
    if (encoding) {
        const WavStatus status = read_wav_header(run.input, &run.stream_info);
        if (status != WavStatus::ok)
            refusal = refusal_with_hint(status);
    } else {
        const TorvaStatus status = read_container_header(run.input, &run.stream_info);
        if (status != TorvaStatus::ok)
            refusal = torva_status_line(status);
    }
    if (!refusal.empty()) {
        close_job_input(&input);
        say(outcome, refusal);
        outcome.result = FileResult::failed;
        return outcome;
    }

    // The output: standard output as the bytes come, or a file of the
    // output policy.
    OutputFile output;
    TalliedFile out;
    const char* cannot_create =
        encoding ? "TORVA file could not be created!" : "WAV file could not be created!";
    if (const std::string not_opened = open_job_output(job, args, cannot_create, &output, &out);
        !not_opened.empty()) {
        close_job_input(&input);
        say(outcome, not_opened);
        outcome.result = FileResult::failed;
        return outcome;
    }
    if (job.output != stdio_name)
        out.output = &output; // written as it comes (write_output)
    // When encoding, the bytes to compare with are those read, and the input's tally hashes them
    // already; when decoding, they are the ones written.
    if (args.verify && !encoding)
        out.tally = fresh_tally();
    run.output = ByteSink{write_tallied, &out};
    FileResult result = encoding ? write_container_header(run) : write_wav_header(run);
    if (result != FileResult::failed)
        result = encoding ? encode_file(run) : decode_file(run);
    // The sink and the source point at locals of this call, while run lives on after it.
    run.output = ByteSink{};
    run.input = ByteSource{};
    outcome.input_bytes = input.in.tally.bytes;
    outcome.output_bytes = out.tally.bytes;
    const char* cannot_write =
        encoding ? "TORVA file could not be written!" : "WAV file could not be written!";
    if (job.output == stdio_name) {
        if (result != FileResult::failed && std::fflush(stdout) != 0) {
            say(outcome, cannot_write);
            result = FileResult::failed;
        }
        close_job_input(&input);
        XXH3_freeState(out.tally.state);
        outcome.result = result;
        return outcome;
    }
    // Checked before the file takes its name: what was written restores
    // what was read.
    if (result == FileResult::ok && args.verify) {
        // The check reads the file by its name, so bytes still in the buffer would be missing from
        // it.
        const bool flushed = std::fflush(output.file) == 0;
        const std::string& written =
            output.temporary_path.empty() ? output.final_path : output.temporary_path;
        const Tally& expected = encoding ? input.in.tally : out.tally;
        if (!flushed || !verify_output(written, args.command, run.thread_count, expected)) {
            say(outcome, encoding ? "The written file does not decode to the input!"
                                  : "The written file does not hold the decoded samples!");
            result = FileResult::failed;
        }
    }
    // Not before the check above, as closing frees the input's hash.
    close_job_input(&input);
    XXH3_freeState(out.tally.state);
    result = settle_output(run, &output, result, cannot_write);
    // The input goes only once its output is complete, verified and on the
    // disk, and nothing about it failed.
    if (result == FileResult::ok && args.delete_input && unlink(job.input.c_str()) != 0) {
        say(outcome, "the input could not be deleted: " + std::string(std::strerror(errno)));
        result = FileResult::failed;
    }
    outcome.result = result;
    return outcome;
}

} // namespace torva
