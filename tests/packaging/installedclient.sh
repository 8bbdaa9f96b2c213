#!/usr/bin/env bash
# The Debian package as a user gets it: built from the build tree, unpacked into a temporary
# folder, its service and client started from there. The client's main window shows its caption;
# "tunoka FILE.tnk" lists the file's rows; a second "tunoka OTHER.tnk" hands its file to the
# running window, whose list then holds OTHER's rows, and ends without a window of its own.
#
# The client talks to the service port built into it, so the test runs in a network namespace of
# its own: that port is free there whatever runs on the machine, and an interface that is up
# makes the client see the network as online.
#
#   installedclient.sh BUILD_DIR SERVICE_PORT
set -euo pipefail
build=$1
port=$2

if [ -z "${TUNOKA_IN_NAMESPACE:-}" ]; then
  flags=-n
  [ "$(id -u)" -eq 0 ] || flags=-rn
  if ! unshare $flags true 2>/dev/null; then
    echo "SKIP: no network namespace can be made here (unshare $flags)" >&2
    exit 77
  fi
  exec env TUNOKA_IN_NAMESPACE=1 unshare $flags bash "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in service client; do
    [ -f "$work/$log.log" ] && { echo "--- $log.log" >&2; tail -n 30 "$work/$log.log" >&2; }
  done
  exit 1
}
# Waits up to $1 tenths of a second for the command after it to succeed.
waitfor() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

ip link set lo up
ip link add tnk0 type veth peer name tnk1
ip addr add 192.0.2.1/24 dev tnk0
ip link set tnk0 up
ip link set tnk1 up

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/package/tunoka_*_amd64.deb)
# What the program loads at run time rather than links is named among the package's dependencies.
depends=$(dpkg-deb -f "$deb" Depends)
for wanted in qt6-qpa-plugins libcurl4; do
  [[ ", $depends," == *", $wanted"[\ ,]* ]] || fail "the package does not depend on $wanted: $depends"
done
dpkg-deb -x "$deb" "$work/root"
bin=$(dirname "$(find "$work/root" -path '*/bin/tunoka' -type f)")
[ -x "$bin/tunoka-service" ] || fail "no tunoka-service in the package"

# With no --library the unpacked service finds the demo library that came with it.
"$bin/tunoka-service" --port "$port" --db "$work/service.db" --index-report >"$work/service.log" 2>&1 &
pids+=($!)
waitfor 100 grep -q "library indexed: [1-9]" "$work/service.log" || fail "the unpacked service indexed no library"

Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$work/display" 2>/dev/null &
pids+=($!)
waitfor 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -m 700 "$work/home" "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
export QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="tnk.app.info=true"
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox --no-zygote --disable-background-networking"

# List files are GBK text, one "title==address" line per row, CR LF.
media="http://127.0.0.1:$port/media"
printf '月光河==%s/a.mp3\r\nBlue Window==%s/b.mp3\r\n' "$media" "$media" | iconv -f UTF-8 -t GBK >"$work/first.tnk"
printf 'Lantern Street==%s/c.mp3\r\n纸飞机==%s/d.mp3\r\nTwo Cities==%s/e.mp3\r\n' "$media" "$media" "$media" |
  iconv -f UTF-8 -t GBK >"$work/other.tnk"

"$bin/tunoka" "$work/first.tnk" >"$work/client.log" 2>&1 &
client=$!
pids+=($client)

windows() { xwininfo -root -tree 2>/dev/null | grep -c '"ID:[0-9]* Tunoka ' || true; }
mainWindowShown() {
  kill -0 "$client" 2>/dev/null || fail "tunoka ended before its main window showed"
  [ "$(windows)" -ge 1 ]
}
waitfor 600 mainWindowShown || fail "no main window"
caption=$(xwininfo -root -tree | grep -o '"ID:[0-9]* Tunoka [^"]*"' | head -n1)
version=$(dpkg-deb -f "$deb" Version)
[[ $caption =~ ^\"ID:[0-9]+\ Tunoka\ $version ]] || fail "caption $caption"
[[ $caption != *" — "* ]] || fail "the platform added a name to the caption: $caption"

listed() { grep -qF "list file $1 rows $2 first $3" "$work/client.log"; }
waitfor 100 listed "$work/first.tnk" 2 "月光河" || fail "the first file's rows are not listed"

timeout 20 "$bin/tunoka" "$work/other.tnk" >"$work/second.log" 2>&1 || fail "the second start failed ($?)"
waitfor 100 listed "$work/other.tnk" 3 "Lantern Street" || fail "the running window did not list the other file"
[ "$(windows)" -eq 1 ] || fail "the second start opened a window of its own"
kill -0 "$client" || fail "the running client ended"
echo "ok: $caption; both files listed by the one window"
