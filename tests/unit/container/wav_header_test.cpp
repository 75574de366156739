// The WAV header: what the reader accepts and refuses, and the header built back.
#include "container/wav_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/wav_fixture.h"

using namespace torva;

namespace {

// Reads the header of a WAV held in memory.
WavStatus read_header(const Bytes& bytes, StreamInfo* info, std::uint64_t* offset = nullptr) {
    ByteSource source = memory_source(bytes.data(), bytes.size());
    // The outcome is returned after the position has been copied, so a caller can see where
    // reading stopped even when the header was refused.
    const WavStatus status = read_wav_header(source, info);
    if (offset != nullptr)
        *offset = source.position;
    return status;
}

WavChunk chunk(const std::string& id, std::uint32_t bytes) {
    // The pad flag keeps its default, and the cases with an odd chunk rely on that: the one that
    // wants a pad byte sets it itself.
    WavChunk c;
    c.id = id;
    c.body = noise_pcm(bytes, bytes, 100);
    return c;
}

// One input the reader must turn down, stored as finished bytes because some cases are cut-off
// files that no fixture describes.
struct Refusal {
    const char* name;
    Bytes file;
    WavStatus status;
};

std::vector<Refusal> refusals() {
    const Bytes pcm = noise_pcm(4096, 1, 1000);
    // Applies one change to a fresh canonical WAV, so that a case differs from an accepted file
    // only in what its name says.
    auto wav = [&](auto change) {
        WavFixture w = canonical_wav(pcm);
        change(w);
        return build_wav(w);
    };
    const Bytes canonical = wav([](WavFixture&) {});
    const Bytes with_list = wav([](WavFixture& w) { w.extra = chunk("LIST", 100); });
    constexpr WavStatus not_wav = WavStatus::not_riff;
    constexpr WavStatus too_small = WavStatus::too_small;
    constexpr WavStatus incomplete = WavStatus::incomplete;
    constexpr WavStatus layout = WavStatus::unsupported_layout;
    constexpr WavStatus format = WavStatus::not_16bit_stereo;
    // The status depends on how far the reader gets. Without a RIFF id the file is not_riff, even
    // when empty; after the id, a cut gives incomplete. The cuts at 6, 30 and 40 fall inside the
    // RIFF size, the fmt chunk, and the data chunk's header between its id and its size.
    return {
        {"empty file", {}, not_wav},
        {"big-endian RIFX", wav([](WavFixture& w) { w.riff_id = "RIFX"; }), not_wav},
        {"64-bit RF64", wav([](WavFixture& w) { w.riff_id = "RF64"; }), not_wav},
        {"riff_size 1023", wav([](WavFixture& w) { w.riff_size = 1023; }), too_small},
        {"riff_size cut short", Bytes(canonical.begin(), canonical.begin() + 6), incomplete},
        {"fmt chunk cut short", Bytes(canonical.begin(), canonical.begin() + 30), incomplete},
        {"data chunk header cut short", Bytes(canonical.begin(), canonical.begin() + 40),
         incomplete},
        {"file one byte shorter than its RIFF size", wav([](WavFixture& w) {
             // The RIFF size leaves out its own 8 bytes, so a 44-byte header counts as 36. One
             // more than 36 plus the samples promises a byte the file does not have.
             w.riff_size = static_cast<std::uint32_t>(36 + w.pcm.size() + 1);
         }),
         incomplete},
        {"data chunk shorter than its size",
         wav([](WavFixture& w) { w.data_size = static_cast<std::uint32_t>(w.pcm.size() + 4); }),
         incomplete},
        {"extra chunk cut short", Bytes(with_list.begin(), with_list.begin() + 36 + 8 + 50),
         incomplete},
        {"form is not WAVE", wav([](WavFixture& w) { w.form = "AVI "; }), layout},
        {"no fmt chunk first", wav([](WavFixture& w) { w.fmt_id = "JUNK"; }), layout},
        {"mono", wav([](WavFixture& w) { w.channels = 1; }), format},
        {"six channels", wav([](WavFixture& w) { w.channels = 6; }), format},
        {"8 bit", wav([](WavFixture& w) { w.bits_per_sample = 8; }), format},
        {"24 bit", wav([](WavFixture& w) { w.bits_per_sample = 24; }), format},
        {"fmt chunk of 18 bytes", wav([](WavFixture& w) { w.fmt_bytes = 18; }), layout},
        {"extensible fmt chunk of 40 bytes", wav([](WavFixture& w) {
             // The 18-byte case above shows that a longer fmt chunk is refused even with the usual
             // tag; this one changes both.
             w.fmt_bytes = 40;
             w.format_tag = 0xfffe;
         }),
         layout},
        {"extra chunk of 4,097 bytes", wav([](WavFixture& w) { w.extra = chunk("LIST", 4097); }),
         layout},
        {"odd extra chunk with its pad byte", wav([](WavFixture& w) {
             w.extra = chunk("LIST", 25);
             // The reader expects the next chunk right after the 25 bytes of the body. With the
             // pad byte the data id starts at offset 70 instead of 69 and is not found.
             w.extra->pad = true;
         }),
         layout},
        {"two chunks before data", wav([](WavFixture& w) {
             w.extra = chunk("LIST", 16);
             // One extra chunk is allowed, and data must follow it directly. Renaming the data
             // chunk puts a second foreign chunk in that place.
             w.data_id = "fact";
         }),
         layout},
        {"a fact chunk and no data chunk", wav([](WavFixture& w) { w.data_id = "fact"; }), layout},
        {"data size not a multiple of 4", wav([](WavFixture& w) { w.pcm.resize(4094); }), layout},
        // The extra chunk comes back as "LIST" and is left out when empty:
        // any other one could not be restored.
        {"a bext chunk", wav([](WavFixture& w) { w.extra = chunk("bext", 602); }), layout},
        {"an id3 chunk", wav([](WavFixture& w) { w.extra = chunk("id3 ", 100); }), layout},
        {"an empty LIST chunk", wav([](WavFixture& w) { w.extra = chunk("LIST", 0); }), layout},
        {"an empty JUNK chunk", wav([](WavFixture& w) { w.extra = chunk("JUNK", 0); }), layout},
    };
}

// The exact status is compared, not just the refusal, so changing the order of the reader's checks
// can break a case that fails more than one of them.
TEST(WavHeader, RefusesWhatItCannotRestore) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        StreamInfo info;
        EXPECT_EQ(read_header(r.file, &info), r.status);
    }
}

