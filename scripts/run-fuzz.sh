#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a bounded time inside a
# private network namespace, starting from its corpus and regression inputs in tests/fuzz.
#   scripts/run-fuzz.sh [seconds per target, default 60]
# A crash stops the run with a non-zero status; the input that caused it is left in
# build/fuzz/findings/<target>/ and belongs in tests/fuzz/regressions/<target>/ once fixed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}

"$root/scripts/setup.sh"
build=$("$root/scripts/build.sh" fuzz | tail -n 1)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for target in preset_file stream_report; do
    findings="$build/findings/$target"
    work="$build/corpus/$target"
    mkdir -p "$findings" "$work"

    # New inputs go to the build folder; the repository's folders are only read.
    echo "== $target: ${seconds} s"
    if ! "$root/scripts/netns.sh" "$build/tests/fuzz/${target}_fuzz" \
            -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$findings/" \
            "$work" "$root/tests/fuzz/corpus/$target" "$root/tests/fuzz/regressions/$target"; then
        echo "$target: the fuzzer found a fault; its input is in $findings" >&2
        status=1
    fi
done

exit $status
