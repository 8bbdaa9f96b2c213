#!/usr/bin/env bash
# Builds and runs the benchmarks and the whole-program measurements; prints every figure.
#
#   scripts/bench.sh [micro|search|probes|service|media|convert|library|startup|collection|all]...   (default: all)
#
#   micro    Google Benchmark: parser, document build, harvest, lyric walk, span functions, network check
#   search   a depth-20 song search of the client (window shown on Xvfb) against the service, next to the page fetches
#   probes   a depth-3 search with verification count 30 against a media host that answers each
#            header after 200 ms: each page's link checks side by side and one at a time, and
#            whether both give the same list
#   service  100 kept-alive clients on result pages and the configuration (several runs), then the
#            same while 1,000 idle and 300 trickling connections are held open; the service's memory
#   media    a 1 GiB song served with Range
#   convert  a 5-minute WMA song converted for the player: the play request to its first audio
#            (each time a song not yet converted; then while four others convert), the
#            conversion's speed on one thread in multiples of real time, the cache hit path
#   library  a generated library of 20,000 tagged songs: start to port answering, the first index
#            (files per second), a restart's whole index from the database, result page p99 with
#            100 clients
#   startup  the real program under Xvfb: launch to main window shown, memory of the process tree
#   collection  the collection's name search over 1,000,000 collected songs, on SQLite and on
#            PostgreSQL: 100 clients on the list page, with a key on the trigram index and with a
#            key too short for it, which is looked for by a scan of every name as before the index;
#            PostgreSQL with and without the matches each instance keeps per key
#
# Environment: TUNOKA_BENCH_BUILD (build folder, default build-bench), TUNOKA_BENCH_PORT (the
# service port baked into the client measured at start-up, default 18367), TUNOKA_BENCH_SERVICE
# (another tunoka-service executable to measure), BENCH_FILTER (a Google Benchmark filter),
# BENCH_MIN_TIME (seconds per benchmark, default 0.5), SEARCH_ROUNDS (searches per library, default
# 15, at most 1000), PROBE_ROUNDS (searches of each kind in the probes section, default 3), SERVICE_RUNS (runs of the service load, default 5), LIBRARY_SONGS (songs of the
# generated library, default 20000), BENCH_DROP_CACHES=1 (drop the system's page cache before the
# first index, so that it reads from the disk; needs root, and slows everything else on the
# machine for a while), COLLECTION_SONGS (songs in the collection, default 1000000),
# COLLECTION_RUNS (runs of its load, default 3), TUNOKA_BENCH_ENGINE_FLAGS (web engine switches
# added at start-up, to measure one at a time), TUNOKA_BENCH_CLIENTS (tunoka executables to start in
# turn at start-up, to compare builds), STARTUP_RUNS (start-up runs of each, default 5). Everything runs on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=${TUNOKA_BENCH_BUILD:-build-bench}
port=${TUNOKA_BENCH_PORT:-18367}
base="http://127.0.0.1:$port"

sections=("$@")
[ ${#sections[@]} -eq 0 ] && sections=(micro search probes service media convert library startup collection)
[[ " ${sections[*]} " == *" all "* ]] && sections=(micro search probes service media convert library startup collection)

# Only what the sections asked for is built.
targets=(tunoka-service)
for section in "${sections[@]}"; do
  case "$section" in
    micro) targets+=(tunoka_bench) ;;
    search) targets+=(tunoka_searchrun tunoka_wakeplacement) ;;
    probes) targets+=(tunoka_proberun) ;;
    service) targets+=(tunoka_loadgen tunoka_holdconns) ;;
    convert) targets+=(tunoka_loadgen tunoka_convertrun) ;;
    startup) targets+=(tunoka tunoka_mapwatch) ;;
    library) targets+=(tunoka_loadgen tunoka_genlibrary) ;;
    collection) targets+=(tunoka_loadgen tunoka_fillcollection) ;;
  esac
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNOKA_BUILD_BENCH=ON \
  -DTUNOKA_SERVICE_PORT="$port" -DTUNOKA_SERVICE_BASE="$base/tnka/" -DTUNOKA_HOME_URL="$base/corvane/" \
  -DTUNOKA_SPLASH_PAGE="$base/corvane/" >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"
