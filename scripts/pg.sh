#!/usr/bin/env bash
# A throwaway PostgreSQL 15 server on loopback, for the tests and the local cluster.
#
#   scripts/pg.sh start DIR   makes a cluster in DIR/data, starts it on a free port of 127.0.0.1
#                             (its socket in DIR, fsync off), creates the database "tunoka" and
#                             prints its URI: postgresql://postgres@127.0.0.1:PORT/tunoka
#   scripts/pg.sh stop DIR    stops it at once (the data is thrown away with DIR, by the caller)
#
# PostgreSQL refuses to run as root: as root the server runs as the "postgres" user that Debian's
# package creates, and DIR is given to that user (the folders above it must let that user pass). Messages go to standard error, the server's log
# to DIR/log.
set -euo pipefail

bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[[ $# -eq 2 ]] || usage
action=$1
dir=$(realpath -m "$2")

as_server_user=()
if [[ $(id -u) -eq 0 ]]; then
    as_server_user=(runuser -u postgres --)
fi

start() {
    [[ -x $bin/initdb && -x $bin/pg_ctl ]] || { echo "pg.sh: no PostgreSQL in $bin" >&2; exit 1; }
    mkdir -p "$dir"
    [[ ${#as_server_user[@]} -eq 0 ]] || chown postgres: "$dir"
    "${as_server_user[@]}" test -w "$dir" ||
        { echo "pg.sh: $dir is out of the server user's reach (its parent folders must let it pass)" >&2; exit 1; }
    "${as_server_user[@]}" "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 \
        --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    # Ports below the system's range for outgoing connections; one taken by another program
    # fails the start, and then another one is tried.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        local port=$((20000 + RANDOM % 12000))
        if "${as_server_user[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 30 -o \
            "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off \
-c full_page_writes=off" start >/dev/null 2>&1; then
            "${as_server_user[@]}" "$bin/createdb" -h 127.0.0.1 -p "$port" -U postgres tunoka
            echo "postgresql://postgres@127.0.0.1:$port/tunoka"
            return 0
        fi
    done
    echo "pg.sh: the server did not start; its log:" >&2
    cat "$dir/log" >&2
    exit 1
}

stop() {
    [[ -f $dir/data/postmaster.pid ]] || return 0
    "${as_server_user[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
}

case $action in
start) start ;;
stop) stop ;;
*) usage ;;
esac
