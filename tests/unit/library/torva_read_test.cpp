// libtorva's handles: info, streaming reads, seeks, files and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <pthread.h>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/unit/library/torva_fixtures.h"

using namespace torva;

namespace {

// Where a handle reads its file from.
enum class Source { memory, file, host };
// The enumerator values 0, 1 and 2 also index the three streams in MemoryAndFileReadTheSame, so
// another source needs a larger array there as well as an entry here.
constexpr Source every_source[] = {Source::memory, Source::file, Source::host};

// The parameter is the encoding mode, which the tests pass on to shared_file or encode_fixture.
// The fixture holds a single host stream, so a test can use only one handle of Source::host at a
// time.
class TorvaRead : public TempFolderTest, public ::testing::WithParamInterface<int> {
  protected:
    // Opens file from memory, from a file written into the test's folder, or
    // through a host's seekable stream in which it stands after 100 other
    // bytes and whose reads give at most 70,000 bytes at a time.
    torva_handle* open(const TorvaFile& file, Source source) {
        torva_handle* handle = nullptr;
        int status = TORVA_OK;
        if (source == Source::memory) {
            status = torva_open_memory(file.torva.data(), file.torva.size(), &handle);
        } else if (source == Source::file) {
            // The name is the same on each call, so opening a second file from disk within a test
            // overwrites the bytes of the first.
            const std::string name = path("file.torva");
            EXPECT_TRUE(write_bytes(name, file.torva));
            status = torva_open_file(name.c_str(), &handle);
        } else {
            // The handle is given a pointer to host_, so this reset changes the bytes under a host
            // handle that is still in use; the tests open one per loop pass.
            host_ = HostBytes{};
            host_.bytes.assign(100, 0x5a);
            host_.bytes.insert(host_.bytes.end(), file.torva.begin(), file.torva.end());
            // The stream starts at the file's first byte, not at its own offset 0. A library that
            // took offsets from the start of the stream would read the 0x5a filler instead.
            host_.position = 100;
            // A request for more than 70,000 bytes comes back short without being at the end, so
            // the reader has to ask again for the rest.
            host_.piece = 70000;
            const torva_io io = host_io(true);
            status = torva_open_io(&io, &host_, &handle);
        }
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function must
        // return the handle. After a failure the caller still gets whatever the handle holds.
        EXPECT_EQ(status, TORVA_OK) << torva_error_string(status);
        return handle;
    }
    torva_handle* open(const TorvaFile& file, bool from_memory) {
        return open(file, from_memory ? Source::memory : Source::file);
    }

  private:
    HostBytes host_;
};

// Checks `count` sample frames read at `position` against the WAV.
void expect_samples(const TorvaFile& file, const std::vector<std::int16_t>& samples,
                    std::uint64_t position, std::size_t count) {
    // Samples are interleaved, two to a sample frame: at position 10, i = 3 compares WAV sample
    // 23, which belongs to sample frame 11. samples must hold at least 2 * count values. The first
    // difference ends the check, so a bad read reports once and not for each sample.
    for (std::size_t i = 0; i < 2 * count; ++i) {
        if (samples[i] != sample_at(file, 2 * position + i)) {
            ADD_FAILURE() << "sample frame " << position + i / 2 << " differs";
            return;
        }
    }
}

TEST_P(TorvaRead, InfoTellsTheFile) {
    struct Case {
        const char* name;
        std::uint32_t frames;
        std::uint32_t header;
        std::uint64_t trailer;
    };
    // The header of long_last takes 82 bytes before the audio and its trailer 500 after it;
    // extra_frame has the plain 44 bytes and no trailer. Both come to three encoded frames.
    for (const Case& c : {Case{"long_last", 3, 52 + 30, 500}, Case{"extra_frame", 3, 44, 0}}) {
        for (const Source source : every_source) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(static_cast<int>(source));
            const TorvaFile& file = shared_file(c.name, GetParam());
            Handle handle{open(file, source)};
            torva_info info;
            ASSERT_EQ(torva_get_info(handle.h, &info), TORVA_OK);
            EXPECT_EQ(info.sample_rate, 44100u);
            EXPECT_EQ(info.channels, 2u);
            EXPECT_EQ(info.bits_per_sample, 16u);
            // Two channels of 16 bits make 4 bytes a sample frame, so the expected count is what
            // lies between header and trailer divided by 4.
            EXPECT_EQ(info.sample_frames, (file.wav.size() - c.header - c.trailer) / 4);
            EXPECT_EQ(info.mode, GetParam());
            EXPECT_EQ(info.frame_count, c.frames);
            EXPECT_EQ(info.readable_frames, c.frames);
            EXPECT_EQ(info.wav_header_bytes, c.header);
            EXPECT_EQ(info.trailer_bytes, c.trailer);
            EXPECT_EQ(info.data_bytes, info.sample_frames * 4);
            EXPECT_EQ(info.wav_bytes, file.wav.size());
            EXPECT_EQ(info.file_bytes, file.torva.size());
        }
    }
}

