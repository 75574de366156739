// libtorva for hosts: streams read forward only, the encoder of samples as
// they come, and contexts that keep their threads from call to call.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/unit/library/torva_fixtures.h"

using namespace torva;

namespace fs = std::filesystem;

namespace {

// Reads a handle to its end in pieces of `piece` sample frames; returns the
// status that ended the reading.
int read_all(torva_handle* handle, std::size_t piece, std::vector<std::int16_t>* all) {
    std::vector<std::int16_t> samples(2 * piece);
    std::size_t got = 0;
    int status;
    // TORVA_OK with nothing delivered marks the end, so both conditions are needed to stop.
    while ((status = torva_read(handle, samples.data(), piece, &got)) == TORVA_OK && got > 0)
        all->insert(all->end(), samples.data(), samples.data() + 2 * got);
    // An error can arrive together with samples, such as those before a cut. They are kept here,
    // since the loop appends only after TORVA_OK.
    if (status != TORVA_OK)
        all->insert(all->end(), samples.data(), samples.data() + 2 * got);
    return status;
}

std::vector<std::int16_t> samples_of(const TorvaFile& file) {
    // Takes everything from data_offset to the end of the WAV as samples, so it suits files
    // without chunks after the audio, such as "extra_frame".
    std::vector<std::int16_t> samples((file.wav.size() - file.data_offset) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = sample_at(file, i);
    return samples;
}

TEST(TorvaForwardStream, ReadsForwardAndRefusesToGoBack) {
    const TorvaFile& file = shared_file("extra_frame", TORVA_MODE_NORMAL);
    // 33,333 is one more than a multiple of four, so the stream's pieces break in the middle of
    // sample frames and the library has to join them.
    HostBytes host{file.torva, 0, 33333};
    const torva_io io = host_io(false);
    Handle handle;
    ASSERT_EQ(torva_open_io(&io, &host, &handle.h), TORVA_OK);
    torva_info info;
    ASSERT_EQ(torva_get_info(handle.h, &info), TORVA_OK);
    EXPECT_EQ(info.frame_count, 3u);
    EXPECT_EQ(info.readable_frames, 0u); // nothing reached yet
    // Without a size callback the length of the stream is not known, and it is reported as 0.
    EXPECT_EQ(info.file_bytes, 0u);

    std::vector<std::int16_t> all;
    std::size_t got = 0;
    std::vector<std::int16_t> first(2 * 1000);
    ASSERT_EQ(torva_read(handle.h, first.data(), 1000, &got), TORVA_OK);
    // The first 1,000 sample frames go in here and read_all appends the rest, so the comparison
    // below covers the whole file.
    all.assign(first.begin(), first.end());
    EXPECT_EQ(torva_seek(handle.h, 1000), TORVA_OK); // where it stands
    EXPECT_EQ(torva_seek(handle.h, 0), TORVA_ERROR_NOT_SEEKABLE);
    // Going forward is refused as well as going back: only the current position is accepted. None
    // of the refusals may move the stream, or the samples read next would not continue at 1,000.
    EXPECT_EQ(torva_seek(handle.h, 5000), TORVA_ERROR_NOT_SEEKABLE);
    EXPECT_EQ(torva_verify(handle.h, 1, nullptr, nullptr), TORVA_ERROR_NOT_SEEKABLE);
    // Pieces of 77,777 do not divide a frame's 262,144 sample frames, so some reads cross from one
    // frame into the next.
    EXPECT_EQ(read_all(handle.h, 77777, &all), TORVA_OK);
    EXPECT_TRUE(all == samples_of(file));
    ASSERT_EQ(torva_get_info(handle.h, &info), TORVA_OK);
    EXPECT_EQ(info.readable_frames, 3u);

    // A fresh stream can be checked or decoded whole, once.
    for (const int threads : {1, 3}) {
        HostBytes again{file.torva, 0, 4096};
        Handle whole;
        ASSERT_EQ(torva_open_io(&io, &again, &whole.h), TORVA_OK);
        Bytes wav(file.wav.size());
        EXPECT_EQ(torva_decode_wav(whole.h, wav.data(), wav.size(), threads, nullptr, nullptr),
                  TORVA_OK);
        EXPECT_TRUE(wav == file.wav);
        // The decode has used up the stream, so neither a check nor a read can start over, unlike
        // with a handle over memory.
        EXPECT_EQ(torva_verify(whole.h, threads, nullptr, nullptr), TORVA_ERROR_NOT_SEEKABLE);
        EXPECT_EQ(torva_read(whole.h, first.data(), 1, &got), TORVA_ERROR_NOT_SEEKABLE);
    }
}

TEST(TorvaForwardStream, ReportsWhatEndsItsRecords) {
    const TorvaFile& file = shared_file("extra_frame", TORVA_MODE_FAST);
    const torva_io io = host_io(false);
    // Cut inside frame 2's record: frames 0 and 1 come, then the end.
    HostBytes cut{Bytes(file.torva.begin(), file.torva.end() - 1000), 0, 100000};
    Handle handle;
    ASSERT_EQ(torva_open_io(&io, &cut, &handle.h), TORVA_OK);
    std::vector<std::int16_t> all;
    EXPECT_EQ(read_all(handle.h, 100000, &all), TORVA_ERROR_UNREACHABLE);
    const std::vector<std::int16_t> want = samples_of(file);
    // Two frames of 262,144 pairs, two values each. Read by 100,000, the sixth read delivers the
    // last 24,288 pairs together with the error, and read_all has to keep them.
    ASSERT_EQ(all.size(), 2 * 2 * test_frame_pairs);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), want.begin()));
    torva_info info;
    ASSERT_EQ(torva_get_info(handle.h, &info), TORVA_OK);
    EXPECT_EQ(info.readable_frames, 2u);

    // A stream whose reads fail, and arguments a stream needs.
    HostBytes failing{file.torva, 0, SIZE_MAX, true};
    Handle none;
    // The open itself has to read the header, so a failing stream shows up here and not at the
    // first torva_read.
    EXPECT_EQ(torva_open_io(&io, &failing, &none.h), TORVA_ERROR_READ);
    EXPECT_EQ(none.h, nullptr);
    torva_io no_read = io;
    // A copy, so that `io` keeps its read callback for the other calls.
    no_read.read = nullptr;
    EXPECT_EQ(torva_open_io(&no_read, &failing, &none.h), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_open_io(nullptr, &failing, &none.h), TORVA_ERROR_ARGUMENT);
}

