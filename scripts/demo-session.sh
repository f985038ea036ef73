#!/usr/bin/env bash
# Inside the private namespace: the standalone program (and the simulated unit once it exists).
set -euo pipefail
build=$1

app="$build/Drovamatv2_artefacts/Release/Standalone/Drovamatv2"
echo "Starting $app on display $DISPLAY"
exec "$app"
