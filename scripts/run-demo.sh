#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and starts the standalone program
# inside a private network namespace, on the user's display or under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/setup.sh"
build=$("$root/scripts/build.sh" release | tail -n 1)

exec "$root/scripts/netns.sh" "$root/scripts/with-display.sh" "$root/scripts/demo-session.sh" "$build"
