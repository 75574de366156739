// cli/torva_main.cpp: the torva program, the everyday command:
//
//   torva encode [OPTIONS] FILE|FOLDER...   WAV files into .torva files
//   torva decode [OPTIONS] FILE|FOLDER...   .torva files into WAV files
//   torva test [-j N] FILE...               every frame checked, nothing written
//   torva info FILE...                      what each file holds
//   torva tag FILE [--list] [--set NAME=VALUE] [--remove NAME]
//
// The command line is cli/torva_args.h's; encode and decode name and run
// their jobs through cli/torva_jobs.h and cli/torva_batch.h; info, test and
// tag go through libtorva's calls.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/interrupts.h"
#include "cli/program.h"
#include "cli/torva_args.h"
#include "cli/torva_batch.h"
#include "cli/torva_jobs.h"
#include "cli/torva_tags.h"
#include "common/console.h"
#include "container/wav_header.h"
#include "library/torva.h"

namespace torva {

// Printed by print_help for TorvaCommand::none, that is when help is asked for without a command.
// Each entry is one line of output without its newline, which print_lines adds.
// TORVA_VERSION_STRING has to stay a string literal macro, because it is joined with its
// neighbours at compile time.
static const char* const usage_lines[] = {
    "TORVA " TORVA_VERSION_STRING ": lossless 16-bit stereo audio",
    "",
    "Usage: torva COMMAND [OPTIONS] FILE...",
    "",
    "Commands:",
    "  encode   WAV files into .torva files (song.wav gives song.torva)",
    "  decode   .torva files into WAV files (song.torva gives song.wav)",
    "  test     check the samples of every frame against its check value",
    "  info     what .torva files hold",
    "  tag      list, set or remove the INFO tags of a .torva file",
    "",
    "Options may stand anywhere; -- ends them. \"torva COMMAND --help\" lists a",
    "command's options, \"torva --version\" prints the version.",
};

// Shared by encode and decode: print_help prints these after the command's own lines, so an option
// described here shows up in both help texts.
static const char* const coding_lines[] = {
    "  -o, --output FILE     the output of the one input (- for standard output)",
    "  --output-dir DIR      outputs in DIR (made if need be), named after their inputs",
    "  -f, --force, -y       replace outputs that exist (otherwise an error)",
    "  -j, --threads N       code on N threads, 1 to 1024 (also -mt=N; default 1):",
    "                        the frames of a large file, or several small files",
    "                        side by side",
    "  --verify              decode what was written and compare it with the input",
    "                        before the output takes its name",
    "  --delete-input        remove each input once its output is complete,",
    "                        verified and on the disk (implies --verify)",
    "  -q, --quiet           print only what went wrong",
    "FILE may be a folder (its files of the input's extension) or - for standard",
    "input (with -o). \"torva encode in.wav out.torva\" is \"-o out.torva\".",
    "Exit status 1 when any file failed or was damaged.",
};

static const char* const encode_lines[] = {
    "Usage: torva encode [OPTIONS] FILE|FOLDER...",
    "",
    "  --fast                Fast mode: faster coding, larger files",
    "  --best, --best=2      search each block's choices: smaller Normal files,",
    "                        3 or 8 times the encoding time",
    "  --samples-only        keep the samples (and an INFO LIST chunk) of any",
    "                        16-bit stereo PCM WAV file: the decoder gives back a",
    "                        plain WAV file with exactly these samples",
};

static const char* const decode_lines[] = {
    "Usage: torva decode [OPTIONS] FILE|FOLDER...",
    "",
    "A damaged file is reported and decoded as far as it goes; it never replaces",
    "an existing output.",
};

static const char* const test_lines[] = {
    "Usage: torva test [-j N] FILE...",
    "",
    "Checks the samples of every frame against the frame's check value. The WAV",
    "header fields, the LIST chunk and the bytes after the audio have no check value:",
    "damage there goes unseen, except header fields that no 16-bit stereo PCM WAV",
    "holds, which test names in a note without failing the file. Exit status 1 when",
    "a file is damaged or cannot be read.",
};

static const char* const info_lines[] = {
    "Usage: torva info FILE...",
    "",
    "Sample rate, length, mode, sizes and ratio, and the INFO tags of each file.",
};

static const char* const tag_lines[] = {
    "Usage: torva tag FILE [--list] [--set NAME=VALUE]... [--remove NAME]...",
    "",
    "NAME is TITLE, ARTIST, ALBUM, DATE, GENRE, TRACK, COMMENT, SOFTWARE, COPYRIGHT,",
    "ENGINEER, or a four-character INFO id. The file's header is rewritten as a new",
    "file (the frames are copied unchanged) that takes the name only when complete.",
};

// Takes the table by reference to an array, so its length is deduced and a line can be added to a
// table without changing a count anywhere. A plain pointer would not match this template.
template <std::size_t count>
static void print_lines(std::FILE* stream, const char* const (&lines)[count]) {
    for (const char* line : lines)
        std::fprintf(stream, "%s\n", line);
}

static void print_help(TorvaCommand command) {
    switch (command) {
    case TorvaCommand::encode:
        print_lines(stdout, encode_lines);
        print_lines(stdout, coding_lines);
        break;
    case TorvaCommand::decode:
        print_lines(stdout, decode_lines);
        print_lines(stdout, coding_lines);
        break;
    case TorvaCommand::test:
        print_lines(stdout, test_lines);
        break;
    case TorvaCommand::info:
        print_lines(stdout, info_lines);
        break;
    case TorvaCommand::tag:
        print_lines(stdout, tag_lines);
        break;
    case TorvaCommand::none:
        print_lines(stdout, usage_lines);
        break;
    }
    std::fflush(stdout);
}

// Values start at column 20, counted with the two spaces of indent: "ratio:" makes 8 characters
// and gets 12 spaces. A name of 18 characters or more still gets one space, so it never runs into
// its value. print_info_tags pads to the same column, which keeps the tags in line with these
// fields.
static void print_field(const char* name, const std::string& value) {
    std::string line = "  ";
    line += name;
    line.append(line.size() < 20 ? 20 - line.size() : 1, ' ');
    line += value;
    print_line(line.c_str());
}

// The pattern must take exactly one double, since the value is passed to snprintf unchecked
// against it. Text beyond 63 characters would be cut, not overflow.
static std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

static std::string count_of(std::uint64_t value, const char* unit) {
    return std::to_string(value) + unit;
}

// "h:mm:ss.mmm", or "m:ss.mmm" under an hour.
static std::string clock_time(double seconds) {
    // Rounded to whole milliseconds before it is split, so that a carry reaches the minutes:
    // 59.9996 s becomes 60000 ms and prints as "1:00.000", where rounding only the seconds would
    // give "0:60.000".
    const auto milliseconds = static_cast<std::uint64_t>(seconds * 1000 + 0.5);
    const std::uint64_t hours = milliseconds / 3600000;
    // The remainder by 60 takes out the full hours: 3725.5 s is 3725500 ms, so 1 hour, 62 % 60 = 2
    // minutes and 5.5 s, printed as "1:02:05.500". The width of 6 in the patterns counts the point
    // and three decimals, which leaves two digits for the seconds.
    const std::uint64_t minutes = milliseconds / 60000 % 60;
    const double rest = static_cast<double>(milliseconds % 60000) / 1000;
    char text[64];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%llu:%02llu:%06.3f",
                      static_cast<unsigned long long>(hours),
                      static_cast<unsigned long long>(minutes), rest);
    else
        std::snprintf(text, sizeof text, "%llu:%06.3f", static_cast<unsigned long long>(minutes),
                      rest);
    return text;
}

