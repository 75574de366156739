// libtorva's output files: whole or not at all, and nothing replaced or
// removed that the caller did not ask for. The cases that change the
// process (a file size limit, the umask) run in a child process.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"
#include "tests/unit/library/library_fixtures.h"
#include "tests/unit/library/torva_fixtures.h"

using namespace torva;

namespace fs = std::filesystem;

namespace {

class TorvaOutput : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        fixture_ = canonical_wav(music_pcm(2 * test_frame_bytes + 300000, 41)); // two frames
        wav_ = path("in.wav");
        ASSERT_TRUE(write_bytes(wav_, build_wav(fixture_)));
        reference_ = encode_fixture(fixture_, TORVA_MODE_NORMAL).torva;
    }

    // The entries of the folder whose names end in ".part".
    int temporary_files() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder()))
            count += entry.path().extension() == ".part" ? 1 : 0;
        return count;
    }

    // Runs body in a child process; returns its exit status (-1 when it
    // did not exit normally).
    template <typename Body> static int in_child(Body body) {
        const pid_t child = fork();
        if (child == 0)
            _exit(body());
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    WavFixture fixture_;
    std::string wav_;
    Bytes reference_;
};

torva_encode_options options_with(int replace) {
    torva_encode_options options;
    torva_encode_options_init(&options);
    options.replace = replace;
    return options;
}

TEST_F(TorvaOutput, AFullDiskLeavesTheOldFileWhole) {
    const std::string out = path("out.torva");
    const Bytes old_bytes = {1, 2, 3, 4, 5};
    ASSERT_TRUE(write_bytes(out, old_bytes));
    // A file size limit makes the writes fail with EFBIG as a full disk does.
    const int status = in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        return -torva_encode_file(wav_.c_str(), out.c_str(), nullptr);
    });
    EXPECT_EQ(status, -TORVA_ERROR_WRITE);
    EXPECT_TRUE(read_bytes(out) == old_bytes);
    EXPECT_EQ(temporary_files(), 0);
}