// Seeks to frame and block edges and random places of both kinds of last
// frame, and reads pieces that cross them: every sample is the WAV's.
TEST_P(TorvaRead, SeekThenReadGivesTheSamplesOfAFullDecode) {
    // The block length in sample frames depends on the mode and serves here only to choose
    // positions next to block edges.
    const std::uint64_t block_pairs = GetParam() == TORVA_MODE_FAST ? 8192 : 4096;
    for (const char* name : {"long_last", "extra_frame"}) {
        for (const Source source : {Source::file, Source::host}) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(static_cast<int>(source));
            const TorvaFile& file = shared_file(name, GetParam());
            Handle handle{open(file, source)};
            torva_info info;
            ASSERT_EQ(torva_get_info(handle.h, &info), TORVA_OK);
            const std::uint64_t end = info.sample_frames;
            // The first and last sample frames, then two places near the end. In normal mode end -
            // 4097 is the sample frame just before end - 4096; in fast mode it falls inside the
            // last 8192. The audio must be longer than block_pairs, or the unsigned subtraction
            // wraps.
            std::vector<std::uint64_t> positions = {0, end - 1, end - block_pairs, end - 4097};
            // Starts at 1 because position 0 is already listed. With three frames this adds 2 * 4
            // = 8 positions, which the 24 random ones bring to 36.
            for (std::uint64_t frame = 1; frame < info.frame_count; ++frame)
                for (std::uint64_t p : {frame * test_frame_pairs - 1, frame * test_frame_pairs,
                                        frame * test_frame_pairs + block_pairs - 1,
                                        frame * test_frame_pairs + 5 * block_pairs})
                    positions.push_back(p);
            // The seed is fixed for each mode, so a failing position comes up again on the next
            // run.
            std::mt19937_64 random(static_cast<std::uint64_t>(GetParam() + 7));
            for (int i = 0; i < 24; ++i)
                positions.push_back(random() % end);

            std::vector<std::int16_t> samples(2 * 300000);
            for (const std::uint64_t position : positions) {
                SCOPED_TRACE(position);
                // Between 1 and 300000, so a read never asks for nothing and never exceeds the
                // buffer of 2 * 300000 samples.
                const std::size_t wanted = 1 + random() % 300000;
                ASSERT_EQ(torva_seek(handle.h, position), TORVA_OK);
                std::size_t got = 0;
                ASSERT_EQ(torva_read(handle.h, samples.data(), wanted, &got), TORVA_OK);
                // Near the end the read is cut short: from end - 1 it gives one sample frame
                // whatever was wanted.
                ASSERT_EQ(got, std::min<std::uint64_t>(wanted, end - position));
                expect_samples(file, samples, position, got);
                std::uint64_t now = 0;
                ASSERT_EQ(torva_tell(handle.h, &now), TORVA_OK);
                // The position advances by what was delivered, not by what was asked for.
                EXPECT_EQ(now, position + got);
            }
            // At the end a read gives nothing, and says so without an error.
            ASSERT_EQ(torva_seek(handle.h, end), TORVA_OK);
            // Set to 1 so that the check for 0 shows the call stored the count.
            std::size_t got = 1;
            EXPECT_EQ(torva_read(handle.h, samples.data(), 10, &got), TORVA_OK);
            EXPECT_EQ(got, 0u);
        }
    }
}

// The whole file read in pieces of an odd size, from memory, from a file
// and through a host's stream, gives the WAV's samples every time.
TEST_P(TorvaRead, MemoryAndFileReadTheSame) {
    const TorvaFile& file = shared_file("long_last", GetParam());
    std::vector<std::int16_t> streams[3];
    for (const Source source : every_source) {
        Handle handle{open(file, source)};
        std::vector<std::int16_t>& all = streams[static_cast<int>(source)];
        std::vector<std::int16_t> piece(2 * 77777);
        std::size_t got = 0;
        int status;
        // The loop ends on an error as well as at the end of the audio; the status checked after
        // it tells the two apart.
        while ((status = torva_read(handle.h, piece.data(), 77777, &got)) == TORVA_OK && got > 0)
            all.insert(all.end(), piece.data(), piece.data() + 2 * got);
        EXPECT_EQ(status, TORVA_OK);
    }
    EXPECT_TRUE(streams[0] == streams[1]);
    EXPECT_TRUE(streams[0] == streams[2]);
    // 82 header bytes and 500 trailer bytes are not audio, and a sample takes 2 bytes. Without
    // this check, three streams that stop early at the same place would pass.
    ASSERT_EQ(streams[0].size(), (file.wav.size() - 82 - 500) / 2);
    expect_samples(file, streams[0], 0, streams[0].size() / 2);
}