// Every read that delivers samples of a damaged frame says so, and names
// the frame as torva_verify does; reads after its end go on intact.
TEST(TorvaReadDamage, NamesTheFrameAsVerifyDoes) {
    const TorvaFile& file = shared_file("extra_frame", TORVA_MODE_NORMAL);
    Bytes damaged = file.torva;
    // 5,000 bytes into the record is past its length and check value, so the coding of frame 1 is
    // hit.
    damaged[record_offset(damaged, 1) + 5000] ^= 0x40;
    Handle handle;
    ASSERT_EQ(torva_open_memory(damaged.data(), damaged.size(), &handle.h), TORVA_OK);
    torva_damage verified{};
    // The callback overwrites `verified` on each report. One frame is damaged, so what remains is
    // the report for that frame.
    ASSERT_EQ(torva_verify(
                  handle.h, 1,
                  [](void* out, const torva_damage* d) { *static_cast<torva_damage*>(out) = *d; },
                  &verified),
              TORVA_ERROR_DAMAGED);
    std::vector<std::int16_t> samples(2 * 100000);
    std::size_t got = 0;
    torva_damage damage{};
    ASSERT_EQ(torva_read(handle.h, samples.data(), 100000, &got), TORVA_OK);
    // The damage belongs to the last read, which stayed inside frame 0. What verify found earlier
    // does not count, so there is nothing to give.
    EXPECT_EQ(torva_read_damage(handle.h, &damage), TORVA_ERROR_ARGUMENT);
    // Ten sample frames into frame 1, so the reads begin inside the damaged frame and not at its
    // edge.
    ASSERT_EQ(torva_seek(handle.h, test_frame_pairs + 10), TORVA_OK);
    int damaged_reads = 0;
    std::uint64_t position = 0;
    do {
        const int status = torva_read(handle.h, samples.data(), 100000, &got);
        // Leaving early is not itself a failure, but it leaves the count of damaged reads short,
        // and the check after the loop catches that.
        if (status != TORVA_ERROR_DAMAGED)
            break;
        ++damaged_reads;
        ASSERT_EQ(torva_read_damage(handle.h, &damage), TORVA_OK);
        EXPECT_EQ(damage.kind, verified.kind);
        EXPECT_EQ(damage.frame, verified.frame);
        EXPECT_EQ(damage.frame_bytes, verified.frame_bytes);
        // The offsets name the frame's start and not the place of the read, so they are the same
        // for all three reads.
        EXPECT_EQ(damage.data_offset, verified.data_offset);
        EXPECT_EQ(damage.file_offset, verified.file_offset);
        ASSERT_EQ(torva_tell(handle.h, &position), TORVA_OK);
    } while (position < 2 * test_frame_pairs);
    // The reads give 100,000, 100,000 and 62,134: the last one stops at the frame's end, though
    // 100,000 were asked for and frame 2 follows.
    EXPECT_EQ(damaged_reads, 3); // 262,134 sample frames in reads of 100,000
    EXPECT_EQ(position, 2 * test_frame_pairs);
}

