// kit/huf_decompress.cpp: HUF_decompress and huf_decompress_using, from the
// decompressor of huf_decode.h built for every x86-64 processor.
#include "kit/huf_decode.h"

size_t huf_decompress_using(void* dst, size_t n, const void* src, size_t size, HufDecoder decoder) {
    return huf_decompress_plane(dst, n, src, size, decoder);
}

size_t HUF_decompress(void* dst, size_t n, const void* src, size_t size) {
    return huf_decompress_plane(dst, n, src, size, HufDecoder::by_cost);
}
