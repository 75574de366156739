// cli/torva_args.h: the command line of the torva program.
//
//   torva COMMAND [OPTIONS] FILE...     options anywhere, "--" ends them
//
// Long options take their value as "--name=VALUE" or as the next argument,
// short ones as "-xVALUE" or as the next argument. The contract programs'
// spellings are taken too: -y, -mt=N, -fast, -best, -best=2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torva {

enum class TorvaCommand { none, encode, decode, test, info, tag };

// A change torva tag makes, in command-line order.
struct TagChange {
    bool remove = false;
    std::string name;  // as typed: TITLE, artist, INAM, ...
    std::string value; // for a set
};

struct TorvaArgs {
    TorvaCommand command = TorvaCommand::none;
    std::vector<std::string> inputs; // files, folders, "-" for standard input
    std::string output;              // -o: the output of the one input ("-": standard output)
    std::string output_dir;          // --output-dir
    bool force = false;              // -f, --force, -y: replace outputs that exist
    bool quiet = false;              // -q, --quiet
    int threads = 1;                 // -j, --threads, -mt=: 1 to 1,024
    int level = 0;                   // encode: TORVA_MODE_NORMAL, _FAST, _BEST, _BEST2
    bool samples_only = false;       // encode: --samples-only
    bool verify = false;             // --verify
    bool delete_input = false;       // --delete-input (implies --verify)
    bool help = false;               // -h, --help
    bool version = false;            // --version
    // torva tag
    bool list_tags = false;
    std::vector<TagChange> tag_changes;
};

// Reads arguments[0 .. count) (everything after the program name). Returns
// an empty string when they make a command line, else the line that says
// what is wrong with them.
std::string read_torva_args(int count, const char* const* arguments, TorvaArgs* args);

} // namespace torva
