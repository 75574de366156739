// tests/unit/library/wavexport_loader.h: the library as a host sees it.
//
// Each build is loaded with dlopen and its three exports looked up by name,
// exactly as a program outside the system would; nothing of the library is
// linked into the test program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torva {

struct WavExport {
    void* (*wav)(const char* path, std::int32_t threads);
    std::uint32_t (*size)(const char* path);
    void (*release)();
};

// The builds under test: "baseline" and "avx".
std::vector<std::string> wavexport_builds();

// True when this processor can run the build.
bool can_run_build(const std::string& build);

// Loads the build once per process (it stays loaded). On failure returns
// null and sets *error to the loader's reason.
const WavExport* load_wavexport(const std::string& build, std::string* error);

// Runs call with standard output (file descriptor 1) sent to a temporary
// file, and returns what was printed.
std::string capture_stdout(const std::function<void()>& call);

// The lines of text, without their line ends.
std::vector<std::string> split_lines(const std::string& text);

// True for "Total Time: <seconds> seconds".
bool is_time_line(const std::string& line);

} // namespace torva