service_exe=${TUNOKA_BENCH_SERVICE:-$build/service/tunoka-service}

work=$(mktemp -d)
pids=()
pg_dirs=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for d in "${pg_dirs[@]}"; do bash scripts/pg.sh stop "$d" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

echo "# $(date -u +%FT%TZ), $(nproc) cores, load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# Starts the service on a free port (or on $1) with library $2 and database $3 (default a new
# file) and any further options given; sets svc_port and svc_pid.
start_service() {
  local want=$1 library=$2 db=${3:-$work/service.$RANDOM.db} log="$work/service.$RANDOM.log"
  "$service_exe" --port "$want" --db "$db" --library "$library" --cache-dir "$work/cache" --index-report \
    "${@:4}" >"$log" 2>&1 &
  svc_pid=$!
  pids+=("$svc_pid")
  # Ready once the port answers and the library is indexed.
  for _ in $(seq 300); do
    svc_port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$log")
    [ -n "$svc_port" ] && grep -q "library indexed" "$log" && return 0
    sleep 0.1
  done
  echo "bench: the service did not start" >&2
  cat "$log" >&2
  exit 1
}
stop_service() { kill "$svc_pid" 2>/dev/null || true; wait "$svc_pid" 2>/dev/null || true; }

# The figures of /usr/bin/time -v that matter here.
time_figures() { grep -E 'Elapsed \(wall|Maximum resident|terminated by signal|Exit status' "$1" | sed 's/^\s*/  /' || true; }

micro() {
  echo "## micro benchmarks"
  "$build/bench/tunoka_bench" --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" \
    ${BENCH_FILTER:+--benchmark_filter="$BENCH_FILTER"} 2>&1 | grep -v XDG_RUNTIME_DIR
}

# Starts Xvfb on a free display number; sets xvfb_display.
start_xvfb() {
  # Xvfb picks the number itself and writes it once it is ready.
  local displayfile="$work/xvfb.display"
  : >"$displayfile"
  Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$displayfile" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  [ -s "$displayfile" ] || { echo "bench: Xvfb did not start" >&2; exit 1; }
  xvfb_display=":$(head -n1 "$displayfile")"
}

search() {
  # How the machine spreads a burst of work over its cores bounds what the threads of a search gain.
  echo "## woken threads and cores"
  "$build/bench/tunoka_wakeplacement"
  # The main window is shown on an X display, as the program shows it.
  start_xvfb
  echo "## depth-20 search, demo library (main window shown on Xvfb)"
  start_service 0 "$top/data/demo-library"
  DISPLAY=$xvfb_display QT_QPA_PLATFORM=xcb /usr/bin/time -v -o "$work/time.txt" "$build/bench/tunoka_searchrun" \
    "http://127.0.0.1:$svc_port/tnka/" 林夏 20 "${SEARCH_ROUNDS:-15}" 2>&1 | grep -v XDG_RUNTIME_DIR
  time_figures "$work/time.txt"
  stop_service

  # 600 songs of one singer fill all 20 pages (hard links of one demo song).
  echo "## depth-20 search, 600 songs (main window shown on Xvfb)"
  mkdir -p "$work/library600"
  for i in $(seq -w 1 600); do
    ln "$top/data/demo-library/周小岚/月光河.mp3" "$work/library600/track $i.mp3"
  done
  start_service 0 "$work/library600"
  DISPLAY=$xvfb_display QT_QPA_PLATFORM=xcb /usr/bin/time -v -o "$work/time.txt" "$build/bench/tunoka_searchrun" \
    "http://127.0.0.1:$svc_port/tnka/" 周小岚 20 "${SEARCH_ROUNDS:-15}" 2>&1 | grep -v XDG_RUNTIME_DIR
  time_figures "$work/time.txt"
  stop_service
}

