// The wavexport library, loaded with dlopen as a host loads it, in both builds.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/corpus_test.h"
#include "tests/unit/library/library_fixtures.h"
#include "tests/unit/library/wavexport_loader.h"

using namespace torva;

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t frame_size = 1048576;

// The plain file: a 44-byte header, four frames (the last of 600,000 bytes)
// and a short trailer, Normal mode.
constexpr std::uint32_t plain_data_size = 3 * frame_size + 600000;
constexpr std::uint32_t list_data_size = 40000;

std::string corruption_line(std::uint32_t frame, std::uint32_t byte) {
    return "The decoded file has a corruption in the frame " + std::to_string(frame) +
           "! (around byte " + std::to_string(byte) + ")";
}

// The files of the tests, made on first use in a folder of this process and
// removed at its end.
class Files {
  public:
    ~Files() {
        std::error_code ignored;
        if (!folder_.empty())
            fs::remove_all(folder_, ignored);
    }

    // Path of a .torva file by name; the WAV it restores is wav(name).
    std::string torva(const std::string& name) {
        make(name);
        return (folder_ / (name + ".torva")).string();
    }
    const Bytes& wav(const std::string& name) {
        make(name);
        return wavs_[name];
    }
    std::string missing() { return (folder() / "missing.torva").string(); }
    fs::path folder() {
        if (folder_.empty()) {
            folder_ = fs::temp_directory_path() / ("torva-library-" + std::to_string(getpid()));
            fs::create_directories(folder_);
        }
        return folder_;
    }
    const std::string& error() const { return error_; }

  private:
    void encode(const std::string& name, const WavFixture& fixture, std::uint8_t mode) {
        const Bytes wav = build_wav(fixture);
        const std::string wav_path = (folder() / (name + ".wav")).string();
        if (!write_bytes(wav_path, wav)) {
            error_ = "cannot write " + wav_path;
            return;
        }
        if (!encode_wav(wav_path, (folder() / (name + ".torva")).string(), mode, &error_))
            return;
        wavs_[name] = wav;
    }

    // A copy of the plain file with a change; it restores the plain WAV
    // wherever it is intact.
    template <typename Change> void derive(const std::string& name, Change change) {
        Bytes torva = read_bytes(this->torva("plain"));
        change(torva);
        if (!write_bytes((folder() / (name + ".torva")).string(), torva))
            error_ = "cannot write " + name;
        wavs_[name] = wav("plain");
    }

