#include "container/stream_info.h"

constinit StreamInfo stream_info{};
constinit std::FILE* input_stream = nullptr;
constinit std::FILE* output_stream = nullptr;

bool close_streams() {
    if (input_stream != nullptr)
        std::fclose(input_stream);
    input_stream = nullptr;
    bool closed = true;
    if (output_stream != nullptr)
        closed = std::fclose(output_stream) == 0;
    output_stream = nullptr;
    return closed;
}

void print_line(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}