TEST(WavHeader, RefusalLines) {
    const std::vector<std::pair<WavStatus, const char*>> lines = {
        {WavStatus::cannot_open, "WAV file could not read!"},
        {WavStatus::not_riff, "Only WAV file type is supported for input!"},
        {WavStatus::too_small, "Minimum file size must be largen than 1kb!"},
        {WavStatus::incomplete, "WAV file is incomplete!"},
        {WavStatus::not_16bit_stereo,
         "Only 16 bit, 2 channels .wav types are supported for input!"},
        {WavStatus::unsupported_layout, "Unsupported .wav layout!"},
    };
    // The comparison is by text and not by pointer, so rewording a message means changing it here
    // too.
    for (const auto& [status, line] : lines)
        EXPECT_STREQ(wav_status_line(status), line);
    // A null pointer stands for "nothing to report"; test for it before printing.
    EXPECT_EQ(wav_status_line(WavStatus::ok), nullptr);
}

// Keeps the fixture and not only its bytes, because the expected offset, sizes and extra body are
// taken from it.
struct Accepted {
    const char* name;
    WavFixture wav;
    std::uint32_t extra_length;
};

TEST(WavHeader, AcceptsTheSupportedLayouts) {
    // The body sizes used below include both ends of the accepted range, 1 and 4,096 bytes; the
    // refusals cover 0 and 4,097.
    auto with_extra = [](const std::string& id, std::uint32_t bytes) {
        WavFixture w = canonical_wav(noise_pcm(2000, 2, 500));
        w.extra = chunk(id, bytes);
        return w;
    };
    WavFixture exactly_1024 = canonical_wav(noise_pcm(2000, 3, 500));
    // The file really holds 2044 bytes, which would make its RIFF size 2036. A stated size below
    // the real one is accepted, and 1024 is the smallest that passes.
    exactly_1024.riff_size = 1024;
    // Without samples the RIFF size would be 36 and the file refused as too small. The tail raises
    // it to 1236.
    WavFixture empty_data = canonical_wav({});
    empty_data.tail = noise_pcm(1200, 4, 100); // riff_size passes on the tail alone
    const std::vector<Accepted> cases = {
        {"canonical", canonical_wav(noise_pcm(2000, 1, 500)), 0},
        {"riff_size exactly 1024", exactly_1024, 0},
        {"data size 0", empty_data, 0},
        {"LIST chunk of 1 byte", with_extra("LIST", 1), 1},
        {"LIST chunk of 26 bytes", with_extra("LIST", 26), 26},
        {"LIST chunk of 4,096 bytes", with_extra("LIST", 4096), 4096},
        {"odd LIST chunk without pad", with_extra("LIST", 25), 25},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = build_wav(c.wav);
        StreamInfo stream_info;
        std::uint64_t offset = 0;
        ASSERT_EQ(read_header(file, &stream_info, &offset), WavStatus::ok);
        // The source must be left on the first sample byte, since that is where reading of the
        // audio starts.
        EXPECT_EQ(offset, wav_data_offset(c.wav));
        // Expects the size the fixture forces, if there is one, and otherwise the file's length
        // without the id and the size field. The reader keeps the stated value and does not
        // correct it to the real length.
        EXPECT_EQ(stream_info.riff_size,
                  c.wav.riff_size.value_or(static_cast<std::uint32_t>(file.size() - 8)));
        // Bytes 8 to 21 of the file: the form, the fmt id, the chunk size and the format tag. They
        // are kept as they stand, so the header can be written back unchanged.
        EXPECT_EQ(0, std::memcmp(stream_info.wave_fmt, file.data() + 8, 14));
        EXPECT_EQ(stream_info.channels, 2);
        EXPECT_EQ(stream_info.sample_rate, 44100u);
        // Bytes 28 to 33, the byte rate and block size, are also kept raw.
        EXPECT_EQ(0, std::memcmp(stream_info.rate_align, file.data() + 28, 6));
        EXPECT_EQ(stream_info.bits_per_sample, 16);
        EXPECT_EQ(stream_info.bytes_per_sample, 2);
        EXPECT_EQ(stream_info.extra_length, c.extra_length);
        // The canonical cases have no extra chunk, and reading through an empty optional is
        // undefined, so the check is skipped for them.
        if (c.extra_length != 0) {
            EXPECT_EQ(
                0, std::memcmp(stream_info.extra_body, c.wav.extra->body.data(), c.extra_length));
        }
        // Bytes after the data chunk do not count: in the case with a tail of 1200 bytes this is
        // still 0.
        EXPECT_EQ(stream_info.data_size, c.wav.pcm.size());
    }
}