    void make(const std::string& name) {
        if (wavs_.count(name) != 0)
            return;
        if (name == "plain") {
            WavFixture plain = canonical_wav(music_pcm(plain_data_size, 1));
            plain.tail = noise_pcm(100, 2, 1000);
            encode(name, plain, 0);
        } else if (name == "list") { // a 26-byte LIST chunk, Fast mode
            WavFixture list = canonical_wav(music_pcm(list_data_size, 3));
            list.extra = WavChunk{"LIST", noise_pcm(26, 4, 100), {}, false};
            encode(name, list, 1);
        } else if (name == "empty") { // no samples; the trailer keeps riff_size above 1 KiB
            WavFixture empty = canonical_wav({});
            empty.tail = noise_pcm(1000, 5, 1000);
            encode(name, empty, 0);
        } else if (name == "other_version")
            derive(name, [](Bytes& t) { std::memcpy(t.data(), "TORVA 9.9.9", 11); });
        else if (name == "bad_check") // frame 1's check value
            derive(name, [](Bytes& t) { t[record_offset(t, 1) + 4] ^= 0x01; });
        else if (name == "bad_payload") // a byte in the middle of frame 2's coding
            derive(name, [](Bytes& t) {
                const std::size_t record = record_offset(t, 2);
                t[record + load_le32(t, record) / 2] ^= 0x5a;
            });
        else if (name == "truncated") // ends inside frame 2's record
            derive(name, [](Bytes& t) { t.resize(record_offset(t, 2) + 1000); });
        else if (name == "bad_length") // frame 2's record length below the smallest record
            derive(name, [](Bytes& t) { store_le32(t, record_offset(t, 2), 3); });
        else if (name == "wrapped") // riff_size 4,294,967,290: an image of 4 GiB
            derive(name, [](Bytes& t) { store_le32(t, 12, 4294967290u); });
        else if (name == "largest") // riff_size 4,294,967,287: an image of 4 GiB - 1
            derive(name, [](Bytes& t) { store_le32(t, 12, 4294967287u); });
        else if (name == "long_riff") // riff_size 16 MiB: far more than the file holds
            derive(name, [](Bytes& t) { store_le32(t, 12, 16u << 20); });
        else if (name == "cut_trailer") // ends 40 bytes inside its trailer of 100
            derive(name, [](Bytes& t) { t.resize(t.size() - 40); });
        else if (name == "odd_data_size") // data_size 1 more than the samples coded
            derive(name, [](Bytes& t) { store_le32(t, 48, plain_data_size + 1); });
        else if (name == "short_riff") // riff_size 100: an image of 108 bytes
            derive(name, [](Bytes& t) { store_le32(t, 12, 100); });
        else if (name == "wrong_magic")
            derive(name, [](Bytes& t) { std::memcpy(t.data(), "RIFF", 4); });
        else if (name == "three_bytes")
            derive(name, [](Bytes& t) { t.resize(3); });
        else if (name == "magic_only") // the magic and the mode byte, no more
            derive(name, [](Bytes& t) { t.resize(12); });
        else
            error_ = "no test file " + name;
    }

    fs::path folder_;
    std::map<std::string, Bytes> wavs_;
    std::string error_;
};

Files files;

// Images left behind on purpose stay reachable here, to the end of the
// process (a plain array: it is not destroyed before the leak check runs).
const void* kept_images[16];
int kept_image_count = 0;

struct Decoded {
    std::uint32_t size = 0;
    bool returned = false;
    Bytes image;                    // the first `size` bytes at the returned address
    std::vector<std::string> lines; // printed by EXPORT_WAV
};

class WavExportTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!can_run_build(GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << GetParam() << " build";
        std::string error;
        api = load_wavexport(GetParam(), &error);
        ASSERT_NE(api, nullptr) << error;
    }

    // The host's calling order: size, image, read, release. EXPORT_SIZE and
    // EXPORT_DELETE must print nothing on these files.
    Decoded decode(const std::string& path, std::int32_t threads) {
        Decoded result;
        EXPECT_EQ(capture_stdout([&] { result.size = api->size(path.c_str()); }), "");
        const std::string printed = capture_stdout([&] {
            const auto* bytes = static_cast<const std::uint8_t*>(api->wav(path.c_str(), threads));
            result.returned = bytes != nullptr;
            if (bytes != nullptr)
                result.image.assign(bytes, bytes + result.size);
        });
        result.lines = split_lines(printed);
        EXPECT_EQ(capture_stdout([&] { api->release(); }), "");
        return result;
    }

    const WavExport* api = nullptr;
};

// Exactly the given lines, then one time line.
void expect_lines_then_time(const std::vector<std::string>& lines,
                            const std::vector<std::string>& expected) {
    ASSERT_EQ(lines.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]);
    EXPECT_TRUE(is_time_line(lines.back())) << lines.back();
}

TEST_P(WavExportTest, ImageIsTheWavFile) {
    for (const char* name : {"plain", "list", "empty", "other_version"}) {
        SCOPED_TRACE(name);
        const std::string path = files.torva(name);
        ASSERT_EQ(files.error(), "");
        const Decoded decoded = decode(path, 1);
        EXPECT_EQ(decoded.size, files.wav(name).size());
        ASSERT_TRUE(decoded.returned);
        EXPECT_TRUE(decoded.image == files.wav(name));
        expect_lines_then_time(decoded.lines, {});
    }
}

