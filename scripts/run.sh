#!/usr/bin/env bash
# Installs what is missing, builds, starts the companion service on loopback and runs the client.
# The service serves MUSIC_FOLDER when one is given, else the demo library:
#   bash scripts/run.sh [MUSIC_FOLDER]
# Without a display the client runs under Xvfb and a screenshot of its main window is written to
# a file whose path is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
library=$top/data/demo-library
if [ $# -gt 0 ]; then
  [ -d "$1" ] || { echo "run.sh: $1 is not a folder" >&2; exit 2; }
  library=$(cd "$1" && pwd)
fi

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tunoka tunoka-service

port=$(sed -n 's/^TUNOKA_SERVICE_PORT:STRING=//p' build/CMakeCache.txt)
data="${XDG_DATA_HOME:-$HOME/.local/share}/tunoka-service"
mkdir -p "$data"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  [ $# -eq 0 ] || echo "run.sh: a service answers on port $port already; it serves its own folder, not $library" >&2
else
  build/service/tunoka-service --port "$port" --db "$data/service.db" --library "$library" &
  pids+=($!)
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
fi

# Qt WebEngine refuses its sandbox as root. Without a sandbox its helper processes need no zygote
# to start from either, and the panes come up several hundred milliseconds sooner.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-zygote"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  build/src/app/tunoka
  exit 0
fi

# No display: run under a virtual one and show what the user would see.
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --disable-gpu"
# Xvfb picks a free display number and writes it once it is ready.
displayfile=$(mktemp)
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$displayfile" &
pids+=($!)
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$displayfile")"
rm -f "$displayfile"

build/src/app/tunoka &
client=$!
pids+=($client)

# Wait for the main window (its caption starts with "ID:"), then for its panes to draw.
for _ in $(seq 300); do
  xwininfo -root -tree 2>/dev/null | grep -q '"ID:' && break
  kill -0 "$client" 2>/dev/null || { echo "tunoka ended before its main window showed" >&2; exit 1; }
  sleep 0.1
done
sleep 5
shot="${TMPDIR:-/tmp}/tunoka-main-window.png"
window=$(xwininfo -root -tree | grep '"ID:' | head -n1 | awk '{print $1}')
import -window "${window:-root}" "$shot"
echo "screenshot of the main window: $shot"