static void print_error(const char* path, int status) {
    print_line((printable_name(path) + ": " + torva_error_string(status)).c_str());
}

// Expects an info that torva_get_info has filled with success; run_info prints the file's tags
// right below this block.
static void print_info(const char* path, const torva_info& info) {
    print_line(printable_name(path).c_str());
    print_field("sample rate:", count_of(info.sample_rate, " Hz"));
    print_field("channels:", std::to_string(info.channels));
    print_field("bits per sample:", std::to_string(info.bits_per_sample));
    print_field("sample frames:", std::to_string(info.sample_frames));
    // A sample rate of 0 would divide by zero, so such a file gets no duration line. Otherwise
    // 5292000 sample frames at 44100 Hz give "120.000 s (2:00.000)".
    if (info.sample_rate != 0) {
        const double seconds =
            static_cast<double>(info.sample_frames) / static_cast<double>(info.sample_rate);
        print_field("duration:", format("%.3f s", seconds) + " (" + clock_time(seconds) + ")");
    }
    print_field("mode:", info.mode == TORVA_MODE_FAST ? "Fast" : "Normal");
    print_field("frames:", std::to_string(info.frame_count));
    // Shown only when fewer frames can be read than the file counts, so an intact file has no such
    // line.
    if (info.readable_frames < info.frame_count)
        print_field("readable frames:",
                    std::to_string(info.readable_frames) + " (the records end early)");
    print_field("WAV header:", count_of(info.wav_header_bytes, " bytes"));
    print_field("trailer:", count_of(info.trailer_bytes, " bytes"));
    print_field("WAV size:", count_of(info.wav_bytes, " bytes"));
    print_field("TORVA size:", count_of(info.file_bytes, " bytes"));
    // The TORVA size as a share of the WAV size, so smaller is better: 6000000 bytes for a WAV
    // file of 10000000 print as "60.00%". Left out when the WAV size is 0, which cannot be divided
    // by.
    if (info.wav_bytes != 0)
        print_field("ratio:", format("%.2f%%", 100.0 * static_cast<double>(info.file_bytes) /
                                                   static_cast<double>(info.wav_bytes)));
}

