// Notes on WAV headers: fields that disagree with 16-bit stereo PCM.
#include <cstring>

#include "common/byte_order.h"
#include "container/wav_header.h"
#include "format/cut_rule.h"

namespace torva {

namespace {

constexpr std::uint32_t format_tag_at = 20;
constexpr std::uint32_t sample_rate_at = 24;
constexpr std::uint32_t byte_rate_at = 28;
constexpr std::uint32_t block_align_at = 32;
constexpr std::uint16_t pcm_format_tag = 1;
constexpr std::uint32_t list_type_bytes = 4; // "INFO", "adtl", ...
constexpr std::uint32_t sub_chunk_prefix_bytes = 8;

} // namespace

// Whether the sub-chunks of a LIST body (its 4-byte list type first) each
// end within it. The pad byte of an odd-sized last sub-chunk may be missing.
static bool list_body_fits(const std::uint8_t* body, std::uint32_t length) {
    if (length < list_type_bytes)
        return false;
    std::uint64_t at = list_type_bytes;
    while (at < length) {
        if (at + sub_chunk_prefix_bytes > length)
            return false;
        const std::uint32_t size = read_le32(body + at + 4);
        at += sub_chunk_prefix_bytes + std::uint64_t{size};
        if (at > length)
            return false;
        at += size % 2;
    }
    return true;
}

unsigned find_wav_header_notes(const std::uint8_t* header, std::uint32_t header_bytes) {
    if (header_bytes < wav_first_chunk_at + 8)
        return 0;
    unsigned notes = 0;
    if (read_le16(header + format_tag_at) != pcm_format_tag)
        notes |= note_format_tag;
    if (std::uint64_t{read_le32(header + byte_rate_at)} !=
        std::uint64_t{read_le32(header + sample_rate_at)} * pair_bytes)
        notes |= note_byte_rate;
    if (read_le16(header + block_align_at) != pair_bytes)
        notes |= note_block_align;
    if (std::memcmp(header + wav_first_chunk_at, "LIST", 4) == 0) {
        const std::uint32_t length = read_le32(header + wav_first_chunk_at + 4);
        const std::uint32_t body_at = wav_first_chunk_at + 8;
        if (body_at + std::uint64_t{length} > header_bytes ||
            !list_body_fits(header + body_at, length))
            notes |= note_list_body;
    }
    return notes;
}

} // namespace torva
