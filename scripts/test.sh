#!/usr/bin/env bash
# Builds TORVA from scratch and runs every test: the release build, then the
# same tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# threaded tests under ThreadSanitizer, then a short fuzzing run. Safe to
# re-run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)

# Each step's heading shows the seconds spent so far.
step() { echo "== $1 (at ${SECONDS} s)"; }

step "layout check (clang-format)"
git ls-files '*.cpp' '*.h' '*.c' | xargs -r clang-format --dry-run -Werror

# Real music and speech for the corpus tests: built once from Debian packages
# (about 230 MB, a few minutes) unless TORVA_CORPUS already names a corpus.
if [ -z "${TORVA_CORPUS:-}" ]; then
    corpus_dir=$PWD/build/corpus
    if [ ! -s "$corpus_dir/manifest.tsv" ] && [ -f ../shared/corpus/make-corpus.sh ]; then
        step "building the test corpus"
        mkdir -p build
        if ! bash ../shared/corpus/make-corpus.sh "$corpus_dir" >build/corpus.log 2>&1; then
            # Under CI the corpus tests fail without it; elsewhere they skip.
            echo "warning: the corpus could not be built (see build/corpus.log)"
        fi
    fi
    if [ -s "$corpus_dir/manifest.tsv" ]; then
        export TORVA_CORPUS=$corpus_dir
    fi
fi

step "release build"
rm -rf build/test-release
# The benchmarks are built too, so that they keep building.
cmake -S . -B build/test-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVA_WERROR=ON \
      -DTORVA_BUILD_BENCH=ON >/dev/null
cmake --build build/test-release -j "$jobs"
ctest --test-dir build/test-release --output-on-failure -j "$jobs"

step "Python package (pytest)"
TORVA_LIBRARY=$PWD/build/test-release/library/libtorva.so \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests \
    --ignore=python/tests/test_archive.py

# The examples of README.md (copies in examples/, compared with
# the text by the torva_readme_examples test) against an installed copy.
step "installed libtorva: the C and Python examples"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install build/test-release --prefix "$stage/prefix" >/dev/null
pc_folder=$(dirname "$(find "$stage/prefix" -name torva.pc)")
lib_folder=$(dirname "$pc_folder")
build/test-release/tests/tools/make_wav "$stage/song.wav" music 3000000
"$stage/prefix/bin/torva" encode "$stage/song.wav" "$stage/song.torva" >/dev/null
# shellcheck disable=SC2046 # pkg-config's flags are separate words
cc -Wall -Wextra -Werror examples/torva_example.c -o "$stage/torva_example" \
    $(PKG_CONFIG_PATH=$pc_folder pkg-config --cflags --libs torva)
LD_LIBRARY_PATH=$lib_folder "$stage/torva_example" "$stage/song.torva"
# The same example from a CMake project of its own (examples/consumer), with
# find_package(torva): linked to the shared library (found through the
# run path CMake gives it) and to the static one, which must need no
# libtorva.so at all.
cmake -S examples/consumer -B "$stage/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$stage/prefix" \
      -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$stage/consumer" >/dev/null
"$stage/consumer/torva_example_shared" "$stage/song.torva"
"$stage/consumer/torva_example_static" "$stage/song.torva"
if readelf -d "$stage/consumer/torva_example_static" | grep -q 'libtorva\.so'; then
    echo "torva_example_static needs libtorva.so"
    exit 1
fi
/usr/bin/python3 -m venv --system-site-packages "$stage/venv"
cp -r python "$stage/python" # pip builds in the folder it is given
# Built with the installed torva.pc in sight, the package records the library's path, and
# finds it with neither TORVA_LIBRARY nor LD_LIBRARY_PATH.
PKG_CONFIG_PATH=$pc_folder "$stage/venv/bin/pip" install -q --no-index --no-build-isolation \
    "$stage/python"
example=$PWD/examples/torva_example.py
(cd "$stage" && env -u TORVA_LIBRARY -u LD_LIBRARY_PATH venv/bin/python -c \
    'import torva; print(torva.library_path())' | grep -qx "$lib_folder/libtorva.so.0")
(cd "$stage" && env -u TORVA_LIBRARY -u LD_LIBRARY_PATH venv/bin/python "$example" song.torva \
    middle.torva | tee python.out && grep -qx intact python.out)

step "examples/archive.py: a folder tree on a local Dask cluster of 4 workers"
/usr/bin/python3 -c 'import distributed' # python3-distributed, from scripts/install-deps.sh
TORVA_LIBRARY=$PWD/build/test-release/library/libtorva.so \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests/test_archive.py

# The sanitizer builds keep assert() (RelWithDebInfo defines NDEBUG;
# TORVA_ASSERTIONS undoes it), so that the asserts run somewhere.
step "address and undefined-behaviour sanitizers"
rm -rf build/test-asan
cmake -S . -B build/test-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVA_WERROR=ON \
      -DTORVA_SANITIZE=address -DTORVA_ASSERTIONS=ON >/dev/null
cmake --build build/test-asan -j "$jobs"
ctest --test-dir build/test-asan --output-on-failure -j "$jobs" -LE no-sanitizer -E Corpus

step "thread sanitizer (threaded pipeline tests)"
rm -rf build/test-tsan
cmake -S . -B build/test-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVA_WERROR=ON \
      -DTORVA_SANITIZE=thread -DTORVA_ASSERTIONS=ON >/dev/null
# Only the tests that run threads, and what they need (tests/CMakeLists.txt).
threads_label=$(sed -n 's/^TORVA_THREADS_LABEL:STRING=//p' build/test-tsan/CMakeCache.txt)
cmake --build build/test-tsan -j "$jobs" --target threads_tests
ctest --test-dir build/test-tsan --output-on-failure -j "$jobs" -L "$threads_label"

# A short libFuzzer run of every reader of outside bytes, built with clang:
# it catches what the replayed seeds do not reach. Long campaigns are run by
# hand (CONTRIBUTING.md). Every target gets up to 60 s, $jobs at a time, and
# the run as a whole about three minutes, so that a machine of few
# processors is not held up (at least 20 s a target).
fuzz_targets=$(find tests/fuzz -maxdepth 1 -name '*_fuzz.cpp' | wc -l)
fuzz_rounds=$(((fuzz_targets + jobs - 1) / jobs))
fuzz_seconds=$((180 / fuzz_rounds))
((fuzz_seconds > 60)) && fuzz_seconds=60
((fuzz_seconds < 20)) && fuzz_seconds=20
step "fuzzing ($fuzz_seconds s per target)"
rm -rf build/test-fuzz
TORVA_FUZZ_BUILD=build/test-fuzz TORVA_FUZZ_JOBS=$jobs bash tests/fuzz/run.sh "$fuzz_seconds"

echo "== all tests passed in ${SECONDS} s"
