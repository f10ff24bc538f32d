#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build and once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)
# The core libraries include only the layers below them, and never Qt.
./scripts/check-layers.sh
# Every tracked C++ source is formatted as .clang-format says (clang-format -i fixes it).
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQFTP_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
# Fuzz targets of the parsers (clang's libFuzzer), each for a few seconds on its seed corpus.
if command -v clang++ >/dev/null; then
  cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++
  cmake --build build-fuzz -j "$jobs"
  for target in command_line path_mapper ip_filter ini_file list_line reply_assembler \
      listing_decoder pasv_reply mlsd_facts; do
    found=$(mktemp -d)
    build-fuzz/fuzz_$target "$found" tests/fuzz/corpus/$target -max_total_time=5 \
      -artifact_prefix=build-fuzz/crash-$target- -print_final_stats=0 2>&1 | tail -n 1
    rm -rf "$found"
  done
fi
echo "all tests passed"