TEST_P(WavExportTest, CorpusFileComesBack) {
    std::vector<fs::path> wavs = corpus_wav_files();
    TORVA_NEED_CORPUS(wavs, "the decode of a real recording");
    // The smallest recording.
    const fs::path wav =
        *std::min_element(wavs.begin(), wavs.end(), [](const auto& a, const auto& b) {
            return fs::file_size(a) < fs::file_size(b);
        });
    const std::string torva = (files.folder() / "corpus.torva").string();
    std::string error;
    ASSERT_TRUE(encode_wav(wav.string(), torva, 0, &error)) << error;
    const Decoded decoded = decode(torva, 2);
    EXPECT_TRUE(decoded.image == read_bytes(wav.string()));
    expect_lines_then_time(decoded.lines, {});
}

TEST_P(WavExportTest, ListChunkMovesTheSamples) {
    const std::string path = files.torva("list");
    ASSERT_EQ(files.error(), "");
    const Decoded decoded = decode(path, 1);
    ASSERT_EQ(decoded.image.size(), 78u + list_data_size);
    const Bytes& image = decoded.image;
    EXPECT_EQ(std::string(image.begin() + 36, image.begin() + 40), "LIST");
    EXPECT_EQ(load_le32(image, 40), 26u);
    EXPECT_EQ(std::string(image.begin() + 70, image.begin() + 74), "data");
    EXPECT_EQ(load_le32(image, 74), list_data_size);
    EXPECT_TRUE(std::equal(image.begin() + 78, image.end(), files.wav("list").begin() + 78));
}

// The cases that run threads, in a suite of their own so that they also run
// under ThreadSanitizer.
class ThreadsWavExport : public WavExportTest {};

TEST_P(ThreadsWavExport, CountsGiveTheSameImage) {
    const std::string path = files.torva("plain");
    ASSERT_EQ(files.error(), "");
    // Out-of-range counts are clamped: -5 decodes on the calling thread, 5000 as 1,024.
    for (std::int32_t threads : {0, 1, 2, 8, 256, 1024, -5, 5000}) {
        SCOPED_TRACE(threads);
        const Decoded decoded = decode(path, threads);
        ASSERT_TRUE(decoded.returned);
        EXPECT_TRUE(decoded.image == files.wav("plain"));
        expect_lines_then_time(decoded.lines, {});
    }
}

// A host with several threads, calling one at a time as the header asks:
// every call sees its own image, and the workers of each call are joined
// before the next one starts.
TEST_P(ThreadsWavExport, OfTheHostTakeTurns) {
    const std::string plain = files.torva("plain");
    const std::string list = files.torva("list");
    ASSERT_EQ(files.error(), "");
    std::mutex turn;
    std::atomic<int> wrong{0};
    std::vector<std::thread> hosts;
    for (int h = 0; h < 3; ++h) {
        hosts.emplace_back([&, h] {
            for (int round = 0; round < 2; ++round) {
                const bool use_plain = (h + round) % 2 == 0;
                const std::string& path = use_plain ? plain : list;
                std::lock_guard<std::mutex> lock(turn);
                Decoded decoded;
                capture_stdout([&] {
                    decoded.size = api->size(path.c_str());
                    const auto* bytes =
                        static_cast<const std::uint8_t*>(api->wav(path.c_str(), 1 + h));
                    if (bytes != nullptr)
                        decoded.image.assign(bytes, bytes + decoded.size);
                    api->release();
                });
                if (decoded.image != files.wav(use_plain ? "plain" : "list"))
                    ++wrong;
            }
        });
    }
    for (std::thread& host : hosts)
        host.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_P(WavExportTest, DamagedFrameIsReportedAndTheImageKeepsItsSize) {
    struct Case {
        const char* name;
        std::uint32_t frame;
    };
    for (const Case& c : {Case{"bad_check", 1}, Case{"bad_payload", 2}}) {
        for (std::int32_t threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads));
            const std::string path = files.torva(c.name);
            ASSERT_EQ(files.error(), "");
            const Decoded decoded = decode(path, threads);
            ASSERT_TRUE(decoded.returned);
            expect_lines_then_time(decoded.lines, {corruption_line(c.frame, c.frame * frame_size)});
            const Bytes& wav = files.wav("plain");
            ASSERT_EQ(decoded.image.size(), wav.size());
            // Everything but the damaged frame's samples is intact.
            const std::size_t start = 44 + std::size_t{c.frame} * frame_size;
            EXPECT_TRUE(std::equal(wav.data(), wav.data() + start, decoded.image.data()));
            EXPECT_TRUE(std::equal(wav.data() + start + frame_size, wav.data() + wav.size(),
                                   decoded.image.data() + start + frame_size));
        }
    }
    // A wrong check value over intact samples: the samples come back all the same.
    EXPECT_TRUE(decode(files.torva("bad_check"), 1).image == files.wav("plain"));
}