// ----- The encoder of samples as they come ------------------------------

// An output in memory that can seek, or not.
struct MemoryOutput {
    Bytes bytes;
    std::size_t position = 0;
    int seeks = 0;
};

int write_memory(void* context, const void* bytes, size_t count) {
    auto& out = *static_cast<MemoryOutput*>(context);
    // Grows only when the write goes past the end. After a seek back to the header, the bytes
    // there are replaced and the size stays the same.
    if (out.bytes.size() < out.position + count)
        out.bytes.resize(out.position + count);
    std::memcpy(out.bytes.data() + out.position, bytes, count);
    out.position += count;
    return 0;
}

int seek_memory(void* context, uint64_t offset) {
    auto& out = *static_cast<MemoryOutput*>(context);
    // Counted so that a test can tell how often the encoder went back, and that it never did when
    // the length was known.
    ++out.seeks;
    out.position = offset;
    return 0;
}

// A null seek is how an output says that it can only go forward.
torva_output memory_output(bool seekable) {
    return torva_output{sizeof(torva_output), write_memory, seekable ? seek_memory : nullptr};
}

// Hands pcm to the encoder in pieces of `piece` sample frames.
int write_in_pieces(torva_encoder* encoder, const Bytes& pcm, std::size_t piece) {
    // Four bytes make one stereo sample frame; a remainder of one to three bytes would be dropped.
    const std::size_t frames = pcm.size() / 4;
    std::vector<std::int16_t> samples(2 * frames);
    // With no audio, both vectors may have null data, which memcpy must not be given.
    if (frames > 0)
        std::memcpy(samples.data(), pcm.data(), 4 * frames);
    // A piece of SIZE_MAX works because `at` starts at 0: min cuts the count to all frames, and
    // one step takes `at` past the end without overflow. With no frames the encoder is not called
    // at all.
    for (std::size_t at = 0; at < frames; at += piece) {
        const std::size_t count = std::min(piece, frames - at);
        const int status = torva_encoder_write(encoder, samples.data() + 2 * at, count);
        if (status != TORVA_OK)
            return status;
    }
    return TORVA_OK;
}

