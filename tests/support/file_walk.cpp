/*
 * Locates frame records and WAV samples by following the length fields stored in the bytes, and
 * finds the corpus through environment variables. Records are walked afresh on each call, with no
 * state kept between calls. Input too short for the next field ends a walk early instead of
 * raising an error.
 */
#include "tests/support/file_walk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/byte_order.h"
#include "format/cut_rule.h"
#include "format/file_header.h"
#include "format/frame_record.h"

namespace torva {

std::vector<Record> find_records(const Bytes& torva) {
    std::vector<Record> records;
    if (torva.size() < container_header_bytes)
        return records;
    const std::uint32_t extra = read_le32(&torva[torva_extra_length_at]);
    // Widened before adding, so a huge extra length does not wrap in 32 bits where std::size_t is
    // 64.
    if (torva.size() < std::size_t{torva_extra_body_at} + extra + 4)
        return records;
    std::vector<std::uint32_t> sizes(max_frames);
    const std::uint32_t count =
        cut_frames(read_le32(&torva[torva_extra_body_at + extra]), sizes.data());
    std::size_t offset = container_header_bytes + extra;
    for (std::uint32_t i = 0; i < count && offset + record_length_bytes <= torva.size(); ++i) {
        const std::uint32_t length = read_le32(&torva[offset]);
        records.push_back({offset, length});
        // The length counts its own field too: a record at 100 with length 40 puts the next at
        // 140. A zero length repeats the same offset until count ends the loop.
        offset += length;
    }
    return records;
}

std::size_t record_offset(const Bytes& torva, std::uint32_t frame) {
    // at() throws std::out_of_range for a frame the walk did not reach.
    return find_records(torva).at(frame).offset;
}

Bytes read_data_chunk(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::uint32_t size = read_le32(file.data() + at + 4);
        if (std::memcmp(file.data() + at, "data", 4) == 0) {
            const std::size_t bytes = std::min<std::size_t>(size, file.size() - at - 8);
            const auto first = file.begin() + static_cast<std::ptrdiff_t>(at + 8);
            return Bytes(first, first + static_cast<std::ptrdiff_t>(bytes));
        }
        // Chunks are padded to even sizes: size 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + std::size_t{size} + (size & 1);
    }
    return {};
}

std::vector<std::filesystem::path> corpus_wav_files() {
    std::vector<std::filesystem::path> files;
    const char* folder = std::getenv("TORVA_CORPUS");
    if (folder == nullptr || *folder == '\0')
        return files;
    std::error_code error;
    // With the error code, a folder that cannot be opened yields no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".wav")
            files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

bool corpus_required() {
    const char* ci = std::getenv("CI");
    // Any non-empty value counts, even "0" or "false".
    return ci != nullptr && *ci != '\0';
}

} // namespace torva
