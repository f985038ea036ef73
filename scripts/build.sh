#!/usr/bin/env bash
# Configures and builds one variant: scripts/build.sh [debug|release|asan|tsan]
# Prints the build folder on its last line.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
variant=${1:-debug}

case "$variant" in
    debug)   args=(-DCMAKE_BUILD_TYPE=Debug) ;;
    release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DDROVAMAT_SANITIZE=address) ;;
    tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DDROVAMAT_SANITIZE=thread) ;;
    *) echo "unknown variant '$variant' (debug, release, asan, tsan)" >&2; exit 2 ;;
esac

build="$root/build/$variant"

# ccache only pays off across clones with these settings.
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=true CCACHE_BASEDIR="$(dirname "$root")"

cmake -S "$root" -B "$build" -G Ninja "${args[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "$build"
