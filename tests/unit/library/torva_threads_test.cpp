// libtorva handles on several host threads at once (also run under
// ThreadSanitizer: the suite's name carries "Threads").
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/unit/library/torva_fixtures.h"

using namespace torva;

namespace {

using ThreadsTorvaHandles = TempFolderTest;

// Streams the whole file, then decodes and verifies it on two workers of
// its own; returns what went wrong, or "".
std::string decode_everything(torva_handle* handle, const TorvaFile& file) {
    // Problems come back as text and not as assertions, so each thread hands its result to the
    // test, which checks it after the join.
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t> piece(2 * 100000);
    std::size_t got = 0;
    // An error ends this loop just as the end of the audio does; the length check below catches a
    // stream that stopped early.
    while (torva_read(handle, piece.data(), 100000, &got) == TORVA_OK && got > 0)
        samples.insert(samples.end(), piece.data(), piece.data() + 2 * got);
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != sample_at(file, i))
            return "streamed sample " + std::to_string(i);
    // 500 is the trailer length of long_last. Adding on the left avoids an unsigned subtraction
    // that could wrap.
    if (samples.size() * 2 + file.data_offset + 500 < file.wav.size())
        return "streamed too few samples";
    Bytes image(file.wav.size());
    if (torva_decode_wav(handle, image.data(), image.size(), 2, nullptr, nullptr) != TORVA_OK ||
        image != file.wav)
        return "image";
    if (torva_verify(handle, 2, nullptr, nullptr) != TORVA_OK)
        return "verify";
    return "";
}

// The two handles differ in file, mode and source.
TEST_F(ThreadsTorvaHandles, TwoHandlesDecodeTwoFilesAtOnce) {
    // Both fixtures are fetched before a thread starts, so the threads only read them.
    const TorvaFile& first = shared_file("long_last", TORVA_MODE_NORMAL);
    const TorvaFile& second = shared_file("extra_frame", TORVA_MODE_FAST);
    const std::string first_path = path("first.torva");
    ASSERT_TRUE(write_bytes(first_path, first.torva));
    // Each thread writes its own element, so no lock is needed.
    std::string results[2];
    std::thread from_file([&] {
        Handle handle;
        if (torva_open_file(first_path.c_str(), &handle.h) != TORVA_OK)
            results[0] = "open";
        else
            results[0] = decode_everything(handle.h, first);
    });
    std::thread from_memory([&] {
        Handle handle;
        if (torva_open_memory(second.torva.data(), second.torva.size(), &handle.h) != TORVA_OK)
            results[1] = "open";
        else
            results[1] = decode_everything(handle.h, second);
    });
    // Both joins must come before the results are read, and before the variables the threads hold
    // by reference go away.
    from_file.join();
    from_memory.join();
    EXPECT_EQ(results[0], "");
    EXPECT_EQ(results[1], "");
}

} // namespace
