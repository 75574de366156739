/*
 * Opens a build of the library at run time, hands out its exports as function pointers, and turns
 * what they print into lines a test can compare. A build name selects the path, and the pointers
 * found there are cached for the rest of the process. Printed text passes through capture_stdout,
 * split_lines and, for the line whose number varies, is_time_line.
 */
#include "tests/unit/library/wavexport_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <map>

namespace torva {

std::vector<std::string> wavexport_builds() { return {"baseline", "avx"}; }

bool can_run_build(const std::string& build) {
    __builtin_cpu_init();
    return build != "avx" || __builtin_cpu_supports("avx");
}

static std::string library_path(const std::string& build) {
    return build == "avx" ? WAVEXPORT_AVX_PATH : WAVEXPORT_BASELINE_PATH;
}

template <typename Function>
static bool find_export(void* library, const char* name, Function* function, std::string* error) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        *error = std::string(name) + " is not exported";
        return false;
    }
    *function = reinterpret_cast<Function>(symbol);
    return true;
}

const WavExport* load_wavexport(const std::string& build, std::string* error) {
    static std::map<std::string, WavExport> loaded;
    // Only a complete load is cached, so a failed one is tried again on the next call.
    if (auto found = loaded.find(build); found != loaded.end())
        return &found->second;
    const std::string path = library_path(build);
    // RTLD_NOW makes an unresolved symbol fail here, not in a later call; RTLD_LOCAL keeps the
    // builds' equal names apart.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        *error = "cannot load " + path + ": " + dlerror();
        return nullptr;
    }
    WavExport functions{};
    if (!find_export(library, "EXPORT_WAV", &functions.wav, error) ||
        !find_export(library, "EXPORT_SIZE", &functions.size, error) ||
        !find_export(library, "EXPORT_DELETE", &functions.release, error))
        return nullptr;
    // Map nodes never move, so pointers returned earlier survive the next insertion.
    return &loaded.emplace(build, functions).first->second;
}

std::string capture_stdout(const std::function<void()>& call) {
    // Text already buffered must leave first, or it would land in the sink.
    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    call();
    // Flushed before descriptor 1 is restored, or the captured text would go to the real output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string text;
    // The duplicated descriptor shares its offset with sink, which now stands at the end.
    std::rewind(sink);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, sink)) > 0)
        text.append(buffer, got);
    std::fclose(sink);
    return text;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // "a\nb" gives two lines, "a\n" only one.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool is_time_line(const std::string& line) {
    const std::string head = "Total Time: ";
    const std::string tail = " seconds";
    // The fixed parts take 20 characters; requiring more keeps number[0] valid.
    if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    // %g of a count of seconds: digits, a point, an exponent.
    const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
    // Accepts "1.5e-05", refuses "-1" and "nan".
    return number.find_first_not_of("0123456789.e+-") == std::string::npos && number[0] >= '0' &&
           number[0] <= '9';
}

} // namespace torva