// A file that fails is reported and the loop goes on to the next; the exit status stays at failure
// once any file has failed.
static int run_info(const TorvaArgs& list) {
    int status = exit_success;
    for (std::size_t i = 0; i < list.inputs.size(); ++i) {
        const char* path = list.inputs[i].c_str();
        if (i > 0)
            print_line("");
        torva_handle* handle = nullptr;
        int result = torva_open_file(path, &handle);
        // Left without a value here: it may be read only after torva_get_info has returned
        // TORVA_OK, which the checks on result ensure.
        torva_info info;
        if (result == TORVA_OK)
            result = torva_get_info(handle, &info);
        if (result == TORVA_OK) {
            print_info(path, info);
            print_info_tags(handle);
        } else
            print_error(path, result);
        if (result != TORVA_OK)
            status = exit_failure;
        // Reached on each path, also after a failed open; that is why handle starts as null and
        // the loop has no early exit.
        torva_close(handle);
    }
    return status;
}

// The callback run_test hands to torva_verify_with. The context is the path passed along there, so
// that each damage line can begin with the name of its file.
static void print_damage(void* context, const torva_damage* damage) {
    char line[160];
    torva_damage_line(damage, line, sizeof line);
    print_line((printable_name(static_cast<const char*>(context)) + ": " + line).c_str());
}

// Header fields that disagree with 16-bit stereo PCM, which the check
// values do not cover: noted, not failed.
static void print_header_notes(const char* path, const torva_handle* handle) {
    // Pairs a bit of find_wav_header_notes with its text. A bit without an entry here would go
    // unprinted.
    static const struct {
        unsigned note;
        const char* text;
    } notes[] = {
        {note_format_tag, "the WAV header's format tag is not 1 (PCM)"},
        {note_byte_rate, "the WAV header's byte rate is not 4 times its sample rate"},
        {note_block_align, "the WAV header's block align is not 4"},
        {note_list_body, "the WAV header's LIST chunk holds sub-chunks that run past its end"},
    };
    std::uint8_t header[max_wav_header_bytes];
    std::size_t size = 0;
    // Without a header to look at there is nothing to note, and run_test goes on to check the
    // samples all the same.
    if (torva_get_wav_header(handle, header, sizeof header, &size) != TORVA_OK)
        return;
    // A set of bits, so one header can give several notes; each is tested on its own below and
    // printed in the order of the table.
    const unsigned found = find_wav_header_notes(header, static_cast<std::uint32_t>(size));
    for (const auto& note : notes)
        if ((found & note.note) != 0)
            print_line((printable_name(path) + ": note: " + note.text +
                        " (no check value covers the header)")
                           .c_str());
}

