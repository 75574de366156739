// bench/bench_corpus.h: where the benchmarks find real audio.
//
// The corpus folder is the first command-line argument that is not a
// benchmark flag (--benchmark_...), else the environment variable
// TORVA_CORPUS. Build a corpus with ../shared/corpus/make-corpus.sh.
#pragma once

#include <string>
#include <vector>

// Takes the corpus folder out of the arguments (call before
// benchmark::Initialize). Returns false, after printing why on standard
// error, when no folder was named.
bool take_corpus_folder(int* argc, char** argv);

// The folder taken by take_corpus_folder.
const std::string& corpus_folder();

// The .wav files of the folder, in name order.
std::vector<std::string> corpus_wav_files();
