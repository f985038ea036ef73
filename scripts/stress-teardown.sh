#!/usr/bin/env bash
# Runs the teardown tests (the processor destroyed during its waits) and the vanishing-unit tests
# many times at once, more test processes than cores with busy loops beside them, and counts
# forced thread kills, hangs and sanitizer reports. Inside a private network namespace and display.
#   scripts/stress-teardown.sh [--short] [--runs N] [--jobs J] [--busy B] [asan|tsan|debug]
# --short: only the quickest cases of each kind (about a minute with --runs 2).
# Exits non-zero when any run was killed by force, hung, crashed or was reported by a sanitizer.
# A failed assertion is listed but does not fail the stress: the load here is far beyond what the
# tests' own timing bounds are made for, and the suite checks those.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

short=0
runs=10
cores=$(nproc)
jobs=$(( cores * 2 ))
busy=$(( (cores + 1) / 2 ))
variant=asan
while [ $# -gt 0 ]; do
    case "$1" in
        --short) short=1 ;;
        --runs) runs=$2; shift ;;
        --jobs) jobs=$2; shift ;;
        --busy) busy=$2; shift ;;
        asan|tsan|debug) variant=$1 ;;
        *) echo "usage: $0 [--short] [--runs N] [--jobs J] [--busy B] [asan|tsan|debug]" >&2; exit 2 ;;
    esac
    shift
done

build="$root/build/$variant"
tests="$build/tests"

# Each entry: executable and test filter (no blanks in either).
if [ "$short" = 1 ]; then
    cases=(
        "processor_tests ProcessorDestruction.*"
        "responsiveness_tests Responsiveness.AUnitWhoseHostVanishes:Responsiveness.DestructionWithEveryKindOfWaitInProgress"
        "discovery_tests ConnectionControlTest.DeletingTheProcessorDuringAReconnectionEndsItsJobs"
    )
else
    cases=(
        "processor_tests ProcessorDestruction.*:ProcessorLifecycle.*"
        "responsiveness_tests Responsiveness.*"
        "discovery_tests ConnectionControlTest.DeletingTheProcessorDuringAReconnectionEndsItsJobs:ConnectionControlTest.AProcessorDestroyedWhileItsSweepWaitsForItsTurnEndsAtOnce"
    )
fi

for entry in "${cases[@]}"; do
    if [ ! -x "$tests/${entry%% *}" ]; then
        echo "stress-teardown: $tests/${entry%% *} is missing; build it first (scripts/build.sh $variant)" >&2
        exit 2
    fi
done

if [ -z "${DROVAMAT_IN_NETNS:-}" ]; then
    exec "$root/scripts/netns.sh" "$root/scripts/with-display.sh" "$0" \
        $( [ "$short" = 1 ] && echo --short ) --runs "$runs" --jobs "$jobs" --busy "$busy" "$variant"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp}

# A run that takes this long hangs: every case ends in well under a minute on a loaded machine.
run_timeout=${DROVAMAT_STRESS_RUN_TIMEOUT:-240}
logs=$(mktemp -d /tmp/stress-teardown.XXXXXX)

busy_pids=()
stop_busy() {
    for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_busy EXIT
for _ in $(seq 1 "$busy"); do
    ( while :; do :; done ) &
    busy_pids+=($!)
done

# One run: its log, then a verdict line "<kind> <log>" on stdout.
run_one() {
    local exe=$1 filter=$2 log=$3 status=0
    timeout -k 10 "$run_timeout" "$tests/$exe" --gtest_filter="$filter" >"$log" 2>&1 || status=$?

    if grep -q "killing thread by force" "$log"; then echo "forced-kill $log"
    elif [ "$status" = 124 ] || [ "$status" = 137 ]; then echo "hang $log"
    elif grep -qE "ERROR: (Address|Leak|Thread)Sanitizer|WARNING: ThreadSanitizer|runtime error:" "$log"; then echo "sanitizer $log"
    elif [ "$status" -gt 128 ]; then echo "crash $log"
    elif [ "$status" != 0 ]; then echo "failed $log"
    else echo "ok $log"
    fi
}
export -f run_one
export tests run_timeout

start=$(date +%s)
verdicts="$logs/verdicts"
for run in $(seq 1 "$runs"); do
    index=0
    for entry in "${cases[@]}"; do
        index=$(( index + 1 ))
        echo "$entry $logs/run$run-case$index.log"
    done
done | xargs -P "$jobs" -n 3 bash -c 'run_one "$@"' run_one >"$verdicts"

count() { grep -c "^$1 " "$verdicts" || true; }
total=$(wc -l <"$verdicts")
forced=$(count forced-kill); hangs=$(count hang); reports=$(count sanitizer); crashes=$(count crash); failed=$(count failed)

echo "stress-teardown ($variant): $total runs of ${#cases[@]} cases in $(( $(date +%s) - start )) s," \
     "$jobs at once on $(nproc) cores with $busy busy loops"
echo "  forced kills: $forced  hangs: $hangs  sanitizer reports: $reports  crashes: $crashes  failed assertions: $failed"
grep -v "^ok " "$verdicts" || true
echo "  logs: $logs"

[ "$forced" = 0 ] && [ "$hangs" = 0 ] && [ "$reports" = 0 ] && [ "$crashes" = 0 ]