TEST_P(WavExportTest, UnreadableRecordEndsTheFileAndKeepsTheFramesBefore) {
    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"truncated", "The TORVA file is cut short in the frame 2!"},
        {"bad_length", "The TORVA file has a damaged record length in the frame 2!"},
    };
    for (const Case& c : cases) {
        for (std::int32_t threads : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads));
            const std::string path = files.torva(c.name);
            ASSERT_EQ(files.error(), "");
            const Decoded decoded = decode(path, threads);
            ASSERT_TRUE(decoded.returned);
            expect_lines_then_time(decoded.lines, {c.line});
            const Bytes& wav = files.wav("plain");
            ASSERT_EQ(decoded.image.size(), wav.size());
            EXPECT_TRUE(
                std::equal(wav.begin(), wav.begin() + 44 + 2 * frame_size, decoded.image.begin()));
        }
    }
}

TEST_P(WavExportTest, ContentLongerThanTheImageStopsAtItsEnd) {
    struct Case {
        const char* name;
        std::uint32_t size;
    };
    for (const Case& c : {Case{"short_riff", 108}}) {
        for (std::int32_t threads : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads));
            const std::string path = files.torva(c.name);
            ASSERT_EQ(files.error(), "");
            const Decoded decoded = decode(path, threads);
            EXPECT_EQ(decoded.size, c.size);
            ASSERT_TRUE(decoded.returned);
            const std::string overrun_line = "The decoded file does not fit its WAV image! (image "
                                             "of " +
                                             std::to_string(c.size) + " bytes)";
            expect_lines_then_time(decoded.lines, {overrun_line});
            // The header as it stands in the file, then the samples, up to the end.
            Bytes expected(files.wav("plain").begin(), files.wav("plain").begin() + c.size);
            if (c.size >= 8)
                store_le32(expected, 4, c.size - 8);
            EXPECT_TRUE(decoded.image == expected);
        }
    }
}

TEST_P(WavExportTest, UnusableFileIsRefusedAndTheHostGoesOn) {
    struct Case {
        std::string path;
        const char* line;
    };
    const Case cases[] = {
        {files.missing(), "TORVA file could not read!"},
        {files.torva("wrong_magic"), "Only TORVA file type is supported for input!"},
        {files.torva("three_bytes"), "Only TORVA file type is supported for input!"},
        {files.torva("magic_only"), "TORVA file is incomplete!"},
        {files.torva("wrapped"), "The WAV image of this file would be 4 GiB or more!"},
    };
    ASSERT_EQ(files.error(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::uint32_t size = 1;
        EXPECT_EQ(capture_stdout([&] { size = api->size(c.path.c_str()); }),
                  std::string(c.line) + "\n");
        EXPECT_EQ(size, 0u);
        const void* image = &size;
        EXPECT_EQ(capture_stdout([&] { image = api->wav(c.path.c_str(), 2); }),
                  std::string(c.line) + "\n");
        EXPECT_EQ(image, nullptr);
    }
    EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(api->size(nullptr), 0u); }),
              "TORVA file could not read!\n");
    // Still alive, and the library decodes the next file as usual.
    EXPECT_TRUE(decode(files.torva("list"), 1).image == files.wav("list"));
}

