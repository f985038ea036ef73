#!/usr/bin/env bash
# Configures and builds one variant: scripts/build.sh [debug|release|asan|tsan|fuzz]
# (fuzz: clang, only the libFuzzer targets of tests/fuzz)
# Prints the build folder on its last line.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
variant=${1:-debug}
targets=()

case "$variant" in
    debug)   args=(-DCMAKE_BUILD_TYPE=Debug) ;;
    release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DDROVAMAT_SANITIZE=address) ;;
    tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DDROVAMAT_SANITIZE=thread) ;;
    fuzz)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDROVAMAT_SANITIZE=fuzzer -DCMAKE_C_COMPILER=clang
                   -DCMAKE_CXX_COMPILER=clang++ -DDROVAMAT_BUILD_TESTS=OFF -DDROVAMAT_BUILD_BENCH=OFF)
             targets=(--target fuzz_targets) ;;
    *) echo "unknown variant '$variant' (debug, release, asan, tsan, fuzz)" >&2; exit 2 ;;
esac

build="$root/build/$variant"

# ccache only pays off across clones with these settings.
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=true CCACHE_BASEDIR="$(dirname "$root")"

cmake -S "$root" -B "$build" -G Ninja "${args[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" ${targets[@]+"${targets[@]}"}
echo "$build"
