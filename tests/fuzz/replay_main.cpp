// Replays fuzz inputs through a target without libFuzzer: every file of
// every folder named on the command line (or the file itself), in name
// order, goes to LLVMFuzzerTestOneInput once, in a heap block of its exact
// size. A target aborts on a wrong result, so the replay passes when it
// returns. A folder that does not exist is reported and passed over (a
// target may have no regression inputs yet); nothing to replay at all fails.
//
//   <target>_replay SEEDS_FOLDER REGRESSION_FOLDER
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

static bool replay_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // An exact-size block, so that the address sanitizer sees any read past it.
    const auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
    return true;
}

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    bool unreadable = false;
    for (int i = 1; i < argc; ++i) {
        const fs::path where = argv[i];
        std::error_code error;
        if (fs::is_regular_file(where, error)) {
            unreadable |= !replay_file(where);
            ++replayed;
            continue;
        }
        if (!fs::is_directory(where, error)) {
            std::printf("%s: no such folder, passed over\n", where.c_str());
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(where, error))
            if (entry.is_regular_file(error))
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            unreadable |= !replay_file(file);
        replayed += files.size();
        std::printf("%s: %zu inputs\n", where.c_str(), files.size());
    }
    if (replayed == 0 || unreadable) {
        std::fprintf(stderr, replayed == 0 ? "nothing replayed\n" : "unreadable inputs\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", replayed);
    return 0;
}
