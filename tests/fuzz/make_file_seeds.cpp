// Writes the seed inputs of the fuzz targets that read whole files and
// blocks:
//   OUT/wav_encode_fuzz/*     WAV files the reader takes (and a few it refuses)
//   OUT/torva_decode_fuzz/*   .torva files made from them, both modes
//   OUT/wavexport_fuzz/*      the same .torva files
//   OUT/torva_handle_fuzz/*   calls on a handle, then one of those files, or
//                             one of several frames, whole or damaged
//   OUT/block_decode_fuzz/*   settings byte, u16 pair count, coded blocks
// Everything is generated (fixed seeds), small enough for quick runs.
//
//   make_file_seeds OUT
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "codec/block_codec.h"
#include "codec/encode_kernels.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/encode_driver.h"
#include "pipeline/run_context.h"
#include "tests/support/file_walk.h"
#include "tests/support/wav_fixture.h"

using namespace torva;

namespace fs = std::filesystem;

namespace {

// Makes the folder on demand, so callers need no setup; a folder that already exists is fine, and
// one that cannot be made throws. The returned bool is added to main's tally as 0 or 1, so a
// failed open or write is left out of the count.
bool write_seed(const fs::path& folder, const std::string& name, const Bytes& bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Sink callback for encode_wav: context must point to the Bytes that collects the output, and each
// call appends, so the order of writes is the order of the file.
bool keep_bytes(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), bytes, bytes + count);
    return true;
}

Bytes encode_wav(const Bytes& wav, std::uint8_t mode) {
    RunContext run;
    run.input = memory_source(wav.data(), wav.size());
    run.stream_info.mode = mode;
    Bytes torva;
    run.output = ByteSink{keep_bytes, &torva};
    // The order matters: the WAV header fills stream_info before the container header and the
    // audio are written from the same run. The chain stops at the first failure, and clearing
    // drops any partial output, so an empty result tells main there is no .torva seed to write.
    if (read_wav_header(run.input, &run.stream_info) != WavStatus::ok ||
        write_container_header(run) != FileResult::ok || encode_file(run) != FileResult::ok)
        torva.clear();
    end_run(run);
    return torva;
}

// Blocks of n pairs coded one after the other, behind the settings byte and
// the pair count that block_decode_fuzz reads.
Bytes coded_blocks(const Bytes& pcm, std::uint32_t n, std::uint32_t blocks, std::uint8_t mode) {
    // Bit 0 holds the mode and the bits above it the block count less one: mode 1 with 3 blocks
    // gives 1 | 2 << 1 = 5. The pair count follows low byte first, so 2100 (0x0834) becomes 0x34,
    // 0x08.
    Bytes seed = {static_cast<std::uint8_t>(mode | (blocks - 1) << 1), static_cast<std::uint8_t>(n),
                  static_cast<std::uint8_t>(n >> 8)};
    std::vector<std::uint8_t> out(blocks * block_bound(n, mode)), work(encode_work_bytes());
    Slot slot;
    slot.output = out.data();
    slot.output_capacity = static_cast<std::uint32_t>(out.size());
    slot.work = work.data();
    // A pair takes 4 bytes, so block 2 of 2100 pairs starts at byte 16,800, and pcm must hold 4 *
    // n * blocks bytes. The same slot serves every call, which leaves its position at the end of
    // the last block.
    for (std::uint32_t b = 0; b < blocks; ++b)
        encode_block(pcm.data() + std::size_t{4} * n * b, n, slot, mode, portable_encode_kernels());
    // The buffer was sized for the worst case; only the bytes up to the slot's position belong in
    // the seed.
    seed.insert(seed.end(), out.begin(), out.begin() + slot.position);
    return seed;
}

// A torva_handle_fuzz input: the count of control bytes (bit 6: the file
// against its start guard), the control bytes, then the file.
Bytes handle_seed(const Bytes& calls, const Bytes& torva, bool start_guard, bool host = false) {
    Bytes seed(1 + calls.size() + torva.size());
    seed[0] = static_cast<std::uint8_t>(calls.size() | (start_guard ? 64 : 0) | (host ? 128 : 0));
    std::copy(torva.begin(), torva.end(), std::copy(calls.begin(), calls.end(), seed.begin() + 1));
    return seed;
}

