/*
 * Holds the process-wide header fields and the two open streams that the header reader and writer
 * share. Creating the output also writes its header, and a failure there closes the input as well,
 * leaving both pointers null.
 */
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

bool create_output_stream(const std::string& path, const std::uint8_t* header, std::size_t size,
                          const char* cannot_create, const char* cannot_write) {
    output_stream = std::fopen(path.c_str(), "wb");
    if (output_stream == nullptr) {
        close_streams();
        print_line(cannot_create);
        return false;
    }
    // The flush makes a full disk show up here, before any further data is written.
    if (std::fwrite(header, 1, size, output_stream) != size || std::fflush(output_stream) != 0) {
        close_streams();
        print_line(cannot_write);
        return false;
    }
    return true;
}
