// For GoogleTest cases that code the corpus of real recordings.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/file_walk.h"

// Ends the case when `files` (corpus_wav_files()) is empty: a failure where
// the corpus is required, else a skip saying what was not checked.
#define TORVA_NEED_CORPUS(files, what)                                                             \
    do {                                                                                           \
        if ((files).empty()) {                                                                     \
            if (corpus_required())                                                                 \
                FAIL() << "TORVA_CORPUS names no folder of .wav files, and CI needs it: " what;    \
            GTEST_SKIP() << "TORVA_CORPUS is not set or holds no .wav files: " what " skipped";    \
        }                                                                                          \
    } while (false)