# The pages and the slow media host are the benchmark's own (bench/proberun.cpp): the service's
# media host answers at once.
probes() {
  echo "## link checks of a depth-3 search, verification count 30, each header after 200 ms"
  "$build/bench/tunoka_proberun" 3 30 200 "${PROBE_ROUNDS:-3}" 2>&1 | grep -v XDG_RUNTIME_DIR
}

# Resident memory of process $1 in MB.
rss_mb() { awk '/^VmRSS:/ {print int($2 / 1024)}' /proc/"$1"/status; }

# The p99 of each of $1 runs of 100 clients on $2, each asking every 100 ms for 10 s, and their median.
p99_runs() {
  local runs=$1 target=$2 figures=()
  for _ in $(seq "$runs"); do
    local line
    line=$("$build/bench/tunoka_loadgen" "$svc_port" "$target" 100 10 100 | tee -a "$work/loadgen.txt" |
      sed -n 's/.*p99 \([0-9.]*\).*/\1/p') || true
    figures+=("${line:-none}")
  done
  echo "p99 ms of each run: ${figures[*]}; median $(printf '%s\n' "${figures[@]}" | sort -g |
    awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')"
}

service() {
  echo "## service, 100 kept-alive clients on loopback"
  start_service 0 "$top/data/demo-library"
  local page="/m?lm=-1&word=%E6%9E%97%E5%A4%8F&pn=0"
  local config="/tnka/checkReg_1005.asp?softVersion=1.067&act=1&cid=0"
  for target in "$page" "$config"; do
    echo "### $target"
    echo "each client every 100 ms, ${SERVICE_RUNS:-5} runs of 10 s:"
    p99_runs "${SERVICE_RUNS:-5}" "$target"
    echo "each client again at once (saturation):"
    "$build/bench/tunoka_loadgen" "$svc_port" "$target" 100 10 0 || true
    if command -v wrk >/dev/null; then
      echo "wrk -t2 -c100 -d10s:"
      timeout 60 wrk -t2 -c100 -d10s --timeout 10s --latency "http://127.0.0.1:$svc_port$target" |
        grep -E '^\s+(50|90|99)%|Requests/sec|requests in|Socket errors' || true
    fi
  done

  echo "### $page while 1,000 idle and 300 trickling connections are held"
  local idle_rss peak=0
  idle_rss=$(rss_mb "$svc_pid")
  "$build/bench/tunoka_holdconns" "$svc_port" 1000 300 $((10 * ${SERVICE_RUNS:-5} + 5)) &
  local holder=$!
  pids+=("$holder")
  ( while kill -0 "$holder" 2>/dev/null; do rss_mb "$svc_pid"; sleep 0.5; done ) >"$work/rss.txt" &
  sleep 3
  p99_runs "${SERVICE_RUNS:-5}" "$page"
  wait "$holder" || true
  peak=$(sort -n "$work/rss.txt" | tail -1)
  echo "service memory: idle ${idle_rss} MB, highest while held ${peak} MB (+$((peak - idle_rss)) MB)"
  stop_service
}

media() {
  echo "## media, 1 GiB song with Range"
  mkdir -p "$work/big"
  cp "$top/data/demo-library/晨光练习曲 demo.mp3" "$work/big/big.mp3"
  head -c $((1024 * 1024 * 1024)) /dev/urandom >>"$work/big/big.mp3"
  start_service 0 "$work/big"
  for range in 0- 0- 536870912- 0-; do
    curl -s -o /dev/null -r "$range" --max-time 60 \
      -w "Range: bytes=$range -> %{http_code}, %{size_download} bytes in %{time_total} s = %{speed_download} B/s\n" \
      "http://127.0.0.1:$svc_port/media/big.mp3"
  done
  stop_service
  rm -rf "$work/big"
}

