#!/usr/bin/env bash
# A throwaway cluster on loopback: a PostgreSQL server (scripts/pg.sh), several tunoka-service
# instances on it and nginx in front, as the service runs for many users (docs/deploy.md).
#
#   scripts/cluster.sh [--port N] [--instances N] [--library DIR] [--check]
#
#   --port N       the port clients use (default: a free one); 18067 serves a client built with the
#                  default values
#   --instances N  service instances behind nginx (default 2)
#   --library DIR  the music folder every instance serves (default the demo library)
#   --check        starts everything, collects one song through nginx, asks every instance for it,
#                  stops everything and exits 0 when each listed it
#
# nginx listens on 127.0.0.1:PORT and instance i on 127.0.0.(i+1):PORT. The service writes its own
# port into the configuration it hands out and into the engine's links, so every instance listens on
# the port the clients reach, each on an address of its own: then every instance answers the same
# and every link leads back through nginx. Prints the address to point a client at and stops
# everything on Ctrl+C or SIGTERM. Builds tunoka-service in TUNOKA_BUILD_DIR (default build) when it
# is missing. Each part keeps its files (logs, access logs) in one temporary folder, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=${TUNOKA_BUILD_DIR:-build}
nginx_exe=${NGINX:-/usr/sbin/nginx}

want_port="" instances=2 library="$top/data/demo-library" check=0
while [ $# -gt 0 ]; do
  case "$1" in
    --port) want_port=$2; shift 2 ;;
    --instances) instances=$2; shift 2 ;;
    --library) library=$(realpath "$2"); shift 2 ;;
    --check) check=1; shift ;;
    *) sed -n '2,/^set -/{/^#/s/^# \{0,1\}//p}' "$0" >&2; exit 2 ;;
  esac
done
[[ $instances =~ ^[0-9]+$ && $instances -ge 1 && $instances -le 200 ]] ||
  { echo "cluster.sh: --instances takes 1 to 200" >&2; exit 2; }

service_exe=$build/service/tunoka-service
if [ ! -x "$service_exe" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target tunoka-service
fi
[ -x "$nginx_exe" ] || { echo "cluster.sh: no nginx at $nginx_exe (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
chmod 711 "$work" # the PostgreSQL server runs as its own user and passes through here
service_pids=() nginx_pid="" pg_started=0
stop_all() {
  trap - EXIT INT TERM
  [ -n "$nginx_pid" ] && kill -TERM "$nginx_pid" 2>/dev/null
  for p in "${service_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${service_pids[@]}" $nginx_pid; do wait "$p" 2>/dev/null || true; done
  [ "$pg_started" -eq 1 ] && bash scripts/pg.sh stop "$work/pg"
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

listening() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

# Starts instance $1 on 127.0.0.($1+1):$2; false when it did not come up (the port is taken there).
start_instance() {
  local i=$1 port=$2 dir="$work/instance$1"
  mkdir -p "$dir"
  XDG_CACHE_HOME="$dir/cache" "$service_exe" --host "127.0.0.$((i + 1))" --port "$port" --db "$uri" \
    --library "$library" --access-log "$dir/access.log" >"$dir/log" 2>&1 &
  service_pids+=($!)
  for _ in $(seq 300); do
    grep -q '^tunoka-service listening on' "$dir/log" && return 0
    kill -0 "${service_pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "cluster.sh: instance $i did not start on port $port:" >&2
  tail -5 "$dir/log" >&2
  kill "${service_pids[-1]}" 2>/dev/null || true
  unset 'service_pids[-1]'
  return 1
}

# Fills in the nginx template for port $1 and starts nginx; false when it did not come up.
start_nginx() {
  local port=$1 dir="$work/nginx" servers="" i
  mkdir -p "$dir"
  for i in $(seq "$instances"); do
    servers+="server 127.0.0.$((i + 1)):$port max_fails=1 fail_timeout=2s; "
  done
  sed -e "s|@PREFIX@|$dir|g" -e "s|@LISTEN@|127.0.0.1:$port|" -e "s|@SERVERS@|$servers|" \
    -e "s|@USER@|$([ "$(id -u)" -eq 0 ] && echo 'user root;')|" scripts/nginx-cluster.conf.in >"$dir/nginx.conf"
  "$nginx_exe" -c "$dir/nginx.conf" -p "$dir" -e "$dir/error.log" -g 'daemon off;' &
  nginx_pid=$!
  for _ in $(seq 100); do
    listening 127.0.0.1 "$port" && return 0
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "cluster.sh: nginx did not start on port $port:" >&2
  cat "$dir/error.log" >&2 || true
  kill "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
  return 1
}

# One port free on every address; with --port, that port only.
start_front_and_instances() {
  local attempt port i
  for attempt in $(seq 5); do
    port=${want_port:-$((20000 + RANDOM % 12000))}
    local taken=0
    for i in $(seq 0 "$instances"); do listening "127.0.0.$((i + 1))" "$port" && taken=1; done
    if [ "$taken" -eq 0 ]; then
      local up=1
      for i in $(seq "$instances"); do start_instance "$i" "$port" || { up=0; break; }; done
      if [ "$up" -eq 1 ] && start_nginx "$port"; then
        public_port=$port
        return 0
      fi
      for p in "${service_pids[@]}"; do kill "$p" 2>/dev/null || true; done
      service_pids=()
    fi
    [ -n "$want_port" ] && break
  done
  echo "cluster.sh: no port to run on${want_port:+ (port $want_port is taken)}" >&2
  return 1
}

uri=$(bash scripts/pg.sh start "$work/pg")
pg_started=1
start_front_and_instances
base="http://127.0.0.1:$public_port"

if [ "$check" -eq 1 ]; then
  name="cluster check $RANDOM"
  answer=$(curl -sS --max-time 10 "$base/tnka/checkReg.asp?act=7&cid=1&url=http://127.0.0.1:9/x.mp3&songname=${name// /%20}&txtSn=")
  [[ $answer == *'>ok<'* ]] || { echo "cluster.sh: the collect through nginx was not acknowledged: $answer" >&2; exit 1; }
  for i in $(seq "$instances"); do
    curl -sS --max-time 10 -H 'Host: 127.0.0.1' \
      "http://127.0.0.$((i + 1)):$public_port/tnka/listFavSong.asp?Qkey=${name// /%20}" | grep -qF "$name" ||
      { echo "cluster.sh: instance $i does not list the collected song" >&2; exit 1; }
  done
  echo "cluster.sh: a song collected through nginx is listed by all $instances instances"
  exit 0
fi

cat <<EOF
Cluster running: nginx on $base/ in front of $instances tunoka-service instances
(127.0.0.2-$((instances + 1)):$public_port) on $uri
  service base:     $base/tnka/
  a client for it:  cmake -S . -B build-cluster -DTUNOKA_SERVICE_PORT=$public_port \\
                      -DTUNOKA_SERVICE_BASE=$base/tnka/ -DTUNOKA_HOME_URL=$base/corvane/ \\
                      -DTUNOKA_SPLASH_PAGE=$base/corvane/
  logs:             $work (nginx/, instanceN/, pg/log)
Ctrl+C stops everything.
EOF
# Runs until a signal comes or a part ends by itself.
set +e
wait -n "${service_pids[@]}" "$nginx_pid"
echo "cluster.sh: a part of the cluster ended; stopping the rest" >&2
exit 1
