// cli/torva_main.cpp: the torva program, one command per use:
//
//   torva info FILE...          what libtorva tells of each file
//   torva test [-mt=N] FILE...  every frame checked, nothing written
//   torva encode ...            the encoder program's run, options first or last,
//                               and -best / -best=2 for the searching levels
//
// info and test go through libtorva's calls; encode hands the encoder's
// Program to the shared command-line procedure, so it behaves exactly as
// the encoder program does, files and folders alike. With -best it sets the
// Program's searching level, so that the encoder searches its choices
// (codec/best_search.h) and writes Normal-mode files.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/program.h"
#include "common/console.h"
#include "container/wav_header.h"
#include "library/torva.h"
#include "pipeline/encode_driver.h"

static const char* const usage_lines[] = {
    "TORVA 0.2.7 Tool",
    "",
    "Please use in the following styles;",
    "    torva info input_file.torva...",
    "    torva test input_file.torva... [-OPTIONS]",
    "    torva encode input_file.wav output_file.torva [-OPTIONS]",
    "    torva encode INPUT_FOLDER/* OUTPUT_FOLDER/* [-OPTIONS]",
    "",
    "[-OPTIONS]:",
    "    -h: \"Help\"",
    "    -y: \"Overwrite the file\" (encode)",
    "    -fast: \"Fast mode\" (encode)",
    "    -best, -best=2: \"Smaller Normal files, slower encoding\" (encode)",
    "    -mt=[thread count]: \"Multithread mode (1 - 1024)\" (test, encode)",
    "",
    "info and test take any number of files; test exits with 1 when a file is damaged",
    "or cannot be read.",
    "",
    "test checks the samples of every frame against the frame's check value. The WAV",
    "header fields, the LIST chunk and the bytes after the audio have no check value:",
    "damage there goes unseen, except header fields that no 16-bit stereo PCM WAV",
    "holds, which test names in a note without failing the file.",
};

static void print_usage() {
    for (const char* line : usage_lines)
        print_line(line);
}

// The files and options of info and test. "--" ends the options.
struct FileList {
    std::vector<const char*> paths;
    int thread_count = 1;
};

enum class ListDecision { run, usage, parameter_error };

static ListDecision read_file_list(int count, char** arguments, FileList* list) {
    bool options = true;
    for (int i = 0; i < count; ++i) {
        const std::string_view argument = arguments[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            if (argument.starts_with("-h"))
                return ListDecision::usage;
            if (!argument.starts_with("-mt=") ||
                !read_thread_count(arguments[i] + 4, &list->thread_count))
                return ListDecision::parameter_error;
        } else {
            list->paths.push_back(arguments[i]);
        }
    }
    return ListDecision::run;
}

static void print_field(const char* name, const std::string& value) {
    std::string line = "  ";
    line += name;
    line.append(line.size() < 20 ? 20 - line.size() : 1, ' ');
    line += value;
    print_line(line.c_str());
}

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
    const auto milliseconds = static_cast<std::uint64_t>(seconds * 1000 + 0.5);
    const std::uint64_t hours = milliseconds / 3600000;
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

static void print_info(const char* path, const torva_info& info) {
    print_line(printable_name(path).c_str());
    print_field("sample rate:", count_of(info.sample_rate, " Hz"));
    print_field("channels:", std::to_string(info.channels));
    print_field("bits per sample:", std::to_string(info.bits_per_sample));
    print_field("sample frames:", std::to_string(info.sample_frames));
    if (info.sample_rate != 0) {
        const double seconds =
            static_cast<double>(info.sample_frames) / static_cast<double>(info.sample_rate);
        print_field("duration:", format("%.3f s", seconds) + " (" + clock_time(seconds) + ")");
    }
    print_field("mode:", info.mode == TORVA_MODE_FAST ? "Fast" : "Normal");
    print_field("frames:", std::to_string(info.frame_count));
    if (info.readable_frames < info.frame_count)
        print_field("readable frames:",
                    std::to_string(info.readable_frames) + " (the records end early)");
    print_field("WAV header:", count_of(info.wav_header_bytes, " bytes"));
    print_field("trailer:", count_of(info.trailer_bytes, " bytes"));
    print_field("WAV size:", count_of(info.wav_bytes, " bytes"));
    print_field("TORVA size:", count_of(info.file_bytes, " bytes"));
    if (info.wav_bytes != 0)
        print_field("ratio:", format("%.2f%%", 100.0 * static_cast<double>(info.file_bytes) /
                                                   static_cast<double>(info.wav_bytes)));
}

