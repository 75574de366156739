// The torva program's command line: commands, options and their values.
#include "cli/torva_args.h"

#include <string_view>

#include "cli/program.h"
#include "library/torva.h"

namespace torva {

namespace {

struct Command {
    const char* name;
    TorvaCommand command;
};

// Matching against these names is exact and case-sensitive, so "Encode" ends as an unknown
// command.
constexpr Command commands[] = {
    {"encode", TorvaCommand::encode}, {"decode", TorvaCommand::decode},
    {"test", TorvaCommand::test},     {"info", TorvaCommand::info},
    {"tag", TorvaCommand::tag},
};

// The arguments, read one after another; an option's value may be the
// next one.
struct Reader {
    // The list holds no program name: reading starts at index 0, and the first word that is not an
    // option is taken as the command.
    int count;
    const char* const* arguments;
    // Index of the next unread argument. It has already moved past an option when read_option sees
    // that option, so a separate value is found right here.
    int at = 0;
};

} // namespace

static bool ends_with(std::string_view text, std::string_view end) {
    // The strict comparison asks for at least one character before the ending: "a.wav" ends with
    // ".wav", but a file named just ".wav" does not.
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

// For an option `name` that takes a value: the value glued to it
// ("--name=V", "-nV") or the next argument. Returns false when there is
// none.
static bool take_value(Reader& reader, std::string_view argument, std::string_view name,
                       std::string* value) {
    // The argument must begin with name; callers establish that with is_option first.
    std::string_view rest = argument.substr(name.size());
    if (!rest.empty()) {
        // Only long names drop the "=": "--threads=4" yields "4", while "-j=4" yields "=4", which
        // has no leading digits and is refused as a thread count. "--output=" succeeds with an
        // empty value, so callers that need text test for it themselves.
        if (name.starts_with("--") && rest.front() == '=')
            rest.remove_prefix(1);
        *value = std::string(rest);
        return true;
    }
    // The next argument is consumed whatever it looks like: in "-o -f", "-f" becomes the output
    // name and force stays unset.
    if (reader.at >= reader.count)
        return false;
    *value = reader.arguments[reader.at++];
    return true;
}

// Whether argument is the option `name`, alone or with a glued value.
static bool is_option(std::string_view argument, std::string_view name) {
    if (!argument.starts_with(name))
        return false;
    // The character after the name decides for long options, so "--output-dir" is not taken for
    // "--output": a "-" follows where "=" is needed.
    if (argument.size() == name.size())
        return true;
    // "--name=VALUE", or "-nVALUE" for a one-letter option.
    return name.starts_with("--") ? argument[name.size()] == '=' : name.size() == 2;
}

static std::string take_threads(const std::string& text, int* threads) {
    if (!read_thread_count(text.c_str(), threads))
        return "not a thread count: " + text;
    return {};
}

// Reads one option; returns the line of what is wrong, or an empty string.
static std::string read_option(Reader& reader, std::string_view argument, TorvaArgs* args) {
    std::string value;
    auto missing = [&](std::string_view name) {
        return "the option " + std::string(name) + " needs a value";
    };
    if (argument == "-h" || argument == "--help") {
        args->help = true;
    } else if (argument == "--version") {
        args->version = true;
    } else if (argument == "-f" || argument == "--force" || argument == "-y") {
        args->force = true;
    } else if (argument == "-q" || argument == "--quiet") {
        args->quiet = true;
    } else if (argument == "--fast" || argument == "-fast") {
        // The level options share this one field, so the last one given wins: "--fast --best"
        // leaves the best level.
        args->level = TORVA_MODE_FAST;
    } else if (argument == "--best" || argument == "-best" || argument == "--best=1" ||
               argument == "-best=1") {
        args->level = TORVA_MODE_BEST;
    } else if (argument == "--best=2" || argument == "-best=2") {
        args->level = TORVA_MODE_BEST2;
    } else if (argument == "--samples-only") {
        args->samples_only = true;
    } else if (argument == "--verify") {
        args->verify = true;
    } else if (argument == "--delete-input") {
        args->delete_input = true;
        // Deleting inputs brings verification with it, and no option clears it again, so the order
        // of the two options does not matter.
        args->verify = true;
    } else if (argument == "--list" || argument == "-l") {
        args->list_tags = true;
    } else if (argument.starts_with("-mt=")) {
        return take_threads(std::string(argument.substr(4)), &args->threads);
    } else if (is_option(argument, "--threads") || is_option(argument, "-j")) {
        const std::string_view name = argument.starts_with("--") ? "--threads" : "-j";
        if (!take_value(reader, argument, name, &value))
            return missing(name);
        return take_threads(value, &args->threads);
    } else if (is_option(argument, "--output-dir")) {
        // An empty name is refused because the later checks read an empty output_dir, like an
        // empty output, as "option not given".
        if (!take_value(reader, argument, "--output-dir", &value) || value.empty())
            return missing("--output-dir");
        args->output_dir = value;
    } else if (is_option(argument, "--output") || is_option(argument, "-o")) {
        const std::string_view name = argument.starts_with("--") ? "--output" : "-o";
        if (!take_value(reader, argument, name, &value) || value.empty())
            return missing(name);
        args->output = value;
    } else if (is_option(argument, "--set")) {
        if (!take_value(reader, argument, "--set", &value))
            return missing("--set");
        // The first "=" splits the text: "title=a=b" sets title to "a=b", and "title=" gives an
        // empty value. "=x" is refused for having no name.
        const std::size_t equals = value.find('=');
        if (equals == std::string::npos || equals == 0)
            return "--set takes NAME=VALUE: " + value;
        args->tag_changes.push_back(
            TagChange{false, value.substr(0, equals), value.substr(equals + 1)});
    } else if (is_option(argument, "--remove")) {
        if (!take_value(reader, argument, "--remove", &value) || value.empty())
            return missing("--remove");
        // Removals and settings go into the same list, which keeps their command-line order.
        args->tag_changes.push_back(TagChange{true, value, {}});
    } else {
        return "unknown option: " + std::string(argument);
    }
    return {};
}

// What the command does not take.
static std::string check_fit(const TorvaArgs& args) {
    // The thread and quiet options are not tested below, so every command accepts them.
    const bool codes = args.command == TorvaCommand::encode || args.command == TorvaCommand::decode;
    if (!codes && (!args.output.empty() || !args.output_dir.empty() || args.force || args.verify ||
                   args.delete_input))
        return "-o, --output-dir, -f, --verify and --delete-input are options of encode and "
               "decode";
    if (args.command != TorvaCommand::encode && (args.level != 0 || args.samples_only))
        return "--fast, --best and --samples-only are options of encode";
    if (args.command != TorvaCommand::tag && (args.list_tags || !args.tag_changes.empty()))
        return "--list, --set and --remove are options of tag";
    if (!args.output.empty() && !args.output_dir.empty())
        return "-o and --output-dir cannot be given together";
    return {};
}

std::string read_torva_args(int count, const char* const* arguments, TorvaArgs* args) {
    *args = TorvaArgs{};
    Reader reader{count, arguments};
    // Cleared by the first "--", after which words starting with "-" are taken as the command or
    // as inputs. A lone "-" is never an option, because an option needs at least two characters.
    bool options = true;
    while (reader.at < reader.count) {
        const std::string_view argument = reader.arguments[reader.at++];
        if (options && argument == "--") {
            options = false;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            std::string wrong = read_option(reader, argument, args);
            // The first bad option ends the reading, even if "-h" came before it; *args then holds
            // only what was read so far.
            if (!wrong.empty())
                return wrong;
        } else if (args->command == TorvaCommand::none) {
            // The command need not come first: in "-q encode a.wav" the option is read before it.
            for (const Command& c : commands)
                if (argument == c.name)
                    args->command = c.command;
            if (args->command == TorvaCommand::none)
                return "unknown command: " + std::string(argument);
        } else {
            args->inputs.emplace_back(argument);
        }
    }
    // Help and version return ahead of the checks below, so "-h" alone is accepted without a
    // command or a file.
    if (args->help || args->version)
        return {};
    if (args->command == TorvaCommand::none)
        return "no command given";
    // This waits until all arguments are read, since options may stand before the command they
    // have to fit.
    std::string wrong = check_fit(*args);
    if (!wrong.empty())
        return wrong;
    // The contract programs' form: "torva encode in.wav out.torva".
    const char* out_extension = args->command == TorvaCommand::encode ? ".torva" : ".wav";
    // With encode, "in.wav out.torva" becomes one input and an output, whereas "a.torva b.torva"
    // stays two inputs because the first name also has the output extension. Giving -o or
    // --output-dir turns this form off.
    if ((args->command == TorvaCommand::encode || args->command == TorvaCommand::decode) &&
        args->inputs.size() == 2 && args->output.empty() && args->output_dir.empty() &&
        ends_with(args->inputs[1], out_extension) && !ends_with(args->inputs[0], out_extension)) {
        // This has to happen before the input count is tested below: it leaves exactly one input,
        // as a named output requires.
        args->output = args->inputs[1];
        args->inputs.pop_back();
    }
    if (args->inputs.empty())
        return "no file given";
    if (!args->output.empty() && args->inputs.size() != 1)
        return "-o names the output of one input; for several, use --output-dir";
    // Listing tags without changing them may name several files.
    if (args->command == TorvaCommand::tag && args->inputs.size() != 1 &&
        !args->tag_changes.empty())
        return "tag changes one file at a time";
    return {};
}

} // namespace torva
