// Fuzz target: the wavexport library's exports on any file.
//
// Input: a whole .torva file, handed to EXPORT_SIZE and EXPORT_WAV through
// a path (an in-memory file), as a careful host would: the image is asked
// for only when EXPORT_SIZE gives a size below the host's limit (64 MiB
// here). A refused file gives NULL; an image, when made, must have the size
// EXPORT_SIZE gave, every byte of it readable (the address sanitizer
// watches), and must stay the same with two threads.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/wavexport.h"
#include "tests/fuzz/fuzz_support.h"

using namespace torva;

constexpr std::uint32_t host_limit = 64u << 20;

// The library prints its lines on standard output: once, away from it.
static bool silence_stdout() {
    std::fflush(stdout);
    return std::freopen("/dev/null", "w", stdout) != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = silence_stdout();
    (void)silenced;
    const int descriptor = memfd_create("torva-fuzz", 0);
    if (descriptor < 0)
        std::abort();
    if (size > 0 && write(descriptor, data, size) != static_cast<ssize_t>(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);

    const std::uint32_t image_size = EXPORT_SIZE(path.c_str());
    std::vector<std::uint8_t> first;
    for (const int threads : {1, 2}) {
        if (image_size == 0 || image_size > host_limit)
            break;
        if (threads == 2 && size > 65536)
            break;
        const auto* image = static_cast<const std::uint8_t*>(EXPORT_WAV(path.c_str(), threads));
        if (image == nullptr) {
            if (!first.empty())
                std::abort();
            break;
        }
        std::vector<std::uint8_t> copy(image, image + image_size);
        EXPORT_DELETE();
        if (threads == 1)
            first = copy;
        else if (copy != first)
            std::abort();
    }
    close(descriptor);
    return 0;
}