static int run_info(const FileList& list) {
    int status = exit_success;
    for (std::size_t i = 0; i < list.paths.size(); ++i) {
        const char* path = list.paths[i];
        if (i > 0)
            print_line("");
        torva_handle* handle = nullptr;
        int result = torva_open_file(path, &handle);
        torva_info info;
        if (result == TORVA_OK)
            result = torva_get_info(handle, &info);
        if (result == TORVA_OK)
            print_info(path, info);
        else
            print_error(path, result);
        if (result != TORVA_OK)
            status = exit_failure;
        torva_close(handle);
    }
    return status;
}

static void print_damage(void* context, const torva_damage* damage) {
    char line[160];
    torva_damage_line(damage, line, sizeof line);
    print_line((printable_name(static_cast<const char*>(context)) + ": " + line).c_str());
}

// Header fields that disagree with 16-bit stereo PCM, which the check
// values do not cover: noted, not failed.
static void print_header_notes(const char* path, const torva_handle* handle) {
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
    if (torva_get_wav_header(handle, header, sizeof header, &size) != TORVA_OK)
        return;
    const unsigned found = find_wav_header_notes(header, static_cast<std::uint32_t>(size));
    for (const auto& note : notes)
        if ((found & note.note) != 0)
            print_line((printable_name(path) + ": note: " + note.text +
                        " (no check value covers the header)")
                           .c_str());
}

static int run_test(const FileList& list) {
    // One context for the whole run: its workers and frame buffers serve
    // every file.
    torva_context* context = nullptr;
    if (torva_context_create(list.thread_count, &context) != TORVA_OK) {
        print_line(torva_error_string(TORVA_ERROR_MEMORY));
        return exit_failure;
    }
    int status = exit_success;
    for (const char* path : list.paths) {
        torva_handle* handle = nullptr;
        int result = torva_open_file(path, &handle);
        if (result == TORVA_OK) {
            print_header_notes(path, handle);
            result = torva_verify_with(context, handle, print_damage, const_cast<char*>(path));
        }
        torva_close(handle);
        if (result == TORVA_OK) {
            print_line((printable_name(path) + ": ok").c_str());
        } else {
            print_error(path, result);
            status = exit_failure;
        }
    }
    torva_context_free(context);
    return status;
}

// The searching level an option asks for: 1 for "-best" and "-best=1", 2
// for "-best=2"; 0 for any other option.
static int best_level_of(std::string_view option) {
    if (option == "-best" || option == "-best=1")
        return 1;
    return option == "-best=2" ? 2 : 0;
}

// The encoder program's run. The command line takes its options anywhere,
// so they move behind the two paths, where the shared procedure reads them.
// A searching level is taken out of them and set for the run; the last one
// counts. It writes Normal-mode files, so beside -fast it stays
// among the options, as does any other "-best" text, and the shared
// procedure refuses it as it refuses every option it does not know, in its
// own order ("-h" first, the output name before the options).
static int run_encode(int count, char** arguments, std::int64_t start_ms) {
    std::vector<const char*> reordered = {"torva encode"};
    std::vector<const char*> options;
    std::vector<const char*> levels;
    int level = 0;
    bool fast = false;
    for (int i = 0; i < count; ++i) {
        const std::string_view argument = arguments[i];
        if (best_level_of(argument) > 0) {
            level = best_level_of(argument);
            levels.push_back(arguments[i]);
            continue;
        }
        fast |= argument.starts_with("-fast");
        if (argument.size() > 1 && argument[0] == '-')
            options.push_back(arguments[i]);
        else
            reordered.push_back(arguments[i]);
    }
    if (fast) {
        options.insert(options.end(), levels.begin(), levels.end());
        level = 0;
    }
    reordered.insert(reordered.end(), options.begin(), options.end());
    Program encoder = encoding_program(usage_lines, sizeof usage_lines / sizeof usage_lines[0]);
    encoder.encode_level = level;
    return run_program(encoder, static_cast<int>(reordered.size()), reordered.data(), start_ms);
}

int main(int argument_count, char** arguments) {
    const std::int64_t start_ms = read_clock_ms();
    if (argument_count < 2) {
        print_usage();
        return exit_failure;
    }
    const std::string_view command = arguments[1];
    if (command == "encode")
        return run_encode(argument_count - 2, arguments + 2, start_ms);
    if (command.starts_with("-h")) {
        print_usage();
        return exit_success;
    }
    if (command != "info" && command != "test") {
        print_line("Parameter error!");
        return exit_failure;
    }
    FileList list;
    switch (read_file_list(argument_count - 2, arguments + 2, &list)) {
    case ListDecision::run:
        break;
    case ListDecision::usage:
        print_usage();
        return exit_success;
    case ListDecision::parameter_error:
        print_line("Parameter error!");
        return exit_failure;
    }
    if (list.paths.empty()) {
        print_usage();
        return exit_failure;
    }
    return command == "info" ? run_info(list) : run_test(list);
}
