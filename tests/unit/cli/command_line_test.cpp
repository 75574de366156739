// The command-line grammar shared by the programs: the argument count, the
// output name test before the options, and the option table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/program.h"
#include "format/cut_rule.h"

using namespace torva;

namespace {

const char* const usage[] = {"usage"};

// The values are positional and must keep the order Program expects. Only the fast option differs
// between the tests.
Program program_taking_fast(bool fast) {
    return Program{usage,          1,       "torva",  "name message",
                   fast,           ".wav",  ".torva", "cannot create",
                   "cannot write", nullptr, nullptr,  nullptr};
}

struct Parsed {
    Decision decision;
    Settings settings;
};

// Runs the parser on words as if they were typed after the program name, which takes index 0. The
// argument pointers borrow from words, so words must not change between filling the array and the
// call.
Parsed parse(std::vector<std::string> words, bool fast = true) {
    std::vector<const char*> arguments = {"program"};
    for (const std::string& word : words)
        arguments.push_back(word.c_str());
    Parsed parsed;
    parsed.decision =
        read_command_line(program_taking_fast(fast), static_cast<int>(arguments.size()),
                          arguments.data(), &parsed.settings);
    return parsed;
}

// The rows pin down the order of the checks. With fewer than two words only a help option avoids
// the usage error. Next the output name must contain "torva" in lower case, anywhere in it. Then
// the options are taken left to right and the first one that settles the matter wins, so "-x -h"
// is an error while "-h -x" shows the usage.
TEST(CommandLine, DecidesBeforeLookingAtFiles) {
    struct Case {
        std::vector<std::string> words;
        Decision decision;
    };
    // The last two rows lie one step outside the signed 32-bit range. The limits themselves are
    // accepted, and clamped, in the next test.
    const std::vector<Case> cases = {
        {{}, Decision::usage_error},
        {{"in.wav"}, Decision::usage_error},
        {{"-h"}, Decision::usage},
        {{"-help"}, Decision::usage},
        {{"in.wav", "out.torva"}, Decision::run},
        {{"in.wav", "out"}, Decision::name_error},
        {{"in.wav", "out", "-h"}, Decision::name_error}, // the name test comes first
        {{"in.wav", "x.torva.bak"}, Decision::run},
        {{"in.wav", "torva"}, Decision::run},
        {{"in.wav", "out.TORVA"}, Decision::name_error},
        {{"in.wav", "out.torva", "-help"}, Decision::usage},
        {{"in.wav", "out.torva", "-hx"}, Decision::usage},
        {{"in.wav", "out.torva", "-yes"}, Decision::parameter_error},
        {{"in.wav", "out.torva", "-mt"}, Decision::parameter_error},
        {{"in.wav", "out.torva", ""}, Decision::parameter_error},
        {{"in.wav", "out.torva", "-x", "-h"}, Decision::parameter_error},
        {{"in.wav", "out.torva", "-h", "-x"}, Decision::usage},
        {{"in.wav", "out.torva", "-mt="}, Decision::parameter_error},
        {{"in.wav", "out.torva", "-mt=abc"}, Decision::parameter_error},
        {{"in.wav", "out.torva", "-mt=2147483648"}, Decision::parameter_error},
        {{"in.wav", "out.torva", "-mt=-2147483649"}, Decision::parameter_error},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& word : c.words)
            joined += "[" + word + "]";
        // The brackets keep an empty word visible in a failure message, as "[]".
        SCOPED_TRACE(joined);
        EXPECT_EQ(parse(c.words).decision, c.decision);
    }
}

// Leading space, a sign and trailing text are accepted as strtol does, so "8x" reads as 8. The
// value is then held within 1 to 1024 rather than refused.
TEST(CommandLine, ReadsThreadCountsAsStrtolAndClamps) {
    struct Case {
        const char* option;
        int threads;
    };
    const std::vector<Case> cases = {
        {"-mt=1", 1},           {"-mt=0", 1},
        {"-mt=-5", 1},          {"-mt=1024", 1024},
        {"-mt=1025", 1024},     {"-mt=5000", 1024},
        {"-mt=8x", 8},          {"-mt= 3", 3},
        {"-mt=+4", 4},          {"-mt=2147483647", 1024},
        {"-mt=-2147483648", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const Parsed parsed = parse({"in.wav", "out.torva", c.option});
        // Stops here when the line was refused, since the thread count would then say nothing
        // about clamping.
        ASSERT_EQ(parsed.decision, Decision::run);
        EXPECT_EQ(parsed.settings.thread_count, c.threads);
    }
    // The last one wins.
    EXPECT_EQ(parse({"in.wav", "out.torva", "-mt=4", "-mt=2"}).settings.thread_count, 2);
    // Without the option the count is 1.
    EXPECT_EQ(parse({"in.wav", "out.torva"}).settings.thread_count, 1);
}

TEST(CommandLine, SetsOverwriteAndFastMode) {
    // The wildcards come through unexpanded, and "b*torva" passes the output name test because it
    // contains "torva".
    const Parsed plain = parse({"a*", "b*torva"});
    EXPECT_EQ(plain.settings.input_argument, "a*");
    EXPECT_EQ(plain.settings.output_argument, "b*torva");
    EXPECT_FALSE(plain.settings.overwrite);
    EXPECT_EQ(plain.settings.mode, mode_normal);

    // "-fastest" is taken as the fast option, although "-yes" is refused as a form of "-y" in the
    // first test. Giving "-y" twice does no harm.
    const Parsed both = parse({"in.wav", "out.torva", "-fastest", "-y", "-y"});
    EXPECT_EQ(both.decision, Decision::run);
    EXPECT_TRUE(both.settings.overwrite);
    EXPECT_EQ(both.settings.mode, mode_fast);

    // A program without the option takes "-fast" as a parameter error.
    EXPECT_EQ(parse({"in.wav", "out.torva", "-fast"}, false).decision, Decision::parameter_error);
}

} // namespace
