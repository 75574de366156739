// Writes the seed inputs of the fuzz targets that read whole files and
// blocks:
//   OUT/wav_encode_fuzz/*     WAV files the reader takes (and a few it refuses)
//   OUT/torva_decode_fuzz/*   .torva files made from them, both modes
//   OUT/wavexport_fuzz/*      the same .torva files
//   OUT/block_decode_fuzz/*   settings byte, u16 pair count, coded blocks
// Everything is generated (fixed seeds), small enough for quick runs.
//
//   make_file_seeds OUT
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/block_codec.h"
#include "codec/encode_kernels.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/encode_driver.h"
#include "pipeline/run_context.h"
#include "tests/support/wav_fixture.h"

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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_file_seeds OUT\n", stderr);
        return 2;
    }
    const fs::path out = argv[1];
    int made = 0;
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
                // The RIFF size leaves out the 8 bytes of its own tag and size field, hence 1024 +
                // 8 = 1032. A 44-byte file, for example, has its tail lengthened by 988 bytes; a
                // tail set by layout 2 keeps its bytes and grows after them.
                if (bytes < 1032)
                    fixture.tail.resize(fixture.tail.size() + 1032 - bytes, 0x11);
                const Bytes wav = build_wav(fixture);
                const std::string name =
                    std::string(kind) + "-" + std::to_string(size) + "-" + std::to_string(layout);
                made += write_seed(out / "wav_encode_fuzz", name + ".wav", wav);
                for (std::uint8_t mode : {mode_normal, mode_fast}) {
                    const Bytes torva = encode_wav(wav, mode);
                    // A WAV that does not encode still stays a seed for the WAV reader; only its
                    // .torva seeds are skipped.
                    if (torva.empty())
                        continue;
                    const std::string file = name + (mode == mode_fast ? "-fast" : "") + ".torva";
                    made += write_seed(out / "torva_decode_fuzz", file, torva);
                    made += write_seed(out / "wavexport_fuzz", file, torva);
                }
            }
        }
    }
    // Files the reader refuses, so that its refusals are seeds too.
    WavFixture odd = canonical_wav(noise_pcm(2002, 5, 100));
    // 2002 leaves 2 over when divided by the 4 bytes of a pair.
    made += write_seed(out / "wav_encode_fuzz", "odd-data-size.wav", build_wav(odd));
    WavFixture bext = canonical_wav(noise_pcm(2000, 6, 100));
    bext.extra = WavChunk{"bext", noise_pcm(64, 7, 100), {}, false};
    made += write_seed(out / "wav_encode_fuzz", "bext.wav", build_wav(bext));

    for (const char* kind : kinds) {
        // Enough for the largest case below: 3 blocks of 2100 pairs at 4 bytes each, 25,200 bytes.
        // Smaller cases use the front of it; a larger pair or block count in these loops needs
        // this raised too.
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
    // Status 1 means that no seed at all was written; a partial shortfall shows only in the
    // printed count.
    return made > 0 ? 0 : 1;
}
