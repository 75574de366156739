// kit/huf_decompress.cpp: HUF_decompress and huf_decompress_using, from the
// decompressor of huf_decompress_template.h built for every processor of
// the target.
#include "kit/huf.h"
#include "kit/huf_decompress_template.h"

namespace torva {

size_t huf_decompress_using(void* dst, size_t n, const void* src, size_t size, HufDecoder decoder) {
    return huf_decompress_plane(dst, n, src, size, decoder);
}

size_t HUF_decompress(void* dst, size_t n, const void* src, size_t size) {
    return huf_decompress_plane(dst, n, src, size, HufDecoder::by_cost);
}

} // namespace torva
