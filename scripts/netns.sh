#!/usr/bin/env bash
# Runs a command inside a private network namespace with only loopback up, so nothing it sends
# can leave the machine: scripts/netns.sh <command> [args...]
# Helpers for tests and demos inside the namespace:
#   scripts/netns.sh --add-test-host <name> <addr/prefix> [<peer addr/prefix> ...]
#       makes a veth pair <name>0/<name>1 on a private subnet that exists only in the namespace.
set -euo pipefail

if [ "${1:-}" = "--add-test-host" ]; then
    name=$2; addr=$3; shift 3
    ip link add "${name}0" type veth peer name "${name}1"
    ip addr add "$addr" brd + dev "${name}0"
    for peer in "$@"; do
        ip addr add "$peer" brd + dev "${name}1"
    done
    ip link set "${name}0" up
    ip link set "${name}1" up
    exit 0
fi

if [ -z "${DROVAMAT_IN_NETNS:-}" ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo -E)
    exec "${sudo_cmd[@]}" unshare -n env DROVAMAT_IN_NETNS=1 "$0" "$@"
fi

ip link set lo up

# Refuse to go on if anything but loopback is present.
others=$(ip -o link show | awk -F': ' '{print $2}' | cut -d@ -f1 | grep -v -x lo || true)
if [ -n "$others" ]; then
    echo "netns.sh: unexpected interfaces in the namespace: $others" >&2
    exit 3
fi

exec "$@"