// What the file does not hold reads as zeros, never as bytes left in memory
// by an earlier image, and the shortfall is reported.
TEST_P(WavExportTest, ImagePartsNeverDecodedAreZero) {
    struct Case {
        const char* name;
        std::uint32_t size;
        std::string line;
        std::size_t stored; // bytes of the image that the file holds
    };
    const std::size_t plain = files.wav("plain").size();
    const Case cases[] = {
        {"cut_trailer", static_cast<std::uint32_t>(plain),
         "The TORVA file is cut short in its trailer! (40 bytes missing)", plain - 40},
        {"long_riff", (16u << 20) + 8,
         "The TORVA file is cut short in its trailer! (" + std::to_string((16u << 20) + 8 - plain) +
             " bytes missing)",
         plain},
    };
    ASSERT_EQ(files.error(), "");
    for (const Case& c : cases) {
        for (std::int32_t threads : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads));
            // An image full of audio first, released: its memory is the
            // likeliest to come back.
            decode(files.torva("plain"), 1);
            const Decoded decoded = decode(files.torva(c.name), threads);
            ASSERT_TRUE(decoded.returned);
            EXPECT_EQ(decoded.size, c.size);
            expect_lines_then_time(decoded.lines, {c.line});
            const Bytes& wav = files.wav("plain");
            // What the file holds, with the RIFF size it has, then zeros.
            EXPECT_TRUE(std::equal(wav.begin() + 8, wav.begin() + static_cast<long>(c.stored),
                                   decoded.image.begin() + 8));
            EXPECT_TRUE(std::all_of(decoded.image.begin() + static_cast<long>(c.stored),
                                    decoded.image.end(), [](std::uint8_t b) { return b == 0; }));
        }
    }
}

// Only whole sample pairs are coded: a data size of one byte more can never
// come back whole, whatever the check value says.
TEST_P(WavExportTest, DataSizeOfPartPairsIsReported) {
    const std::string path = files.torva("odd_data_size");
    ASSERT_EQ(files.error(), "");
    const Decoded decoded = decode(path, 2);
    ASSERT_TRUE(decoded.returned);
    expect_lines_then_time(decoded.lines,
                           {"The TORVA file's data size is not a multiple of 4! (the last 1 "
                            "bytes cannot be restored)"});
    Bytes expected = files.wav("plain");
    store_le32(expected, 40, plain_data_size + 1);
    EXPECT_TRUE(decoded.image == expected);
}

TEST_P(WavExportTest, LargestImageSizeIsAnswered) {
    const std::string path = files.torva("largest");
    ASSERT_EQ(files.error(), "");
    std::uint32_t size = 0;
    EXPECT_EQ(capture_stdout([&] { size = api->size(path.c_str()); }), "");
    EXPECT_EQ(size, 0xffffffffu);
}

TEST_P(WavExportTest, ReleaseIsHarmlessWithoutAnImage) {
    const std::string path = files.torva("list");
    ASSERT_EQ(files.error(), "");
    EXPECT_EQ(capture_stdout([&] { api->release(); }), "");
    const Decoded first = decode(path, 1);
    EXPECT_EQ(capture_stdout([&] { api->release(); }), ""); // a second release
    const Decoded second = decode(path, 2);
    EXPECT_TRUE(first.image == second.image);
    EXPECT_TRUE(second.image == files.wav("list"));
}