// The WAV file a .torva file restores.
Bytes decoded_wav(const Bytes& torva) {
    // Returns an empty result on a failed open or decode. That can never equal the expected WAV,
    // which has at least its header.
    Handle handle;
    if (torva_open_memory(torva.data(), torva.size(), &handle.h) != TORVA_OK)
        return {};
    torva_info info;
    torva_get_info(handle.h, &info);
    Bytes wav(info.wav_bytes);
    if (torva_decode_wav(handle.h, wav.data(), wav.size(), 1, nullptr, nullptr) != TORVA_OK)
        return {};
    return wav;
}

// The encoder's bytes are the encoder program's for the plain WAV of the
// same samples, whatever the pieces, the thread count and whether the
// length was known: across frame edges and both kinds of last frame. WAV
// files under 1 KiB, which the encoder program refuses, come back whole.
TEST(TorvaEncoder, GivesTheBytesOfTheWavFileOfItsSamples) {
    struct Case {
        const char* name;
        std::size_t pcm_bytes;
    };
    // Half a frame decides where a remainder goes: up to 524,288 bytes it joins the last whole
    // frame, and four bytes more make it a frame of its own. The 400,000 bytes of the last case
    // therefore leave three frames.
    const Case cases[] = {
        {"no audio", 0},
        {"one sample frame", 4},
        {"a whole frame", test_frame_bytes},
        {"the largest single frame", test_frame_bytes + test_frame_bytes / 2},
        {"one pair more: a last frame of its own", test_frame_bytes + test_frame_bytes / 2 + 4},
        {"three frames and a remainder", 3 * test_frame_bytes + 400000},
    };
    // A single sample frame, a small piece, exactly one frame, a size that does not divide a
    // frame, and everything in one call.
    const std::size_t pieces[] = {1, 1000, test_frame_pairs, 7777, SIZE_MAX};
    int round = 0;
    for (const Case& c : cases) {
        const Bytes pcm = music_pcm(static_cast<std::uint32_t>(c.pcm_bytes),
                                    static_cast<std::uint32_t>(c.pcm_bytes % 97));
        // The same as a RIFF size, pcm_bytes + 36, below 1,024. Of these cases, only those of 0
        // and 4 bytes are small.
        const bool small = c.pcm_bytes + 44 < 1024 + 8;
        for (const int level : {TORVA_MODE_NORMAL, TORVA_MODE_FAST}) {
            const Bytes want = small ? Bytes{} : encode_fixture(canonical_wav(pcm), level, 1).torva;
            for (const std::size_t piece : pieces) {
                if (piece == 1 && c.pcm_bytes > test_frame_bytes)
                    continue; // a sample frame a call: slow, and the small cases show it
                // Steps of 2 and 3 have no common factor, so any six rounds in a row meet all four
                // pairs of length known or not and one or four threads. Skipped pieces do not
                // count, and the number runs on from case to case.
                ++round;
                const bool known = round % 2 == 0;
                const int threads = round % 3 == 0 ? 4 : 1;
                SCOPED_TRACE(testing::Message()
                             << c.name << ", level " << level << ", pieces of " << piece
                             << ", threads " << threads << (known ? ", length known" : ""));
                torva_encode_options options;
                torva_encode_options_init(&options);
                options.level = level;
                options.threads = threads;
                MemoryOutput out;
                // The output can seek exactly when the length is unknown. A known length has to do
                // without going back, and an unknown one needs to return to the header.
                const torva_output output = memory_output(!known);
                torva_encoder* encoder = nullptr;
                ASSERT_EQ(torva_encoder_create(44100, known ? pcm.size() / 4 : TORVA_UNKNOWN_LENGTH,
                                               &options, &output, &out, &encoder),
                          TORVA_OK);
                EXPECT_EQ(write_in_pieces(encoder, pcm, piece), TORVA_OK);
                EXPECT_EQ(torva_encoder_finish(encoder), TORVA_OK);
                torva_encoder_free(encoder);
                EXPECT_EQ(out.seeks, known ? 0 : 2); // to the header, back to the end
                // After filling in the header, the encoder must leave the output at its end, where
                // a host may go on writing.
                EXPECT_EQ(out.position, out.bytes.size());
                // There is no reference to compare with at this size, so the file is decoded and
                // held against the WAV instead.
                if (small)
                    EXPECT_TRUE(decoded_wav(out.bytes) == build_wav(canonical_wav(pcm)));
                else
                    EXPECT_TRUE(out.bytes == want);
            }
        }
    }
}

