#include "bench/bench_corpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

static std::string& folder() {
    static std::string path;
    return path;
}

bool take_corpus_folder(int* argc, char** argv) {
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0)
            continue;
        folder() = argv[i];
        for (int j = i; j + 1 < *argc; ++j)
            argv[j] = argv[j + 1];
        --*argc;
        return true;
    }
    const char* env = std::getenv("TORVA_CORPUS");
    if (env != nullptr && env[0] != '\0') {
        folder() = env;
        return true;
    }
    std::fprintf(stderr, "No corpus: give its folder as the first argument or set TORVA_CORPUS "
                         "(make one with ../shared/corpus/make-corpus.sh).\n");
    return false;
}

const std::string& corpus_folder() { return folder(); }

std::vector<std::string> corpus_wav_files() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), error))
        if (entry.path().extension() == ".wav")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}
