// kit/huf_common.cpp: what the Huff0 compressor and decompressor share.
#include "kit/huf.h"

unsigned HUF_isError(std::size_t code) { return code > static_cast<std::size_t>(-120); }
