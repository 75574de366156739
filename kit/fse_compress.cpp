// kit/fse_compress.cpp: FSE_compress and the Huffman-weight variant, from
// the compressor of fse_compress_template.h built for every processor of
// the target; FSE_compress takes the byte counts of the portable level.
#include "kit/fse.h"
#include "kit/fse_compress_template.h"

namespace torva {

// Single planes go through fse_compress_plane and pairs through fse_compress_two_planes; the entry
// points differ only in the level and head counts they pass. fse_compress_weights takes its own
// route, tallying the weights and then running the prepare and encode steps directly.
std::size_t FSE_compressBound(std::size_t n) { return n + n / 128 + 524; }

std::size_t FSE_compress(void* dst, std::size_t capacity, const void* src, std::size_t n) {
    return fse_compress_plane(portable_cpu_level, dst, capacity, src, n, nullptr, 0);
}

std::size_t fse_compress_with_head_counts(void* dst, std::size_t capacity, const void* src,
                                          std::size_t n, const std::uint32_t* head_count,
                                          std::size_t head) {
    return fse_compress_plane(portable_cpu_level, dst, capacity, src, n, head_count, head);
}

// On x86-64 fse_compress_at sends only levels below avx2 here; on other targets, every level.
std::size_t fse_compress_plain_build(CpuLevel level, void* dst, std::size_t capacity,
                                     const void* src, std::size_t n,
                                     const std::uint32_t* head_count, std::size_t head) {
    return fse_compress_plane(level, dst, capacity, src, n, head_count, head);
}

void fse_compress_two(const FsePlane* planes, std::size_t* result) {
    fse_compress_two_planes(portable_cpu_level, planes, result);
}

void fse_compress_two_plain_build(CpuLevel level, const FsePlane* planes, std::size_t* result) {
    fse_compress_two_planes(level, planes, result);
}

std::size_t fse_compress_weights(std::uint8_t* dst, std::size_t capacity,
                                 const std::uint8_t* weights, std::size_t count) {
    // The tally is 32 bits wide, so a longer input could wrap a count.
    if (count <= 1 || count > 0xffffffffu)
        return 0;
    std::uint32_t tally[fse_alphabet_size];
    count_bytes_plainly(weights, count, tally);
    const ByteCountExtent extent = byte_count_extent(tally, huffman_max_weight + 1);
    // Gives 0 when one weight fills the input or none repeats: 1, 2, 3 has a largest count of 1.
    // Unlike FSE_compress, equal input does not return 1.
    if (extent.largest_count == count || extent.largest_count == 1)
        return 0;
    EncodeTable table;
    const PreparedPlane p =
        prepare_counted(dst, capacity, weights, count, tally, extent.largest_value,
                        fse_weights_table_log, false, &table);
    // The table is used only when preparation reports ready; otherwise p.result is already the
    // answer.
    return p.ready ? encode_prepared(dst, capacity, weights, count, p, table, false) : p.result;
}

} // namespace torva
