/*
 * Generates WAV data and encodes it through torva_encode_memory into the files that the library
 * tests read, and stands in for a host's stream behind torva_io. Encoded bytes are gathered by a
 * receiver into the result, and shared results stay in a static map for later tests. The stream
 * callbacks work on one HostBytes passed as their context, whose position carries over from call
 * to call, so it has to outlive the reading done through it.
 */
#include "tests/unit/library/torva_fixtures.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "common/byte_order.h"

namespace torva {

static int append_bytes(void* context, const void* bytes, size_t count) {
    auto* out = static_cast<Bytes*>(context);
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    out->insert(out->end(), begin, begin + count);
    return 0;
}

TorvaFile encode_fixture(const WavFixture& fixture, int level, int threads) {
    TorvaFile file;
    file.wav = build_wav(fixture);
    file.data_offset = wav_data_offset(fixture);
    torva_encode_options options;
    torva_encode_options_init(&options);
    options.level = level;
    options.threads = threads;
    const int status =
        torva_encode_memory(file.wav.data(), file.wav.size(), append_bytes, &file.torva, &options);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function has one to return.
    EXPECT_EQ(status, TORVA_OK) << torva_error_string(status);
    if (status != TORVA_OK)
        file.torva.clear();
    return file;
}

// References into a std::map stay valid as it grows, so tests may hold on to them. Any name but
// "long_last" gives the "extra_frame" file.
const TorvaFile& shared_file(const std::string& name, int level) {
    static std::map<std::pair<std::string, int>, TorvaFile> files;
    const auto key = std::make_pair(name, level);
    auto found = files.find(key);
    if (found != files.end())
        return found->second;
    WavFixture fixture;
    if (name == "long_last") {
        fixture = canonical_wav(music_pcm(3 * test_frame_bytes + 300000, 11));
        fixture.extra = WavChunk{"LIST", noise_pcm(30, 12, 100), {}, false};
        fixture.tail = noise_pcm(500, 13, 1000);
    } else {
        fixture = canonical_wav(music_pcm(2 * test_frame_bytes + 600000, 14));
    }
    return files.emplace(key, encode_fixture(fixture, level)).first->second;
}

static std::int64_t read_host_bytes(void* context, void* buffer, std::size_t count) {
    auto& host = *static_cast<HostBytes*>(context);
    if (host.fail_reads)
        return -1;
    // The inner min keeps the unsigned subtraction from wrapping if the position is past the end;
    // `left` is then 0.
    const std::uint64_t left =
        host.bytes.size() - std::min<std::uint64_t>(host.position, host.bytes.size());
    // Returns the least of the request, the rest and `piece`. A result of 0 tells the reader that
    // the stream has ended.
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>({count, left, host.piece}));
    if (got != 0)
        std::memcpy(buffer, host.bytes.data() + host.position, got);
    host.position += got;
    return static_cast<std::int64_t>(got);
}

static int seek_host_bytes(void* context, std::uint64_t offset) {
    auto& host = *static_cast<HostBytes*>(context);
    // An offset equal to the size is allowed; the next read then gives 0 bytes.
    if (offset > host.bytes.size())
        return -1;
    host.position = offset;
    return 0;
}

static std::int64_t tell_host_bytes(void* context) {
    return static_cast<std::int64_t>(static_cast<HostBytes*>(context)->position);
}

static std::int64_t size_host_bytes(void* context) {
    return static_cast<std::int64_t>(static_cast<HostBytes*>(context)->bytes.size());
}

torva_io host_io(bool seekable) {
    // Zeroed first, so that a forward-only stream has null for seek, tell and size.
    torva_io io{};
    io.struct_size = sizeof io;
    io.read = read_host_bytes;
    if (seekable) {
        io.seek = seek_host_bytes;
        io.tell = tell_host_bytes;
        io.size = size_host_bytes;
    }
    return io;
}

} // namespace torva