// The mode does not come from the WAV file, so a caller may set it before reading the header and
// find it unchanged afterwards.
TEST(WavHeader, LeavesModeUntouched) {
    StreamInfo info;
    info.mode = 1;
    EXPECT_EQ(read_header(build_wav(canonical_wav(noise_pcm(2000, 1, 500))), &info), WavStatus::ok);
    EXPECT_EQ(info.mode, 1);
}

// The header built back from what the reader kept is the input's.
TEST(WavHeader, BuildsTheHeaderBack) {
    struct Case {
        const char* name;
        std::optional<WavChunk> extra;
        std::size_t header_bytes;
    };
    const std::vector<Case> cases = {
        {"canonical", std::nullopt, 44},
        {"LIST chunk", chunk("LIST", 26), 78},
        {"LIST chunk of 4,096 bytes", chunk("LIST", 4096), 4148},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavFixture wav = canonical_wav(noise_pcm(2000, 7, 500));
        wav.extra = c.extra;
        const Bytes input = build_wav(wav);
        StreamInfo info;
        ASSERT_EQ(read_header(input, &info), WavStatus::ok);
        Bytes header(max_wav_header_bytes);
        header.resize(build_wav_header(info, header.data()));
        EXPECT_EQ(header.size(), c.header_bytes);
        EXPECT_EQ(wav_header_bytes(info), c.header_bytes);
        EXPECT_EQ(header, Bytes(input.data(), input.data() + c.header_bytes));
    }
}

// Notes on header fields no check value covers: each field that disagrees
// with 16-bit stereo PCM is named, and a sound header has none.
TEST(WavHeaderNotes, NameEveryFieldThatDisagreesWithStereoPcm) {
    WavFixture plain = canonical_wav(noise_pcm(4096, 1, 1000));
    // "INFO", then one sub-chunk of 5 bytes and its pad byte.
    const Bytes info = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5,
                        0,   0,   0,   't', 'i', 't', 'l', 'e', 0};
    plain.extra = WavChunk{"LIST", info, {}, false};
    struct Case {
        const char* name;
        std::uint32_t at; // a byte of the header to change, 0 for none
        std::uint8_t value;
        unsigned notes;
    };
    const Case cases[] = {
        {"sound", 0, 0, 0},
        {"format tag 3", 20, 3, note_format_tag},
        {"sample rate with a bit flipped", 25, 0xac ^ 0x01, note_byte_rate},
        {"byte rate with a bit flipped", 29, 0xb1 ^ 0x10, note_byte_rate},
        {"block align 5", 32, 5, note_block_align},
        {"a sub-chunk longer than the LIST body", 52, 7, note_list_body},
        {"a LIST body too short for its type", 40, 3, note_list_body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes header = build_wav(plain);
        header.resize(44 + 8 + info.size());
        if (c.at != 0)
            header[c.at] = c.value;
        EXPECT_EQ(find_wav_header_notes(header.data(), static_cast<std::uint32_t>(header.size())),
                  c.notes);
    }
    // The last sub-chunk may lack its pad byte.
    Bytes unpadded = build_wav(plain);
    unpadded[40] = static_cast<std::uint8_t>(info.size() - 1);
    EXPECT_EQ(find_wav_header_notes(unpadded.data(), 44 + 8 + 17), 0u);
}

} // namespace