TEST(TorvaEncoder, RefusesWhatCannotMakeTheFileItAnnounced) {
    MemoryOutput out;
    const torva_output seekable = memory_output(true);
    const torva_output forward = memory_output(false);
    torva_encoder* encoder = nullptr;
    EXPECT_EQ(torva_encoder_create(44100, TORVA_UNKNOWN_LENGTH, nullptr, &forward, &out, &encoder),
              TORVA_ERROR_NOT_SEEKABLE);
    EXPECT_EQ(torva_encoder_create(0, 10, nullptr, &seekable, &out, &encoder),
              TORVA_ERROR_ARGUMENT);
    // 1,073,741,816 sample frames are 4,294,967,264 bytes. With the 36 header bytes that a RIFF
    // size also counts, this makes 4,294,967,300, more than 32 bits can hold.
    EXPECT_EQ(torva_encoder_create(44100, 1073741816, nullptr, &seekable, &out, &encoder),
              TORVA_ERROR_LENGTH);
    EXPECT_EQ(encoder, nullptr);

    // Twenty values are ten stereo sample frames, as many as the encoders below are told to
    // expect.
    const std::int16_t samples[20] = {};
    // Fewer than announced, and more.
    ASSERT_EQ(torva_encoder_create(44100, 10, nullptr, &forward, &out, &encoder), TORVA_OK);
    EXPECT_EQ(torva_encoder_write(encoder, samples, 9), TORVA_OK);
    // Nine of ten announced. A shortfall can only be known at the end, so it is finish that
    // refuses.
    EXPECT_EQ(torva_encoder_finish(encoder), TORVA_ERROR_LENGTH);
    EXPECT_EQ(torva_encoder_write(encoder, samples, 1), TORVA_ERROR_LENGTH); // it stays failed
    // A failed encoder still belongs to the caller and has to be freed.
    torva_encoder_free(encoder);
    ASSERT_EQ(torva_encoder_create(44100, 10, nullptr, &forward, &out, &encoder), TORVA_OK);
    EXPECT_EQ(torva_encoder_write(encoder, samples, 8), TORVA_OK);
    // 8 + 3 is 11, one more than announced, so the write that goes over is refused at once and not
    // left for finish.
    EXPECT_EQ(torva_encoder_write(encoder, samples, 3), TORVA_ERROR_LENGTH);
    torva_encoder_free(encoder);
}

using TorvaEncoderFile = TempFolderTest;

// The file appears under its name only once finished; an encoder freed
// before leaves nothing behind.
TEST_F(TorvaEncoderFile, AppearsWholeOrNotAtAll) {
    const Bytes pcm = music_pcm(2 * test_frame_bytes + 300000, 5);
    const Bytes want = encode_fixture(canonical_wav(pcm), TORVA_MODE_NORMAL, 1).torva;
    const std::string out = path("out.torva");
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known);
        // The second pass must start without the first one's file, or the check that nothing
        // stands there before finish would fail.
        fs::remove(out);
        torva_encoder* encoder = nullptr;
        ASSERT_EQ(torva_encoder_create_file(out.c_str(), 44100,
                                            known ? pcm.size() / 4 : TORVA_UNKNOWN_LENGTH, nullptr,
                                            &encoder),
                  TORVA_OK);
        ASSERT_EQ(write_in_pieces(encoder, pcm, 100000), TORVA_OK);
        // All samples have been handed over by now, yet the name must stay free until finish.
        EXPECT_FALSE(fs::exists(out));
        ASSERT_EQ(torva_encoder_finish(encoder), TORVA_OK);
        torva_encoder_free(encoder);
        EXPECT_TRUE(read_bytes(out) == want);

        ASSERT_EQ(torva_encoder_create_file(path("dropped.torva").c_str(), 44100,
                                            TORVA_UNKNOWN_LENGTH, nullptr, &encoder),
                  TORVA_OK);
        ASSERT_EQ(write_in_pieces(encoder, pcm, 100000), TORVA_OK);
        // Freed without finish, which is what drops the file.
        torva_encoder_free(encoder);
        // The one entry is out.torva. Counting the whole folder also catches a leftover under some
        // other name, which a check for dropped.torva alone would miss.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
    }
    // Without replacing, a file that stands there is kept.
    torva_encode_options keep;
    torva_encode_options_init(&keep);
    keep.replace = 0;
    torva_encoder* encoder = nullptr;
    // The refusal comes at creation, before any sample has been encoded.
    EXPECT_EQ(torva_encoder_create_file(out.c_str(), 44100, 1, &keep, &encoder),
              TORVA_ERROR_EXISTS);
}

