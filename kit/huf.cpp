// Placeholder until the real coder lands: stores every plane raw or as one
// repeated byte, which is a valid (if useless) use of the format.
#include "kit/huf.h"

#include <cstdint>
#include <cstring>

static constexpr std::size_t error_code = static_cast<std::size_t>(-1);

std::size_t HUF_compressBound(std::size_t n) { return n + n / 256 + 137; }

std::size_t HUF_compress(void* dst, std::size_t, const void* src, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(src);
    if (n == 0)
        return 0;
    for (std::size_t i = 1; i < n; ++i)
        if (p[i] != p[0])
            return 0;
    static_cast<std::uint8_t*>(dst)[0] = p[0];
    return 1;
}

std::size_t HUF_decompress(void* dst, std::size_t n, const void* src, std::size_t size) {
    if (size == 1) {
        std::memset(dst, static_cast<const std::uint8_t*>(src)[0], n);
        return n;
    }
    if (size == n) {
        std::memcpy(dst, src, n);
        return n;
    }
    return error_code;
}

unsigned HUF_isError(std::size_t code) { return code > static_cast<std::size_t>(-120); }
