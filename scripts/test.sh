#!/usr/bin/env bash
# Builds TORVA from scratch and runs every test: the release build, then the
# same tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# threaded tests under ThreadSanitizer. Safe to re-run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)

echo "== layout check (clang-format)"
git ls-files '*.cpp' '*.h' '*.c' | xargs -r clang-format --dry-run -Werror

# Real music and speech for the corpus tests: built once from Debian packages
# (about 230 MB, a few minutes) unless TORVA_CORPUS already names a corpus.
if [ -z "${TORVA_CORPUS:-}" ]; then
    corpus_dir=$PWD/build/corpus
    if [ ! -s "$corpus_dir/manifest.tsv" ] && [ -f ../shared/corpus/make-corpus.sh ]; then
        echo "== building the test corpus"
        mkdir -p build
        bash ../shared/corpus/make-corpus.sh "$corpus_dir" >build/corpus.log 2>&1 ||
            echo "warning: the corpus could not be built (see build/corpus.log); corpus tests will skip"
    fi
    if [ -s "$corpus_dir/manifest.tsv" ]; then
        export TORVA_CORPUS=$corpus_dir
    fi
fi

echo "== release build"
rm -rf build/test-release
cmake -S . -B build/test-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVA_WERROR=ON >/dev/null
cmake --build build/test-release -j "$jobs"
ctest --test-dir build/test-release --output-on-failure -j "$jobs"

echo "== address and undefined-behaviour sanitizers"
rm -rf build/test-asan
cmake -S . -B build/test-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVA_WERROR=ON \
      -DTORVA_SANITIZE=address -DTORVA_BUILD_BENCH=OFF >/dev/null
cmake --build build/test-asan -j "$jobs"
ctest --test-dir build/test-asan --output-on-failure -j "$jobs" -LE 'slow|no-sanitizer' -E Corpus

echo "== thread sanitizer (threaded pipeline tests)"
rm -rf build/test-tsan
cmake -S . -B build/test-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVA_WERROR=ON \
      -DTORVA_SANITIZE=thread -DTORVA_BUILD_BENCH=OFF >/dev/null
cmake --build build/test-tsan -j "$jobs"
ctest --test-dir build/test-tsan --output-on-failure -j "$jobs" -L threads