// ----- Contexts -----------------------------------------------------------

// Calls through one context give what fresh calls give, file after file,
// in both directions.
TEST(ThreadsTorvaContext, GivesWhatFreshCallsGive) {
    torva_context* context = nullptr;
    ASSERT_EQ(torva_context_create(3, &context), TORVA_OK);
    // The inputs grow from 700,000 to 2,800,000 bytes and the level alternates between 0 and 1, so
    // state left in the context by one file would show in the next.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        WavFixture fixture = canonical_wav(music_pcm(static_cast<std::uint32_t>((i + 1) * 700000),
                                                     static_cast<std::uint32_t>(60 + i)));
        const TorvaFile fresh = encode_fixture(fixture, i % 2, 2);
        torva_encode_options options;
        torva_encode_options_init(&options);
        options.level = i % 2;
        options.context = context;
        Bytes through;
        const Bytes wav = build_wav(fixture);
        ASSERT_EQ(torva_encode_memory(
                      wav.data(), wav.size(),
                      [](void* out, const void* bytes, size_t count) {
                          const auto* b = static_cast<const std::uint8_t*>(bytes);
                          static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), b,
                                                           b + count);
                          return 0;
                      },
                      &through, &options),
                  TORVA_OK);
        EXPECT_TRUE(through == fresh.torva);

        Bytes damaged = fresh.torva;
        // The middle of the file may fall anywhere in the coding, so the test asks for the same
        // outcome on both paths and not for a certain code.
        damaged[damaged.size() / 2] ^= 0x10;
        // The cast gives both pointers one type, which the braced list needs.
        for (const Bytes* bytes : {&fresh.torva, static_cast<const Bytes*>(&damaged)}) {
            Handle handle;
            ASSERT_EQ(torva_open_memory(bytes->data(), bytes->size(), &handle.h), TORVA_OK);
            // Both buffers start as zeros, so bytes that a damaged decode leaves unwritten compare
            // equal.
            Bytes one(wav.size()), other(wav.size());
            const int alone =
                torva_decode_wav(handle.h, one.data(), one.size(), 2, nullptr, nullptr);
            EXPECT_EQ(torva_decode_wav_with(context, handle.h, other.data(), other.size(), nullptr,
                                            nullptr),
                      alone);
            // Checked for the damaged file too: even a decode that reports damage must give the
            // same image through the context.
            EXPECT_TRUE(one == other);
            EXPECT_EQ(torva_verify_with(context, handle.h, nullptr, nullptr),
                      torva_verify(handle.h, 2, nullptr, nullptr));
        }
    }
    // Freed only after the last call that uses it. The variable then serves as the target of a
    // creation that is refused.
    torva_context_free(context);
    EXPECT_EQ(torva_context_create(-1, &context), TORVA_ERROR_ARGUMENT);
    // Holds the built library against the header that this test was compiled with.
    EXPECT_EQ(std::string(torva_version()), TORVA_VERSION_STRING);
}

} // namespace
