// bench/bench_corpus.h: where the benchmarks find real audio, and what they
// read from it.
//
// The corpus folder is named by --corpus=DIR, else by the first command-line
// argument that is not a flag, else by the environment variable TORVA_CORPUS.
// There is no folder by default: without one, a benchmark that needs real
// audio skips with no_corpus_text (state.SkipWithError), and a program whose
// every benchmark needs it stops at start with that text on standard error.
// Build a corpus with ../shared/corpus/make-corpus.sh.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torva {

// Why a benchmark has no corpus, and how to name one.
extern const char* const no_corpus_text;

// Takes the corpus folder out of the arguments (call before
// benchmark::Initialize): every --corpus=DIR is removed and the last one
// counts; without one, the first argument that does not begin with "--" is
// removed and counts; without that, TORVA_CORPUS. Returns false when nothing
// names a folder.
bool take_corpus_folder(int* argc, char** argv);

// take_corpus_folder for a program whose every benchmark needs the corpus:
// returns false after printing no_corpus_text on standard error.
bool take_required_corpus_folder(int* argc, char** argv);

// The folder taken by take_corpus_folder; empty when there is none.
const std::string& corpus_folder();

// True when a corpus folder is named; otherwise skips the benchmark with
// no_corpus_text and returns false.
bool check_corpus_folder(benchmark::State& state);

// The path of the file name in the corpus folder.
std::string corpus_path(const std::string& name);

// The .wav files of the folder, in name order.
std::vector<std::string> corpus_wav_files();

// The first samples of a WAV file. error is empty exactly when bytes is not.
struct WavData {
    std::vector<std::uint8_t> bytes;
    std::string error; // the file is missing, has no "data" chunk or too few bytes in it
};

// Reads the start of the "data" chunk of the WAV file at path: at most limit
// bytes, rounded down to a multiple of `multiple` (at least 1). A chunk cut
// short by the end of the file gives the bytes there are.
WavData read_wav_data(const std::string& path, std::size_t limit, std::size_t multiple);

// PCM bytes from every .wav file of the corpus, sampled: 1 MiB of the "data"
// chunk from every 8 MiB, each piece cut to whole units of `unit` bytes
// (blocks, say), the pieces one after the other.
std::vector<std::uint8_t> sample_corpus_pcm(std::size_t unit);

// True when pcm holds samples; otherwise skips the benchmark with a line
// naming the corpus folder and returns false.
bool check_corpus_samples(benchmark::State& state, const std::vector<std::uint8_t>& pcm);

// The music of the one-file benchmarks: read_wav_data of the corpus file
// TORVA_BENCH_FILE (rock-hedgewars.wav when unset), at most 32 MiB.
WavData read_bench_music(std::size_t multiple);

// The high byte planes of the mid channel of the corpus's speech recording
// (speech-espeak-list.wav), block after block of 4,096 pairs, made by the
// encoder's Normal-mode steps (difference order, order-8 predictor, zigzag
// codes, plane split). Only blocks of two planes without escapes (9 to 16
// bits) whose high plane is not constant count; up to 48 of them, spread over
// the file. Empty, with *error saying why, when there is no corpus, the file
// cannot be read or it has no such block.
std::vector<std::vector<std::uint8_t>> speech_high_planes(std::string* error);

} // namespace torva