// Calls on the handle, one byte each (call | flags << 3, as
// torva_handle_fuzz.cpp lists them) with their argument bytes.
const Bytes read_all_calls = {
    7, 63,         // read to the end, 4,096 frames at a time
    2, 3,          // tell, get_info
    4, 4 | 1 << 3, // verify, one thread and two
    5, 5 | 1 << 3, // decode_wav, one thread and two
};
const Bytes seek_read_calls = {
    0 | 1 << 3, 0xfb, 1,    // seek 5 frames before frame 1
    1 | 1 << 3, 0x58, 0x02, // read 600
    2,                      // tell
    0,          0x00, 0x80, // seek to the middle
    1 | 2 << 3, 0x00, 0x40, // read 4 x 16,384
    6,          0xfd,       // seek back 3
    1 | 8 << 3, 10,   0,    // read 10, the buffer against its start guard
    3,                      // get_info
    5 | 1 << 3,             // decode_wav, two threads
    4,                      // verify
};
// Read through a host's forward-only stream (an odd count of control
// bytes): pieces of 1 + 4,096 x the byte frames, the stream's reads of
// 1 + 97 x the first byte.
const Bytes forward_calls = {3, 0, 60};
const Bytes edge_calls = {
    0 | 3 << 3, 0,   0, // seek to the end
    1,          5,   0, // read 5: none left
    0 | 3 << 3, 1,   0, // seek one past the end: refused
    1 | 3 << 3, 1,   0, // read into a null buffer: refused
    5 | 2 << 3,         // decode_wav into a buffer one byte short: refused
    5 | 4 << 3,         // decode_wav, 100 bytes to spare
    4 | 3 << 3,         // verify, two threads, no damage callback
    0 | 2 << 3, 1,   0, // seek one frame before the end
    1 | 5 << 3, 100, 0, // read 100, counted by tell
};
// Across the frame edges of a file of several frames.
const Bytes frame_edge_calls = {
    0 | 1 << 3, 0x9c, 1,    // seek 100 frames before frame 1
    1 | 2 << 3, 0x64, 0,    // read 400
    0 | 1 << 3, 0xfd, 2,    // seek 3 frames before frame 2
    1 | 1 << 3, 0xff, 0xff, // read 65,535
    0 | 1 << 3, 0x00, 1,    // seek to frame 1
    1 | 2 << 3, 0x00, 0xc0, // read 4 x 49,152 into frame 1
    0 | 2 << 3, 0x10, 0x00, // seek 16 frames before the end
    1 | 1 << 3, 0x00, 0x01, // read 256: up to the end
    4 | 1 << 3,             // verify, two threads
    2,                      // tell
};

// A WAV file of `bytes` of audio: silence with music around each frame
// edge, so that its .torva file stays small, and a short trailer.
Bytes framed_wav(std::uint32_t bytes) {
    constexpr std::uint32_t frame = 1048576;
    Bytes pcm(bytes, 0);
    for (std::uint32_t edge = 0; edge <= bytes; edge += frame) {
        const std::uint32_t from = edge < 8192 ? 0 : edge - 8192;
        const std::uint32_t to = std::min(edge + 8192, bytes);
        const Bytes music = music_pcm(to - from, edge + 1);
        std::copy(music.begin(), music.end(), pcm.begin() + from);
    }
    WavFixture fixture = canonical_wav(pcm);
    fixture.tail = noise_pcm(30, 8, 30000);
    return build_wav(fixture);
}

