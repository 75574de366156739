// Every way a libtorva call can refuse: a status code, never an end of the
// host process, and nothing printed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/byte_order.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/library/torva_fixtures.h"

using namespace torva;

namespace {

using TorvaErrors = TempFolderTest;

// Gives the status alone. A handle that did open is closed by Handle's destructor on return, and a
// refused one leaves null there, which torva_close accepts.
int open_bytes(const Bytes& bytes) {
    Handle handle;
    return torva_open_memory(bytes.data(), bytes.size(), &handle.h);
}

TEST_F(TorvaErrors, UnusableFilesAreRefusedWithACode) {
    const Bytes& good = shared_file("extra_frame", TORVA_MODE_NORMAL).torva;
    Bytes wrong_magic = good;
    std::memcpy(wrong_magic.data(), "RIFF", 4);
    Bytes mono = good;
    // The WAV header stands 8 bytes into the .torva file, so its channel count, at offset 22 of a
    // canonical header, is found at 30. The RIFF size read at 12 below is offset 4 in the same
    // way.
    write_le16(mono.data() + 30, 1);
    const Bytes header_cut(good.begin(), good.begin() + 40);
    const Bytes three(good.begin(), good.begin() + 3);
    EXPECT_EQ(open_bytes(wrong_magic), TORVA_ERROR_NOT_TORVA);
    EXPECT_EQ(open_bytes(three), TORVA_ERROR_NOT_TORVA);
    // An empty vector may give a null pointer, but with size 0 this still counts as a file that is
    // not a .torva. Null with a size of 10, in the next test, is a bad argument.
    EXPECT_EQ(open_bytes(Bytes{}), TORVA_ERROR_NOT_TORVA);
    // The magic is there but the header is not complete, which gets a code of its own; three bytes
    // cannot even hold the magic.
    EXPECT_EQ(open_bytes(header_cut), TORVA_ERROR_INCOMPLETE);
    EXPECT_EQ(open_bytes(mono), TORVA_ERROR_HEADER);

    Handle kept;
    ASSERT_EQ(torva_open_memory(good.data(), good.size(), &kept.h), TORVA_OK);
    // A second pointer to the same open handle. The refused open nulls this copy only, and `kept`
    // still closes the real one.
    torva_handle* handle = kept.h; // a refusal sets it to null
    EXPECT_EQ(torva_open_file(path("missing.torva").c_str(), &handle), TORVA_ERROR_OPEN);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(torva_open_file(folder().c_str(), &handle), TORVA_ERROR_NOT_TORVA); // a folder
    std::uint64_t size = 0;
    EXPECT_EQ(torva_wav_size_file(path("missing.torva").c_str(), &size), TORVA_ERROR_OPEN);
    ASSERT_TRUE(write_bytes(path("mono.torva"), mono));
    // The size call answers from the RIFF size and does not judge the format, so it accepts the
    // mono file that opening refuses.
    EXPECT_EQ(torva_wav_size_file(path("mono.torva").c_str(), &size), TORVA_OK);
    // Reading the size from `good` is fine because `mono` differs from it only in the channel
    // count. The 8 adds the bytes that a RIFF size leaves out.
    EXPECT_EQ(size, read_le32(good.data() + 12) + 8u);
}

TEST_F(TorvaErrors, BadArgumentsAreRefusedWithACode) {
    const Bytes& good = shared_file("extra_frame", TORVA_MODE_NORMAL).torva;
    torva_info info;
    std::int16_t samples[2];
    std::uint64_t position;
    torva_handle* none = nullptr;
    EXPECT_EQ(torva_open_file(nullptr, &none), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_open_file("x", nullptr), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_open_memory(nullptr, 10, &none), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    Handle handle;
    ASSERT_EQ(torva_open_memory(good.data(), good.size(), &handle.h), TORVA_OK);
    EXPECT_EQ(torva_get_info(nullptr, &info), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_get_info(handle.h, nullptr), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_read(nullptr, samples, 1, nullptr), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_read(handle.h, nullptr, 1, nullptr), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_seek(nullptr, 0), TORVA_ERROR_ARGUMENT);
    // The file holds (2,097,152 + 600,000) / 4 = 674,288 sample frames, and this asks for one
    // position beyond that end.
    EXPECT_EQ(torva_seek(handle.h, (2 * test_frame_bytes + 600000) / 4 + 1), TORVA_ERROR_RANGE);
    EXPECT_EQ(torva_tell(nullptr, &position), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_tell(handle.h, nullptr), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_verify(nullptr, 1, nullptr, nullptr), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_verify(handle.h, -1, nullptr, nullptr), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_verify(handle.h, TORVA_MAX_THREADS + 1, nullptr, nullptr),
              TORVA_ERROR_ARGUMENT);
    Bytes image(10);
    // A null buffer of size 0 is a bad argument and not a short buffer; the next call, with a real
    // pointer to ten bytes, gets the buffer code.
    EXPECT_EQ(torva_decode_wav(handle.h, nullptr, 0, 1, nullptr, nullptr), TORVA_ERROR_ARGUMENT);
    EXPECT_EQ(torva_decode_wav(handle.h, image.data(), image.size(), 1, nullptr, nullptr),
              TORVA_ERROR_BUFFER);
    EXPECT_EQ(torva_wav_size_file(nullptr, &position), TORVA_ERROR_ARGUMENT);
    // Closing null must do nothing: Handle's destructor relies on it whenever an open was refused.
    torva_close(nullptr);
    EXPECT_EQ(torva_damage_line(nullptr, nullptr, 0), 0u);
}

TEST_F(TorvaErrors, EncodeRefusalsLeaveNoOutput) {
    const std::string wav = path("in.wav");
    const std::string out = path("out.torva");
    WavFixture eight_bit = canonical_wav(music_pcm(40000, 2));
    eight_bit.bits_per_sample = 8;
    // 400 sample bytes and a 44-byte header make 444 bytes, below the 1 KiB that the encoder asks
    // for.
    const Bytes tiny = build_wav(canonical_wav(music_pcm(400, 2)));
    const Bytes whole = build_wav(canonical_wav(music_pcm(40000, 3)));
    struct Case {
        const char* name;
        Bytes input;
        int status;
    };
    const Case cases[] = {
        {"not RIFF", Bytes(2000, 'x'), TORVA_ERROR_NOT_WAV},
        {"below 1 KiB", tiny, TORVA_ERROR_WAV_TOO_SMALL},
        {"cut short", Bytes(whole.begin(), whole.begin() + 20000), TORVA_ERROR_WAV_INCOMPLETE},
        {"8-bit", build_wav(eight_bit), TORVA_ERROR_WAV_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_bytes(wav, c.input));
        EXPECT_EQ(torva_encode_file(wav.c_str(), out.c_str(), nullptr), c.status);
        // No case may create the file, so the check keeps its meaning from one case to the next.
        EXPECT_FALSE(std::filesystem::exists(out));
        // This receiver accepts everything by returning 0, so the status can only come from the
        // input itself.
        EXPECT_EQ(torva_encode_memory(
                      c.input.data(), c.input.size(), [](void*, const void*, size_t) { return 0; },
                      nullptr, nullptr),
                  c.status);
    }
    const Bytes good = build_wav(canonical_wav(music_pcm(40000, 4)));
    ASSERT_TRUE(write_bytes(wav, good));
    EXPECT_EQ(torva_encode_file(path("missing.wav").c_str(), out.c_str(), nullptr),
              TORVA_ERROR_OPEN);
    EXPECT_EQ(torva_encode_file(wav.c_str(), path("no/such/folder.torva").c_str(), nullptr),
              TORVA_ERROR_CREATE);
    // Writing over the input is refused before any byte goes out, as the next check shows.
    EXPECT_EQ(torva_encode_file(wav.c_str(), wav.c_str(), nullptr), TORVA_ERROR_ARGUMENT);
    EXPECT_TRUE(read_bytes(wav) == good); // the input is untouched
    EXPECT_EQ(torva_encode_file(nullptr, out.c_str(), nullptr), TORVA_ERROR_ARGUMENT);
    // A receiver that refuses the bytes stops the encode.
    EXPECT_EQ(torva_encode_memory(
                  good.data(), good.size(), [](void*, const void*, size_t) { return 1; }, nullptr,
                  nullptr),
              TORVA_ERROR_WRITE);
    EXPECT_EQ(torva_encode_memory(good.data(), good.size(), nullptr, nullptr, nullptr),
              TORVA_ERROR_ARGUMENT);
    torva_encode_options options;
    torva_encode_options_init(&options);
    // The unary plus turns each lambda into a plain function pointer. Without it the four would
    // have four different types, and the braced list could not be deduced.
    for (const auto& change : {+[](torva_encode_options& o) { o.level = 7; },
                               +[](torva_encode_options& o) { o.threads = -1; },
                               +[](torva_encode_options& o) { o.threads = 1025; },
                               +[](torva_encode_options& o) { o.struct_size = 4; }}) {
        // A fresh copy for each change, so that exactly one field is wrong at a time.
        torva_encode_options bad = options;
        change(bad);
        EXPECT_EQ(torva_encode_file(wav.c_str(), out.c_str(), &bad), TORVA_ERROR_ARGUMENT);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(TorvaErrorStrings, EveryCodeHasASentence) {
    EXPECT_STREQ(torva_error_string(TORVA_OK), "no error");
    // The codes are negative and run down without a gap from TORVA_ERROR_ARGUMENT to
    // TORVA_ERROR_LENGTH. A code placed below the last one is not checked until this bound moves.
    for (int status = TORVA_ERROR_ARGUMENT; status >= TORVA_ERROR_LENGTH; --status)
        EXPECT_STRNE(torva_error_string(status), "unknown error code") << status;
    EXPECT_STREQ(torva_error_string(1), "unknown error code");
    EXPECT_STREQ(torva_error_string(-1000), "unknown error code");
}

// A host built with the first version's header has a 16-byte options
// struct and calls the first version's init: nothing past it is written.
// The init of this header writes as many bytes as it is told.
TEST(TorvaOptions, InitWritesNoMoreThanTheCallersStruct) {
    constexpr std::size_t first_version_bytes = 16;
    // The union lets the test look at the raw bytes behind the options, including those past the
    // size that the init was given.
    union {
        torva_encode_options options;
        unsigned char bytes[sizeof(torva_encode_options)];
    } space;
    for (const std::size_t size : {first_version_bytes, sizeof(torva_encode_options)}) {
        SCOPED_TRACE(size);
        std::memset(space.bytes, 0xa5, sizeof space.bytes);
        // The parentheses around the name keep a function-like macro from expanding, so this calls
        // the function itself. The other branch goes through the header's macro, which passes the
        // caller's size along.
        if (size == first_version_bytes)
            (torva_encode_options_init)(&space.options); // the first version's call
        else
            torva_encode_options_init(&space.options);
        EXPECT_EQ(space.options.struct_size, size);
        EXPECT_EQ(space.options.level, TORVA_MODE_NORMAL);
        EXPECT_EQ(space.options.threads, 1);
        // On the full-size pass, size equals the whole union and the loop has nothing to check.
        for (std::size_t i = size; i < sizeof space.bytes; ++i)
            ASSERT_EQ(space.bytes[i], 0xa5) << "byte " << i;
        // `replace` lies past the first 16 bytes, so after the first version's init it still holds
        // the 0xa5 fill and has no value to test.
        if (size > first_version_bytes) {
            EXPECT_EQ(space.options.replace, 1);
        }
    }
}

} // namespace