TEST_P(WavExportTest, ImageHeldAcrossTheNextExportStaysValid) {
    const std::string list = files.torva("list");
    const std::string empty = files.torva("empty");
    ASSERT_EQ(files.error(), "");
    const std::uint8_t* held = nullptr;
    capture_stdout([&] { held = static_cast<const std::uint8_t*>(api->wav(list.c_str(), 1)); });
    ASSERT_NE(held, nullptr);
    kept_images[kept_image_count++ % 16] = held; // never released: the library forgets it
    const Decoded next = decode(empty, 1);
    EXPECT_TRUE(next.image == files.wav("empty"));
    const Bytes& wav = files.wav("list");
    EXPECT_TRUE(std::equal(wav.begin(), wav.end(), held));
}

INSTANTIATE_TEST_SUITE_P(Builds, WavExportTest, ::testing::ValuesIn(wavexport_builds()),
                         [](const auto& build) { return build.param; });
INSTANTIATE_TEST_SUITE_P(Builds, ThreadsWavExport, ::testing::ValuesIn(wavexport_builds()),
                         [](const auto& build) { return build.param; });

TEST(WavExportBuilds, GiveIdenticalImages) {
    if (!can_run_build("avx"))
        GTEST_SKIP() << "this processor has no AVX";
    std::string error;
    const WavExport* baseline = load_wavexport("baseline", &error);
    const WavExport* avx = load_wavexport("avx", &error);
    ASSERT_TRUE(baseline != nullptr && avx != nullptr) << error;
    // Damaged frames included: both builds decode garbage to the same bytes.
    for (const char* name : {"plain", "list", "bad_payload", "truncated"}) {
        SCOPED_TRACE(name);
        const std::string path = files.torva(name);
        ASSERT_EQ(files.error(), "");
        Bytes images[2];
        const WavExport* builds[2] = {baseline, avx};
        for (int b = 0; b < 2; ++b) {
            capture_stdout([&] {
                const std::uint32_t size = builds[b]->size(path.c_str());
                const auto* bytes =
                    static_cast<const std::uint8_t*>(builds[b]->wav(path.c_str(), 2));
                if (bytes != nullptr)
                    images[b].assign(bytes, bytes + size);
                builds[b]->release();
            });
        }
        EXPECT_FALSE(images[0].empty());
        EXPECT_TRUE(images[0] == images[1]);
    }
}

TEST(ExampleHost, WritesTheWavImage) {
    const std::string path = files.torva("plain");
    ASSERT_EQ(files.error(), "");
    const fs::path output = files.folder() / "example.wav";
    const fs::path log = files.folder() / "example.log";
    const std::string command = "WAVEXPORT_DIR='" + std::string(WAVEXPORT_DIR) + "' '" +
                                WAV_HOST_PATH + "' '" + path + "' '" + output.string() + "' 2 > '" +
                                log.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(read_bytes(output.string()) == files.wav("plain"));
    const Bytes printed = read_bytes(log.string());
    const std::vector<std::string> lines = split_lines(std::string(printed.begin(), printed.end()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(is_time_line(lines[0])) << lines[0];
}

// A host whose standard output is a pipe nobody reads any more is not ended
// by SIGPIPE when the library prints its time line: the line is lost, the
// image is whole. A host that blocked SIGPIPE itself finds no signal of the
// library's waiting for it.
TEST(ExampleHost, OutlivesAClosedPipeOnStandardOutput) {
    const std::string path = files.torva("plain");
    ASSERT_EQ(files.error(), "");
    const fs::path output = files.folder() / "piped.wav";
    for (const bool host_blocks : {false, true}) {
        SCOPED_TRACE(host_blocks);
        std::filesystem::remove(output);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]); // nobody will read
        const pid_t child = fork();
        if (child == 0) {
            dup2(ends[1], STDOUT_FILENO);
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            sigprocmask(host_blocks ? SIG_BLOCK : SIG_UNBLOCK, &pipe_only, nullptr);
            signal(SIGPIPE, SIG_DFL);
            setenv("WAVEXPORT_DIR", WAVEXPORT_DIR, 1);
            execl(WAV_HOST_PATH, WAV_HOST_PATH, path.c_str(), output.c_str(), "2",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(read_bytes(output.string()) == files.wav("plain"));
    }
}

} // namespace
