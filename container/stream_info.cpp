#include "container/stream_info.h"

constinit StreamInfo stream_info{};
constinit std::FILE* input_stream = nullptr;
constinit std::FILE* output_stream = nullptr;
