#!/usr/bin/env bash
# Runs a command with an X display: the user's when DISPLAY works, otherwise a private Xvfb.
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && [ "${DROVAMAT_FORCE_XVFB:-0}" != "1" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi

for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done

Xvfb "$display" -screen 0 1920x1200x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

# With no window manager, JUCE asks for window-manager atoms that do not exist yet and the X
# server rejects them; interning them up front keeps windows working under bare Xvfb.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
            _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN \
            _NET_FRAME_EXTENTS _NET_WORKAREA _MOTIF_WM_HINTS _WIN_HINTS KWM_WIN_DECORATION \
            _KDE_NET_WM_WINDOW_TYPE_OVERRIDE _NET_WM_ALLOWED_ACTIONS _NET_WM_WINDOW_TYPE_COMBO \
            _NET_WM_WINDOW_TYPE_NORMAL; do
    DISPLAY=$display xprop -root -f "$atom" 8s -set "$atom" x >/dev/null 2>&1 || true
    DISPLAY=$display xprop -root -remove "$atom" >/dev/null 2>&1 || true
done

DISPLAY=$display "$@"