convert() {
  echo "## conversion, a 5-minute WMA song (44.1 kHz stereo, 64 kbit/s)"
  mkdir -p "$work/convert"
  "$build/bench/tunoka_convertrun" make "$work/convert/song 0.wma" 300
  # Each name is a song of its own to the cache, so each is converted anew.
  for i in $(seq 1 10); do ln "$work/convert/song 0.wma" "$work/convert/song $i.wma"; done
  echo "### conversion speed on one thread"
  "$build/bench/tunoka_convertrun" speed "$work/convert/song 0.wma" 3
  start_service 0 "$work/convert"
  echo "### play request to first audio, song not yet converted"
  for i in 1 2 3 4 5; do
    "$build/bench/tunoka_convertrun" first "$svc_port" "/media/song%20$i.wma?as=opus"
  done
  echo "### the same while four other songs convert"
  local others=()
  for i in 6 7 8 9; do
    curl -s -o /dev/null "http://127.0.0.1:$svc_port/media/song%20$i.wma?as=opus" &
    others+=($!)
  done
  sleep 0.5
  "$build/bench/tunoka_convertrun" first "$svc_port" "/media/song%2010.wma?as=opus"
  wait "${others[@]}"
  echo "### cache hit path"
  local url="http://127.0.0.1:$svc_port/media/song%200.wma?as=opus" size=""
  curl -s -o /dev/null "$url"
  for _ in $(seq 100); do
    size=$(curl -sI "$url" | tr -d '\r' | sed -n 's/^Content-Length: //p')
    [ -n "$size" ] && break
    sleep 0.1
  done
  echo "converted file: $size bytes"
  for _ in 1 2 3; do
    curl -s -o /dev/null -w "one request: %{size_download} bytes in %{time_total} s = %{speed_download} B/s\n" "$url"
  done
  local line rate
  line=$("$build/bench/tunoka_loadgen" "$svc_port" "/media/song%200.wma?as=opus" 10 10 0)
  echo "$line"
  rate=$(echo "$line" | sed -n 's/.*answers (\([0-9]*\)\/s).*/\1/p')
  echo "10 kept-alive clients: $((rate * size / 1000000)) MB/s"
  stop_service
  rm -rf "$work/convert"
}

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# Starts the service on library $1 with database $2 and prints how long after the start its port
# answered and its whole library was indexed; sets svc_port, svc_pid and svc_log.
library_start() {
  local started answered
  svc_log="$work/library.$RANDOM.log"
  local log=$svc_log
  started=$(date +%s%N)
  "$service_exe" --port 0 --db "$2" --library "$1" --index-report >"$log" 2>&1 &
  svc_pid=$!
  pids+=("$svc_pid")
  svc_port=
  while [ -z "$svc_port" ]; do
    kill -0 "$svc_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    svc_port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$log")
  done
  until curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$svc_port/tnka/checkReg_1005.asp?act=1&cid=0"; do :; done
  answered=$(ms_since "$started")
  until grep -q "library indexed" "$log"; do sleep 0.005; done
  echo "port answered ${answered} ms after start; whole index $(ms_since "$started") ms after start"
  echo "  service: $(sed -n 's/^tunoka-service library indexed: //p' "$log")"
}

library() {
  local songs=${LIBRARY_SONGS:-20000}
  echo "## library index, $songs generated songs (tagged copies of the demo songs)"
  "$build/bench/tunoka_genlibrary" "$top/data/demo-library" "$work/library" "$songs" >/dev/null
  echo "### first start (every tag read)"
  if [ "${BENCH_DROP_CACHES:-0}" = 1 ]; then
    sync && echo 3 >/proc/sys/vm/drop_caches && echo "(page cache dropped: files come from the disk)"
  fi
  library_start "$work/library" "$work/library.db"
  local index_ms
  index_ms=$(sed -n 's/^tunoka-service library indexed: .*, \([0-9]*\) ms$/\1/p' "$svc_log")
  echo "files per second: $((songs * 1000 / (index_ms > 0 ? index_ms : 1)))"
  stop_service
  echo "### restart over the unchanged library"
  library_start "$work/library" "$work/library.db"
  # Every song matches the first word; the second matches one folder of twenty.
  for target in "/m?lm=-1&word=%E6%99%A8%E6%98%9F&pn=0" "/m?lm=-1&word=%E6%AD%8C%E6%89%8B%20042&pn=0"; do
    echo "### $target, each client every 100 ms, ${SERVICE_RUNS:-5} runs of 10 s:"
    p99_runs "${SERVICE_RUNS:-5}" "$target"
  done
  stop_service
  rm -rf "$work/library"
}