// Files are checked one after another, and a bad one does not stop the rest. Each ends with one
// line, either ": ok" or its error, after its notes and damage lines.
static int run_test(const TorvaArgs& list) {
    // One context for the whole run: its workers and frame buffers serve
    // every file.
    torva_context* context = nullptr;
    if (torva_context_create(list.threads, &context) != TORVA_OK) {
        print_line(torva_error_string(TORVA_ERROR_MEMORY));
        return exit_failure;
    }
    int status = exit_success;
    for (const std::string& name : list.inputs) {
        const char* path = name.c_str();
        torva_handle* handle = nullptr;
        int result = torva_open_file(path, &handle);
        if (result == TORVA_OK) {
            // Comes before the check and leaves result alone, so a file with odd header fields
            // prints its notes and can still end in ": ok".
            print_header_notes(path, handle);
            // The context parameter is not const, hence the cast; print_damage turns the pointer
            // back into a const char* and only reads it. It points into list.inputs, which
            // outlives the call.
            result = torva_verify_with(context, handle, print_damage, const_cast<char*>(path));
        }
        // The handle can go before the outcome is printed, because result is a plain status code
        // and the path belongs to list.
        torva_close(handle);
        if (result == TORVA_OK) {
            print_line((printable_name(path) + ": ok").c_str());
        } else {
            print_error(path, result);
            status = exit_failure;
        }
    }
    // Freed only after the loop, when the handles it was used with have been closed.
    torva_context_free(context);
    return status;
}

// All jobs are planned before the first one runs, so arguments that cannot make jobs end the
// program before any coding has begun.
static int run_coding(const TorvaArgs& args) {
    std::vector<TorvaJob> jobs;
    const std::string wrong = plan_jobs(args, &jobs);
    if (!wrong.empty()) {
        std::fprintf(stderr, "torva: %s\n", wrong.c_str());
        return exit_failure;
    }
    // Has to come before run_jobs, so that the signal handling is in place when the first output
    // is created. rewrite_header keeps the same order for torva tag.
    prepare_signals();
    return run_jobs(args, jobs);
}

} // namespace torva

int main(int argument_count, char** arguments) {
    using namespace torva;
    TorvaArgs args;
    // The count less one and the pointer plus one leave out the program's own name, so the parser
    // sees just what the user typed after it.
    const std::string wrong = read_torva_args(argument_count - 1, arguments + 1, &args);
    if (!wrong.empty()) {
        std::fprintf(stderr, "torva: %s (see torva --help)\n", wrong.c_str());
        return exit_failure;
    }
    // Tested before help and the command, so with the version asked for nothing else is done.
    if (args.version) {
        std::printf("torva %s\n", torva_version());
        return exit_success;
    }
    // Help comes before the switch, so "torva encode --help" codes nothing. With no command given,
    // args.command is none and the general usage is printed.
    if (args.help) {
        print_help(args.command);
        return exit_success;
    }
    switch (args.command) {
    case TorvaCommand::encode:
    case TorvaCommand::decode:
        return run_coding(args);
    case TorvaCommand::info:
        return run_info(args);
    case TorvaCommand::test:
        return run_test(args);
    case TorvaCommand::tag:
        return run_tag(args);
    // No command to run: leaves the switch for the failure status below, with no message printed
    // here.
    case TorvaCommand::none:
        break;
    }
    return exit_failure;
}
