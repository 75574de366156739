// Real audio in the searching levels: every corpus file (TORVA_CORPUS), coded
// at both levels by the encoder's driver and by libtorva's encode call, gives
// one .torva file that the decoder program's driver, libtorva and both
// wavexport builds turn back into the WAV file byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "container/torva_header.h"
#include "container/wav_header.h"
#include "library/torva.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"
#include "pipeline/run_context.h"
#include "tests/support/corpus_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_fixture.h"
#include "tests/unit/library/wavexport_loader.h"

using namespace torva;

namespace fs = std::filesystem;

namespace {

// The lambda captures nothing and reaches the vector only through the context pointer, so *out
// must outlive the sink's use. It reports success for every chunk, so a coder never sees a failed
// write here.
ByteSink sink_into(Bytes* out) {
    return ByteSink{[](void* context, const std::uint8_t* bytes, std::size_t count) {
                        auto* to = static_cast<Bytes*>(context);
                        to->insert(to->end(), bytes, bytes + count);
                        return true;
                    },
                    out};
}

// The encoder program's steps with a searching level, on two threads.
Bytes encode_with_driver(const Bytes& wav, int level) {
    RunContext run;
    run.thread_count = 2;
    run.encode_level = level;
    run.input = memory_source(wav.data(), wav.size());
    Bytes torva;
    run.output = sink_into(&torva);
    // The && chain fixes the order and stops at the first failure: reading the WAV header fills
    // run.stream_info, then the container header goes out ahead of the coded audio in the same
    // sink.
    const bool coded = read_wav_header(run.input, &run.stream_info) == WavStatus::ok &&
                       write_container_header(run) == FileResult::ok &&
                       encode_file(run) == FileResult::ok;
    end_run(run);
    // Bytes written before a failure are dropped, so an empty result means failure and the test
    // can check for it with empty().
    return coded ? torva : Bytes{};
}

Bytes encode_with_libtorva(const Bytes& wav, int level) {
    torva_encode_options options;
    torva_encode_options_init(&options);
    options.level = level;
    // One thread more than the driver uses, so the byte comparison in the test also shows that the
    // output does not depend on the thread count.
    options.threads = 3;
    Bytes torva;
    const auto append = [](void* context, const void* bytes, size_t count) {
        auto* to = static_cast<Bytes*>(context);
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        to->insert(to->end(), first, first + count);
        return 0;
    };
    if (torva_encode_memory(wav.data(), wav.size(), append, &torva, &options) != TORVA_OK)
        return {};
    return torva;
}

// The decoder program's steps, on two threads.
Bytes decode_with_driver(const Bytes& torva) {
    RunContext run;
    run.thread_count = 2;
    run.input = memory_source(torva.data(), torva.size());
    Bytes wav;
    run.output = sink_into(&wav);
    const bool decoded = read_container_header(run.input, &run.stream_info) == TorvaStatus::ok &&
                         write_wav_header(run) == FileResult::ok &&
                         decode_file(run) == FileResult::ok;
    end_run(run);
    return decoded ? wav : Bytes{};
}

Bytes decode_with_libtorva(const Bytes& torva) {
    // Starts null because torva_close below runs on every path, even when opening failed.
    torva_handle* handle = nullptr;
    Bytes wav;
    torva_info info;
    // info is read only once torva_get_info has filled it. The mode check expects files coded at
    // the searching levels to report themselves as Normal; another mode leaves wav empty and fails
    // the caller's comparison.
    if (torva_open_memory(torva.data(), torva.size(), &handle) == TORVA_OK &&
        torva_get_info(handle, &info) == TORVA_OK && info.mode == TORVA_MODE_NORMAL) {
        // The decode call writes into the caller's memory, so the buffer takes its full size from
        // the file's own info first.
        wav.resize(info.wav_bytes);
        if (torva_decode_wav(handle, wav.data(), wav.size(), 2, nullptr, nullptr) != TORVA_OK)
            wav.clear();
    }
    torva_close(handle);
    return wav;
}

using BestCorpus = TempFolderTest;

TEST_F(BestCorpus, EveryFileComesBackThroughEveryDecoder) {
    const std::vector<fs::path> files = corpus_wav_files();
    TORVA_NEED_CORPUS(files, "the searching levels on real audio");
    // Loaded once, ahead of the file loop, and reused for every file and level.
    std::vector<const WavExport*> builds;
    for (const std::string& build : wavexport_builds()) {
        if (!can_run_build(build))
            continue;
        std::string error;
        const WavExport* api = load_wavexport(build, &error);
        ASSERT_NE(api, nullptr) << error;
        builds.push_back(api);
    }
    const std::string torva_path = path("best.torva");
    for (const fs::path& file : files) {
        const Bytes wav = read_bytes(file.string());
        for (const int level : {TORVA_MODE_BEST, TORVA_MODE_BEST2}) {
            SCOPED_TRACE(file.filename().string() + " level " + std::to_string(level));
            // The driver counts searching levels from 1 while libtorva takes the mode constant
            // itself: TORVA_MODE_BEST becomes 1 here.
            const Bytes torva = encode_with_driver(wav, level - TORVA_MODE_BEST + 1);
            ASSERT_FALSE(torva.empty());
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole files.
            EXPECT_TRUE(encode_with_libtorva(wav, level) == torva);
            EXPECT_TRUE(decode_with_driver(torva) == wav);
            EXPECT_TRUE(decode_with_libtorva(torva) == wav);
            // The wavexport builds take a path rather than memory, so the bytes go to disk; each
            // round overwrites the same file.
            ASSERT_TRUE(write_bytes(torva_path, torva));
            for (const WavExport* api : builds) {
                Bytes image;
                capture_stdout([&] {
                    const std::uint32_t size = api->size(torva_path.c_str());
                    const auto* bytes =
                        static_cast<const std::uint8_t*>(api->wav(torva_path.c_str(), 2));
                    // The copy is made before release() because the pointer belongs to the
                    // library. A null result leaves image empty, which fails the comparison below.
                    if (bytes != nullptr)
                        image.assign(bytes, bytes + size);
                    api->release();
                });
                EXPECT_TRUE(image == wav);
            }
        }
    }
}

} // namespace