# Process ids of $1 and all its descendants.
tree_pids() {
  local all=("$1") i=0
  while [ $i -lt ${#all[@]} ]; do
    for child in $(cat /proc/"${all[$i]}"/task/*/children 2>/dev/null); do all+=("$child"); done
    i=$((i + 1))
  done
  echo "${all[@]}"
}

# "processes N, Rss X MB, Pss Y MB (each process's Pss)" of the process tree of $1. Pss splits a shared
# page among every process that maps it, so other programs using the web engine's library at the same
# time (another client, a test) lower the figure; they are counted.
tree_memory() {
  local n=0 rss=0 pss=0 each="" others=0 p kb tree
  tree=" $(tree_pids "$1") "
  for p in $tree; do
    [ -r /proc/"$p"/smaps_rollup ] || continue
    n=$((n + 1))
    rss=$((rss + $(awk '/^Rss:/ {print $2}' /proc/"$p"/smaps_rollup)))
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup)
    pss=$((pss + kb))
    each="$each${each:+, }$(tr '\0' ' ' </proc/"$p"/cmdline | grep -o -- '--type=[a-z-]*' | cut -c8- || echo tunoka) $((kb / 1024))"
  done
  for p in $(grep -ls libQt6WebEngineCore /proc/[0-9]*/maps 2>/dev/null | cut -d/ -f3); do
    [[ $tree == *" $p "* ]] || others=$((others + 1))
  done
  local note=""
  [ "$others" -eq 0 ] || note="; $others other processes map the web engine's library"
  echo "processes $n, Rss $((rss / 1024)) MB, Pss $((pss / 1024)) MB ($each)$note"
}

startup() {
  echo "## start-up of the program (Xvfb), service on $base"
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "bench: port $port is taken; set TUNOKA_BENCH_PORT" >&2
    return 1
  fi
  start_service "$port" "$top/data/demo-library"
  start_xvfb
  export DISPLAY=$xvfb_display XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" QTWEBENGINE_DISABLE_SANDBOX=1
  # As scripts/run.sh starts it as root: no sandbox, hence no zygote.
  # TUNOKA_BENCH_ENGINE_FLAGS adds web engine switches, to measure their effect one at a time.
  export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox --no-zygote --disable-background-networking --disable-component-update --disable-sync ${TUNOKA_BENCH_ENGINE_FLAGS:-}"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

  # TUNOKA_BENCH_CLIENTS names other tunoka executables (each beside its panes module), taken in
  # turn run by run, so that builds are compared under the same load; STARTUP_RUNS runs of each.
  local clients=(${TUNOKA_BENCH_CLIENTS:-$build/src/app/tunoka}) exe
  for run in $(seq $((${STARTUP_RUNS:-5} * ${#clients[@]}))); do
    local t0 shown="" client watcher
    exe=${clients[$(((run - 1) % ${#clients[@]}))]}
    # The main window, by its caption, the moment the X server maps it (tunoka_mapwatch waits for
    # the server's event; a loop of xwininfo calls lagged behind by up to a round and took the
    # processor from the program while it started). For at most 30 s, and only while the program runs.
    "$build/bench/tunoka_mapwatch" 'ID:' 30000 >"$work/map.$run.txt" &
    watcher=$!
    pids+=("$watcher")
    until grep -q watching "$work/map.$run.txt" 2>/dev/null; do sleep 0.01; done
    t0=$(date +%s%N)
    /usr/bin/time -v -o "$work/time.$run.txt" "$exe" >"$work/client.$run.log" 2>&1 &
    client=$!
    pids+=("$client")
    wait -n "$watcher" "$client" || true
    kill "$watcher" 2>/dev/null || true
    shown=$(sed -n 2p "$work/map.$run.txt")
    if [ -z "$shown" ]; then
      echo "run $run: no main window within 30 s; the program's output:"
      tail -20 "$work/client.$run.log"
    else
      echo "run $run: launch to main window shown: $(((shown - t0) / 1000000)) ms${TUNOKA_BENCH_CLIENTS:+ ($exe, load average $(cut -d' ' -f1 /proc/loadavg))}"
    fi
    if [ "$run" -eq 1 ]; then
      # Both panes load their start pages after the window shows; the tree is sampled for 20 s.
      local line
      for s in 2 4 6 8 10 12 14 16 18 20; do
        sleep 2
        line=$(tree_memory "$(pgrep -P "$client" | head -1)")
        echo "  after $s s: $line"
      done
    fi
    # The tunoka process is the child of /usr/bin/time; its web engine processes end with it, and
    # any that outlive it are ended here.
    local pid tree
    pid=$(pgrep -P "$client" | head -1)
    tree=$(tree_pids "$pid")
    kill "$pid" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    sleep 1
    for p in $tree; do kill "$p" 2>/dev/null || true; done
    time_figures "$work/time.$run.txt"
  done
  stop_service
}

# The list page's search over a large collection, on each backend: the key 月光河 (on the trigram
# index) and the key 光河 (too short for it: a scan of every name, as every search was before the
# index) find the same songs, one in a thousand (see bench/fillcollection.cpp). PostgreSQL runs
# twice: with the matches each instance keeps per key (checked against the collection's version on
# every request), and without (--search-cache-size 0). The load asks for one key, so with them
# kept every request but the first finds its key's matches.
collection() {
  local songs=${COLLECTION_SONGS:-1000000} runs=${COLLECTION_RUNS:-3}
  chmod 711 "$work" # the PostgreSQL server runs as its own user and passes through here
  local uri
  uri=$(bash scripts/pg.sh start "$work/pg")
  pg_dirs+=("$work/pg")
  local indexed="/tnka/listFavSong.asp?Qkey=%E6%9C%88%E5%85%89%E6%B2%B3" # 月光河
  local scanned="/tnka/listFavSong.asp?Qkey=%E5%85%89%E6%B2%B3"         # 光河
  for db in "$work/collection.db" "$uri"; do
    local backend=SQLite ways=("")
    [[ $db == postgresql:* ]] && backend=PostgreSQL ways=("" "--search-cache-size=0")
    echo "## collection search, $songs songs, $backend"
    "$build/bench/tunoka_fillcollection" "$db" "$songs"
    # What autovacuum does to a table in service: statistics, and the trigram index's list of
    # pending entries merged into the index.
    [[ $db == postgresql:* ]] && psql -q "$db" -c "VACUUM ANALYZE favourites"
    for way in "${ways[@]}"; do
      local kept=yes
      [[ $way == --search-cache-size=0 ]] && kept=no
      [[ $backend == PostgreSQL ]] && echo "## $backend, matches kept per key: $kept"
      start_service 0 "$top/data/demo-library" "$db" ${way:+"$way"}
      for target in "$indexed" "$scanned"; do
        echo "### $target ($([ "$target" = "$indexed" ] && echo "trigram index" || echo "scan, as before the index"))"
        echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
        for _ in 1 2 3; do
          curl -s -o "$work/page.html" -w "one request alone: %{time_total} s" "http://127.0.0.1:$svc_port$target"
          echo ", $(grep -o '共 [0-9]* 首' "$work/page.html" || echo 'no count')"
        done
        if [[ $target == "$indexed" || ($backend == PostgreSQL && $kept == yes) ]]; then
          echo "100 clients, each every 100 ms, $runs runs of 10 s:"
          p99_runs "$runs" "$target"
        else
          # A scan answers a few pages a second: 1,000 requests a second would queue for most of an
          # hour. 100 clients ask once, all at once, instead; the loadgen gives up on an answer after 10 s.
          echo "100 clients, each asking once, all at once:"
          "$build/bench/tunoka_loadgen" "$svc_port" "$target" 100 1 1000 || true
        fi
      done
      stop_service
    done
  done
  bash scripts/pg.sh stop "$work/pg"
  pg_dirs=()
}

for section in "${sections[@]}"; do
  case "$section" in
    micro | search | probes | service | media | convert | library | startup | collection) "$section" ;;
    *) echo "bench: unknown section $section" >&2; exit 2 ;;
  esac
done
