// The .torva header: the layout written, read back, and the refusals.
#include "container/torva_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/wav_fixture.h"

using namespace torva;

namespace {

// A StreamInfo as the WAV reader leaves it, with an extra body of extra bytes.
StreamInfo sample_info(std::uint32_t extra, std::uint8_t mode) {
    StreamInfo info;
    // The four bytes all differ, so a wrong byte order or a shifted field shows in the layout
    // test.
    info.riff_size = 0x01020304;
    // Fourteen bytes: "WAVEfmt ", the chunk size 16 in four bytes and the format tag 1 in two. The
    // count leaves out the literal's own terminator.
    std::memcpy(info.wave_fmt, "WAVEfmt \x10\0\0\0\x01\0", 14);
    info.channels = 2;
    info.sample_rate = 48000;
    // Byte rate and block align, matching the fields around them: 48,000 * 4 = 192,000 =
    // 0x0002ee00, lowest byte first, then 4.
    std::memcpy(info.rate_align, "\x00\xee\x02\x00\x04\x00", 6);
    info.bits_per_sample = 16;
    info.bytes_per_sample = 2;
    info.extra_length = extra;
    for (std::uint32_t i = 0; i < extra; ++i)
        info.extra_body[i] = static_cast<std::uint8_t>(i * 7 + 1);
    info.data_size = 0x00a0b0c4;
    info.mode = mode;
    return info;
}

Bytes header_of(const StreamInfo& info) {
    // The builder writes through a bare pointer, so the buffer first gets the largest size and is
    // then cut to the length returned.
    Bytes header(max_container_header_bytes);
    header.resize(build_container_header(info, header.data()));
    return header;
}

TorvaStatus read_header(const Bytes& bytes, StreamInfo* info, std::uint64_t* offset = nullptr) {
    ByteSource source = memory_source(bytes.data(), bytes.size());
    const TorvaStatus status = read_container_header(source, info);
    if (offset != nullptr)
        *offset = source.position;
    return status;
}

TEST(TorvaHeader, WritesTheLayoutAndReadsItBack) {
    // No body, a single byte, an even body of moderate size, and 4,096, the largest length
    // accepted; 4,097 is refused further down.
    for (std::uint32_t extra : {0u, 1u, 30u, 4096u}) {
        for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << extra << " mode " << int(mode));
            const StreamInfo info = sample_info(extra, mode);
            Bytes file = header_of(info);
            // 12 bytes of version text and mode, 32 of fields, 4 of extra_length, the body, then 4
            // of data_size.
            ASSERT_EQ(file.size(), 52u + extra);
            EXPECT_EQ(std::string(file.begin(), file.begin() + 11), "TORVA 0.2.7");
            EXPECT_EQ(file[11], mode);
            const Bytes fields = {0x04, 0x03, 0x02, 0x01, 'W', 'A', 'V', 'E', 'f', 'm',  't',
                                  ' ',  0x10, 0,    0,    0,   1,   0,   2,   0,   0x80, 0xbb,
                                  0,    0,    0,    0xee, 2,   0,   4,   0,   16,  0};
            EXPECT_EQ(Bytes(file.begin() + 12, file.begin() + 44), fields);
            EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 48),
                      (Bytes{static_cast<std::uint8_t>(extra),
                             static_cast<std::uint8_t>(extra >> 8), 0, 0}));
            EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0xc4, 0xb0, 0xa0, 0x00}));

            file.push_back(0x99); // the first byte of a frame record
            StreamInfo back;
            std::uint64_t offset = 0;
            ASSERT_EQ(read_header(file, &back, &offset), TorvaStatus::ok);
            // The reader must stop right before the 0x99, where the frame records begin.
            EXPECT_EQ(offset, 52u + extra);
            EXPECT_EQ(back.mode, mode);
            EXPECT_EQ(back.riff_size, info.riff_size);
            EXPECT_EQ(0, std::memcmp(back.wave_fmt, info.wave_fmt, 14));
            EXPECT_EQ(back.channels, 2);
            EXPECT_EQ(back.sample_rate, 48000u);
            EXPECT_EQ(0, std::memcmp(back.rate_align, info.rate_align, 6));
            EXPECT_EQ(back.bits_per_sample, 16);
            // Not among the stored fields checked above, so the reader has to set it itself.
            EXPECT_EQ(back.bytes_per_sample, 2);
            EXPECT_EQ(back.extra_length, extra);
            EXPECT_EQ(0, std::memcmp(back.extra_body, info.extra_body, extra));
            EXPECT_EQ(back.data_size, info.data_size);
        }
    }
}

TEST(TorvaHeader, AcceptsAnotherVersionText) {
    Bytes file = header_of(sample_info(0, 0));
    // The text has the same length, so the mode at byte 11 stays in place.
    std::memcpy(file.data(), "TORVA 9.9.9", 11);
    StreamInfo info;
    EXPECT_EQ(read_header(file, &info), TorvaStatus::ok);
}