// torva_handle_fuzz seeds of files of several frames, kept few (every
// frame decoded costs a megabyte of samples, slow under the sanitizers): 2
// frames whole, with a damaged frame, cut short inside the last record and
// with a record length that cannot be right; the same whole in Fast mode;
// 3 frames whole.
int write_frame_seeds(const fs::path& folder) {
    int made = 0;
    const auto write = [&](const std::string& name, const Bytes& torva,
                           std::initializer_list<const Bytes*> calls) {
        int c = 0;
        for (const Bytes* each : calls) {
            made += write_seed(folder, name + "-" + std::to_string(c),
                               handle_seed(*each, torva, c % 2 == 1));
            ++c;
        }
    };
    const Bytes two_frames = framed_wav(1048576 + 600000);
    const Bytes whole = encode_wav(two_frames, mode_normal);
    std::vector<std::size_t> records;
    for (const Record& record : find_records(whole))
        records.push_back(record.offset);
    if (records.size() == 2) {
        // Frame 0's check value, and a byte of the music at the start of
        // frame 1's payload: two damaged frames.
        Bytes damaged = whole;
        damaged[records[0] + 4] ^= 0x01;
        damaged[records[1] + 40] ^= 0x40;
        const Bytes cut(whole.begin(),
                        whole.begin() + static_cast<std::ptrdiff_t>(records[1] + 40));
        Bytes bad_length = whole;
        bad_length[records[1] + 3] = 0x7f;
        write("frames-whole", whole, {&read_all_calls, &seek_read_calls, &frame_edge_calls});
        write("frames-damaged", damaged, {&read_all_calls, &frame_edge_calls});
        write("frames-cut", cut, {&frame_edge_calls});
        write("frames-length", bad_length, {&edge_calls});
    }
    write("frames-fast", encode_wav(two_frames, mode_fast), {&frame_edge_calls});
    write("frames-3", encode_wav(framed_wav(3 * 1048576 + 100000), mode_normal),
          {&frame_edge_calls});
    return made;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_file_seeds OUT\n", stderr);
        return 2;
    }
    const fs::path out = argv[1];
    int made = 0;
    int handle_seeds = 0;
    const char* kinds[] = {"silence", "sine", "noise", "music"};
    const std::uint32_t sizes[] = {0, 4, 1000, 4096, 20000, 40000};
    for (const char* kind : kinds) {
        for (std::uint32_t size : sizes) {
            for (int layout = 0; layout < 3; ++layout) {
                WavFixture fixture = canonical_wav(generated_pcm(kind, size, size + 1));
                if (layout == 1)
                    fixture.extra = WavChunk{"LIST", noise_pcm(26, 3, 100), {}, false};
                if (layout == 2)
                    fixture.tail = noise_pcm(300, 4, 30000);
                // The reader asks for a RIFF size of at least 1,024.
                const std::size_t bytes = build_wav(fixture).size();
                if (bytes < 1032)
                    fixture.tail.resize(fixture.tail.size() + 1032 - bytes, 0x11);
                const Bytes wav = build_wav(fixture);
                const std::string name =
                    std::string(kind) + "-" + std::to_string(size) + "-" + std::to_string(layout);
                made += write_seed(out / "wav_encode_fuzz", name + ".wav", wav);
                made += write_seed(out / "wav_scan_fuzz", name + ".wav", wav);
                for (std::uint8_t mode : {mode_normal, mode_fast}) {
                    const Bytes torva = encode_wav(wav, mode);
                    if (torva.empty())
                        continue;
                    const std::string file = name + (mode == mode_fast ? "-fast" : "") + ".torva";
                    made += write_seed(out / "torva_decode_fuzz", file, torva);
                    made += write_seed(out / "wavexport_fuzz", file, torva);
                    // Each file with one of the sets of calls, in turn.
                    const Bytes* calls[] = {&read_all_calls, &seek_read_calls, &edge_calls};
                    const Bytes seed =
                        handle_seed(*calls[handle_seeds % 3], torva, handle_seeds % 2 == 1);
                    made += write_seed(out / "torva_handle_fuzz", file, seed);
                    // Every other file also through a host's stream: seekable
                    // with the same calls, or read forward only.
                    if (handle_seeds % 2 == 0) {
                        const bool forward = handle_seeds % 4 == 0;
                        const Bytes& host_calls =
                            forward ? forward_calls : *calls[handle_seeds % 3];
                        made += write_seed(out / "torva_handle_fuzz", "host-" + file,
                                           handle_seed(host_calls, torva, false, true));
                    }
                    ++handle_seeds;
                }
            }
        }
    }
    // Files the reader refuses, so that its refusals are seeds too.
    WavFixture odd = canonical_wav(noise_pcm(2002, 5, 100));
    made += write_seed(out / "wav_encode_fuzz", "odd-data-size.wav", build_wav(odd));
    WavFixture bext = canonical_wav(noise_pcm(2000, 6, 100));
    bext.extra = WavChunk{"bext", noise_pcm(64, 7, 100), {}, false};
    made += write_seed(out / "wav_encode_fuzz", "bext.wav", build_wav(bext));
    made += write_seed(out / "wav_scan_fuzz", "bext.wav", build_wav(bext));

    made += write_frame_seeds(out / "torva_handle_fuzz");

    for (const char* kind : kinds) {
        const Bytes pcm = generated_pcm(kind, 4 * 3 * 2100, 9);
        for (std::uint32_t n : {0u, 1u, 2u, 3u, 9u, 100u, 2100u}) {
            for (std::uint32_t blocks : {1u, 3u}) {
                for (std::uint8_t mode : {mode_normal, mode_fast}) {
                    const std::string name = std::string(kind) + "-" + std::to_string(n) + "x" +
                                             std::to_string(blocks) + "-" + std::to_string(mode);
                    made += write_seed(out / "block_decode_fuzz", name,
                                       coded_blocks(pcm, n, blocks, mode));
                }
            }
        }
    }
    std::printf("%d seeds\n", made);
    return made > 0 ? 0 : 1;
}
