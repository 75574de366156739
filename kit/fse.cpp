// Placeholder until the real coder lands: stores every plane raw or as one
// repeated byte, which is a valid (if useless) use of the format.
#include "kit/fse.h"

#include <cstdint>

#include "kit/fse_internal.h"

static constexpr std::size_t error_code = static_cast<std::size_t>(-1);

std::size_t FSE_compressBound(std::size_t n) { return n + n / 128 + 524; }

std::size_t FSE_compress(void*, std::size_t, const void* src, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(src);
    if (n <= 1)
        return 0;
    for (std::size_t i = 1; i < n; ++i)
        if (p[i] != p[0])
            return 0;
    return 1;
}

std::size_t FSE_decompress(void*, std::size_t, const void*, std::size_t) { return error_code; }

unsigned FSE_isError(std::size_t code) { return code > static_cast<std::size_t>(-120); }

std::size_t fse_compress_weights(std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t) {
    return 0;
}

std::size_t fse_decompress_unknown_count(std::uint8_t*, std::size_t, const std::uint8_t*,
                                         std::size_t, unsigned) {
    return error_code;
}