TEST(TorvaHeader, RefusesWhatTheEncoderNeverWrites) {
    const Bytes good = header_of(sample_info(30, 0));
    // Works on a copy of the 82 good bytes. The offset is passed by value and counts on, so
    // consecutive bytes are overwritten from there.
    auto changed = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes file = good;
        for (std::uint8_t byte : bytes)
            file.at(at++) = byte;
        return file;
    };
    auto cut = [&](std::size_t size) { return Bytes(good.data(), good.data() + size); };
    struct Case {
        const char* name;
        Bytes file;
        TorvaStatus status;
    };
    // A file cut inside the five bytes of magic is not_torva; once they are there, a short file is
    // incomplete. The offsets follow the layout: channels at 30, bits at 42, extra_length at 44,
    // the body at 48 and data_size at 78. 4,097 is stored as 01 10 00 00. Only 34 bytes follow the
    // length here, so damaged instead of incomplete shows that the limit is checked before the
    // body is read.
    const std::vector<Case> cases = {
        {"empty", {}, TorvaStatus::not_torva},
        {"four bytes of magic", cut(4), TorvaStatus::not_torva},
        {"other magic", changed(0, {'T', 'O', 'R', 'V', 'B'}), TorvaStatus::not_torva},
        {"a WAV file", build_wav(canonical_wav(noise_pcm(2000, 1, 100))), TorvaStatus::not_torva},
        {"cut in the version", cut(8), TorvaStatus::incomplete},
        {"cut after the magic", cut(11), TorvaStatus::incomplete},
        {"cut in the fields", cut(40), TorvaStatus::incomplete},
        {"cut in extra_length", cut(46), TorvaStatus::incomplete},
        {"cut in the extra body", cut(60), TorvaStatus::incomplete},
        {"cut in data_size", cut(good.size() - 1), TorvaStatus::incomplete},
        {"one channel", changed(30, {1, 0}), TorvaStatus::damaged},
        {"24 bits", changed(42, {24, 0}), TorvaStatus::damaged},
        {"extra_length 4,097", changed(44, {0x01, 0x10, 0, 0}), TorvaStatus::damaged},
        {"extra_length 0xffffffff", changed(44, {0xff, 0xff, 0xff, 0xff}), TorvaStatus::damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamInfo info;
        EXPECT_EQ(read_header(c.file, &info), c.status);
    }
}

TEST(TorvaHeader, SizeQueryReadsOnlyTheMagicModeAndRiffSize) {
    const Bytes good = header_of(sample_info(30, 1));
    struct Case {
        Bytes file;
        TorvaStatus status;
    };
    // riff_size occupies bytes 12 to 15, so 16 bytes are enough and 15 are one short. Four bytes
    // do not complete the magic.
    const std::vector<Case> cases = {
        {good, TorvaStatus::ok},
        {Bytes(good.begin(), good.begin() + 16), TorvaStatus::ok},
        {Bytes(good.begin(), good.begin() + 15), TorvaStatus::incomplete},
        {Bytes(good.begin(), good.begin() + 4), TorvaStatus::not_torva},
    };
    for (const Case& c : cases) {
        ByteSource source = memory_source(c.file.data(), c.file.size());
        std::uint32_t riff_size = 0;
        EXPECT_EQ(read_container_riff_size(source, &riff_size), c.status);
        if (c.status == TorvaStatus::ok) {
            EXPECT_EQ(riff_size, 0x01020304u);
        }
    }
}

TEST(TorvaHeader, RefusalLines) {
    EXPECT_STREQ(torva_status_line(TorvaStatus::cannot_open), "TORVA file could not read!");
    EXPECT_STREQ(torva_status_line(TorvaStatus::not_torva),
                 "Only TORVA file type is supported for input!");
    EXPECT_STREQ(torva_status_line(TorvaStatus::incomplete), "TORVA file is incomplete!");
    EXPECT_STREQ(torva_status_line(TorvaStatus::damaged), "TORVA header is damaged!");
    EXPECT_EQ(torva_status_line(TorvaStatus::ok), nullptr);
}

TEST(TorvaHeader, BoundsRecordsByTheirBlocks) {
    struct Case {
        std::uint32_t frame_size;
        std::uint8_t mode;
        std::uint32_t bound;
    };
    // The bound is 8, plus 12 for each whole four bytes of the frame, plus an amount per block: 30
    // per 16,384 bytes, or 18 per 32,768 in mode 1. A started block counts whole, and an empty
    // frame still has one. 1,048,576 + 8,193 bytes hold 264,192 fours, the odd byte dropped; that
    // is 64.5 blocks, counted as 65. For 1,572,864 bytes in mode 0 the sum is 8 + 4,718,592 + 30 *
    // 96 = 4,721,480.
    const std::vector<Case> cases = {
        {0, 0, 8 + 30},
        {0, 1, 8 + 18},
        {1000, 0, 8 + 12 * 250 + 30},
        {1048576, 0, 8 + 12 * 262144 + 30 * 64},
        {1048576, 1, 8 + 12 * 262144 + 18 * 32},
        {1048576 + 8193, 0, 8 + 12 * (262144 + 2048) + 30 * 65},
        {1572864, 0, 4721480},
        {1572864, 1, 8 + 12 * 393216 + 18 * 48},
        {1572864, 7, 4721480}, // any mode but 1 is Normal
    };
    for (const Case& c : cases) {
        // The mode is cast to int because a std::uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << c.frame_size << " mode " << int(c.mode));
        EXPECT_EQ(record_bound(c.frame_size, c.mode), c.bound);
    }
}

} // namespace