TEST_P(TorvaRead, EmptyAudioReadsNothing) {
    WavFixture fixture = canonical_wav({});
    fixture.tail = noise_pcm(1200, 3, 100); // the RIFF size must reach 1 KiB
    const TorvaFile file = encode_fixture(fixture, GetParam());
    Handle handle{open(file, true)};
    torva_info info;
    ASSERT_EQ(torva_get_info(handle.h, &info), TORVA_OK);
    EXPECT_EQ(info.sample_frames, 0u);
    // A file without audio still counts one frame.
    EXPECT_EQ(info.frame_count, 1u);
    EXPECT_EQ(info.trailer_bytes, 1200u);
    std::int16_t samples[2];
    std::size_t got = 1;
    EXPECT_EQ(torva_read(handle.h, samples, 1, &got), TORVA_OK);
    EXPECT_EQ(got, 0u);
    // With no sample frames the end is position 0, so 1 is already beyond it.
    EXPECT_EQ(torva_seek(handle.h, 1), TORVA_ERROR_RANGE);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
// A constant tested at run time keeps the test's body compiled in sanitized builds too.
constexpr bool sanitized = false;
#endif

// What the header promises hosts that size their threads' stacks: reading,
// verifying and decoding a whole file fit in 128 KiB of the calling
// thread's stack (the decoders keep their tables there).
TEST_P(TorvaRead, FitsInTheStackTheHeaderPromises) {
    if (sanitized)
        GTEST_SKIP() << "the sanitizers' frames take stack of their own";
    // Carries the file in and the results out. If the open fails, run returns early and read_all
    // stays false, which fails the test.
    struct Work {
        const TorvaFile* file;
        bool read_all = false;
        int verified = -1;
        int decoded = -1;
    };
    Work work{&shared_file("long_last", GetParam())};
    // Captures nothing, so it converts to the plain function pointer pthread_create takes;
    // everything it needs comes through context.
    const auto run = [](void* context) -> void* {
        auto& w = *static_cast<Work*>(context);
        const TorvaFile& f = *w.file;
        torva_handle* h = nullptr;
        if (torva_open_memory(f.torva.data(), f.torva.size(), &h) != TORVA_OK)
            return nullptr;
        torva_info info;
        // The vector keeps these 16 KiB of samples on the heap, so they do not use up the stack
        // being measured; the same goes for image.
        std::vector<std::int16_t> samples(2 * 4096);
        std::size_t got = 0;
        std::uint64_t total = 0;
        while (torva_read(h, samples.data(), 4096, &got) == TORVA_OK && got > 0)
            total += got;
        w.read_all = torva_get_info(h, &info) == TORVA_OK && total == info.sample_frames;
        // The reads above left the handle at its end, so verifying and decoding must not depend on
        // the read position.
        w.verified = torva_verify(h, 1, nullptr, nullptr);
        Bytes image(f.wav.size());
        w.decoded = torva_decode_wav(h, image.data(), image.size(), 1, nullptr, nullptr);
        torva_close(h);
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 128 << 10 is 131072 bytes. Using more would typically crash the whole test program rather
    // than fail an expectation.
    pthread_attr_setstacksize(&attributes, std::size_t{128} << 10);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    // work lives on this thread's stack and is written by the other, so it may be read only after
    // the join.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(work.read_all);
    EXPECT_EQ(work.verified, TORVA_OK);
    EXPECT_EQ(work.decoded, TORVA_OK);
}

INSTANTIATE_TEST_SUITE_P(Modes, TorvaRead, ::testing::Values(TORVA_MODE_NORMAL, TORVA_MODE_FAST),
                         [](const auto& mode) {
                             // The suffix becomes part of the test's name, as in
                             // Modes/TorvaRead.EmptyAudioReadsNothing/Fast, and must differ
                             // between the parameters.
                             return std::string(mode.param == TORVA_MODE_FAST ? "Fast" : "Normal");
                         });

} // namespace
