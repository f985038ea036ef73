#!/usr/bin/env bash
# Inside the private namespace: one test host pair on a private subnet, a simulated unit on it,
# and the standalone program. Stops the simulator when the program ends.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1

"$root/scripts/netns.sh" --add-test-host dvkdemo 10.77.0.1/24 10.77.0.2/24

"$build/tools/unitsim/drovamat-unitsim" --unit 10.77.0.2:DV00000001 --announce 10.77.0.1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT

# Point the fixed fallback probe at our own test host.
export KAW_DEVICE_FALLBACK_IP=10.77.0.2

app="$build/Drovamatv2_artefacts/Release/Standalone/Drovamatv2"
echo "Starting $app on display $DISPLAY (simulated unit at 10.77.0.2)"
"$app"