TEST_F(TorvaOutput, ADeviceIsWrittenAndNeverRemoved) {
    // A node of the device that is always full, as /dev/full is.
    const std::string node = path("full.torva");
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    EXPECT_EQ(torva_encode_file(wav_.c_str(), node.c_str(), nullptr), TORVA_ERROR_WRITE);
    struct stat status {};
    ASSERT_EQ(lstat(node.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(temporary_files(), 0);
    // The bit bucket takes the file; the node stays.
    const std::string null_node = path("null.torva");
    ASSERT_EQ(mknod(null_node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_EQ(torva_encode_file(wav_.c_str(), null_node.c_str(), nullptr), TORVA_OK);
    ASSERT_EQ(lstat(null_node.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST_F(TorvaOutput, ReplacingFollowsTheCallersChoice) {
    const std::string out = path("out.torva");
    const Bytes old_bytes = {9, 9, 9};
    ASSERT_TRUE(write_bytes(out, old_bytes));
    ASSERT_EQ(chmod(out.c_str(), 0600), 0);

    torva_encode_options keep = options_with(0);
    EXPECT_EQ(torva_encode_file(wav_.c_str(), out.c_str(), &keep), TORVA_ERROR_EXISTS);
    const Bytes wav_bytes = build_wav(fixture_);
    EXPECT_EQ(torva_encode_memory_to_file(wav_bytes.data(), wav_bytes.size(), out.c_str(), &keep),
              TORVA_ERROR_EXISTS);
    EXPECT_TRUE(read_bytes(out) == old_bytes);

    // Replacing (the default) keeps the replaced file's permission bits.
    ASSERT_EQ(torva_encode_file(wav_.c_str(), out.c_str(), nullptr), TORVA_OK);
    EXPECT_TRUE(read_bytes(out) == reference_);
    struct stat status {};
    ASSERT_EQ(stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(temporary_files(), 0);

    // A new file gets what the umask leaves of 0666; the umask is not touched.
    const std::string fresh = path("fresh.torva");
    const int child = in_child([&] {
        umask(027);
        const int result =
            torva_encode_memory_to_file(wav_bytes.data(), wav_bytes.size(), fresh.c_str(), &keep);
        const mode_t after = umask(0);
        struct stat made {};
        stat(fresh.c_str(), &made);
        return result == TORVA_OK && after == 027 && (made.st_mode & 07777) == 0640 ? 0 : 1;
    });
    EXPECT_EQ(child, 0);
    EXPECT_TRUE(read_bytes(fresh) == reference_);
}

// A caller that stops the encode from its progress callback gets no file.
TEST_F(TorvaOutput, ACancelledEncodeLeavesNothing) {
    struct Count {
        int calls = 0;
        std::uint64_t last_done = 0;
        std::uint64_t total = 0;
    } count;
    torva_encode_options options = options_with(1);
    options.progress = [](void* context, std::uint64_t done, std::uint64_t total) {
        auto& c = *static_cast<Count*>(context);
        ++c.calls;
        c.last_done = done;
        c.total = total;
        return c.calls == 1 ? 1 : 0;
    };
    options.progress_context = &count;
    const std::string out = path("out.torva");
    EXPECT_EQ(torva_encode_file(wav_.c_str(), out.c_str(), &options), TORVA_ERROR_CANCELLED);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(temporary_files(), 0);
    EXPECT_EQ(count.calls, 1);
    EXPECT_EQ(count.last_done, test_frame_bytes);
    EXPECT_EQ(count.total, fixture_.pcm.size());

    // Progress runs to the whole size when nothing stops it; an options
    // struct of the first version (no replace or progress) still works.
    count = Count{};
    options.progress = [](void* context, std::uint64_t done, std::uint64_t total) {
        auto& c = *static_cast<Count*>(context);
        ++c.calls;
        c.last_done = done;
        c.total = total;
        return 0;
    };
    ASSERT_EQ(torva_encode_file(wav_.c_str(), out.c_str(), &options), TORVA_OK);
    EXPECT_EQ(count.calls, 2);
    EXPECT_EQ(count.last_done, count.total);
    torva_encode_options first = options_with(0);
    first.struct_size = offsetof(torva_encode_options, replace);
    EXPECT_EQ(torva_encode_file(wav_.c_str(), out.c_str(), &first), TORVA_OK);
    EXPECT_TRUE(read_bytes(out) == reference_);
}

// A file that another program creates under the output's name while the
// encode runs is kept, with replace 0 or 1 alike: replacing applies to
// what stood there at the start (TORVA_ERROR_EXISTS, nothing left behind).
TEST_F(TorvaOutput, AFileCreatedMeanwhileIsNeverReplaced) {
    const std::string out = path("out.torva");
    for (const int replace : {0, 1}) {
        SCOPED_TRACE(replace);
        fs::remove(out);
        torva_encode_options options = options_with(replace);
        options.progress = [](void* context, std::uint64_t, std::uint64_t) {
            const auto& name = *static_cast<const std::string*>(context);
            if (!fs::exists(name)) {
                EXPECT_TRUE(write_bytes(name, Bytes{'o', 't', 'h', 'e', 'r'}));
            }
            return 0;
        };
        options.progress_context = const_cast<std::string*>(&out);
        EXPECT_EQ(torva_encode_file(wav_.c_str(), out.c_str(), &options), TORVA_ERROR_EXISTS);
        EXPECT_TRUE(read_bytes(out) == (Bytes{'o', 't', 'h', 'e', 'r'}));
        EXPECT_EQ(temporary_files(), 0);
    }
}

// Names up to the file system's limit can be written: the temporary name
// is shortened to fit.
TEST_F(TorvaOutput, TheLongestNamesCanBeWritten) {
    for (const std::size_t length : {244u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 6, 'n') + ".torva";
        ASSERT_EQ(torva_encode_file(wav_.c_str(), path(name).c_str(), nullptr), TORVA_OK);
        EXPECT_TRUE(read_bytes(path(name)) == reference_);
    }
    EXPECT_EQ(temporary_files(), 0);
}

// torva_decode_to_file writes the WAV file as the encode calls write theirs,
// and never lets a damaged decode take the place of a file.
TEST_F(TorvaOutput, DecodingToAFileKeepsWhatWasThere) {
    const Bytes wav = build_wav(fixture_);
    Bytes damaged = reference_;
    damaged[damaged.size() / 2] ^= 0x20;
    const std::string out = path("out.wav");
    struct Case {
        const char* name;
        const Bytes* torva;
        bool existing; // a file stands under the name first
        int replace;
        int status;
        bool written; // out.wav holds what the file restores afterwards
    };
    const Case cases[] = {
        {"intact, new", &reference_, false, 0, TORVA_OK, true},
        {"intact, over a file", &reference_, true, 1, TORVA_OK, true},
        {"intact, a file not to replace", &reference_, true, 0, TORVA_ERROR_EXISTS, false},
        {"damaged, over a file", &damaged, true, 1, TORVA_ERROR_DAMAGED, false},
        {"damaged, new: what could be restored", &damaged, false, 1, TORVA_ERROR_DAMAGED, true},
    };
    const Bytes old_bytes = {7, 7, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(out);
        if (c.existing) {
            ASSERT_TRUE(write_bytes(out, old_bytes));
        }
        Handle handle;
        ASSERT_EQ(torva_open_memory(c.torva->data(), c.torva->size(), &handle.h), TORVA_OK);
        int damages = 0;
        EXPECT_EQ(torva_decode_to_file(
                      handle.h, out.c_str(), c.replace, 2,
                      [](void* count, const torva_damage*) { ++*static_cast<int*>(count); },
                      &damages),
                  c.status);
        EXPECT_EQ(damages, c.torva == &damaged ? 1 : 0);
        const Bytes now = read_bytes(out);
        if (c.written && c.torva == &reference_)
            EXPECT_TRUE(now == wav);
        else if (c.written)
            EXPECT_EQ(now.size(), wav.size());
        else
            EXPECT_TRUE(now == old_bytes);
        EXPECT_EQ(temporary_files(), 0);
    }
    // A full disk leaves the old file whole.
    ASSERT_TRUE(write_bytes(out, old_bytes));
    const int status = in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        torva_handle* handle = nullptr;
        torva_open_memory(reference_.data(), reference_.size(), &handle);
        const int result = torva_decode_to_file(handle, out.c_str(), 1, 1, nullptr, nullptr);
        torva_close(handle);
        return -result;
    });
    EXPECT_EQ(status, -TORVA_ERROR_WRITE);
    EXPECT_TRUE(read_bytes(out) == old_bytes);
    EXPECT_EQ(temporary_files(), 0);
}

} // namespace
