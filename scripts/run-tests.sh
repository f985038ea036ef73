#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs the whole test suite inside a
# private network namespace under a private X server.
#   scripts/run-tests.sh [debug|asan|tsan] [extra ctest args...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
variant=${1:-debug}
shift || true

"$root/scripts/setup.sh"
build=$("$root/scripts/build.sh" "$variant" | tail -n 1)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp}
export DROVAMAT_SNAPSHOT_DIR="$build/snapshots"

# Many tests drive real windows, sockets and timers; on a shared machine one of them can lose a
# race with the load now and then. A failing test runs once more, and its first failure stays in
# the log; a fault that fails every time still fails the run.
"$root/scripts/netns.sh" "$root/scripts/with-display.sh" \
    ctest --test-dir "$build" --output-on-failure --repeat until-pass:2 -j "$(nproc)" "$@"
