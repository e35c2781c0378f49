#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: initdb into a temporary folder, reachable only
# through a Unix socket inside that folder, owned by an unprivileged account (the server refuses
# to run as root).
#
#   cluster.sh start STATE   stops any cluster STATE names, starts a new one, writes its folder
#                            to STATE; the tests connect with host=<folder> user=velmora
#   cluster.sh stop STATE    stops it and removes the folder
#   cluster.sh halt STATE    stops the server, keeping its data (a server gone mid-session)
#   cluster.sh resume STATE  starts it again on the same data
set -euo pipefail

command="${1:?start or stop}"
state="${2:?state file}"

bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$bindir" ]; then
    echo "no PostgreSQL server installed (scripts/bootstrap installs it)" >&2
    exit 1
fi

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
    else
        "$@"
    fi
}

start_server() {
    local dir="$1"
    # Durability is of no use to a cluster thrown away after the run; speed is.
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60 \
        -o "-k $dir -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
        start >/dev/null
}

stop_cluster() {
    [ -f "$state" ] || return 0
    local dir
    dir="$(cat "$state")"
    if [ -n "$dir" ] && [ -f "$dir/data/PG_VERSION" ]; then
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    case "$dir" in
    /tmp/velmora-pg.*) rm -rf "$dir" ;;
    esac
    rm -f "$state"
}

case "$command" in
start)
    stop_cluster
    dir="$(mktemp -d /tmp/velmora-pg.XXXXXX)"
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody:nogroup "$dir"
    fi
    # Whatever happens from here, nothing is left running or lying around on failure.
    echo "$dir" >"$state"
    trap 'status=$?; if [ $status -ne 0 ]; then cat "$dir/log" >&2 2>/dev/null || true; stop_cluster; fi' EXIT
    cd "$dir"
    as_owner "$bindir/initdb" -D "$dir/data" -U velmora --auth=trust --encoding=UTF8 --locale=C.UTF-8 \
        --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    start_server "$dir"
    as_owner "$bindir/createdb" -h "$dir" -U velmora velmora_test
    ;;
stop)
    stop_cluster
    ;;
halt)
    cd /
    as_owner "$bindir/pg_ctl" -D "$(cat "$state")/data" -m fast -w stop >/dev/null
    ;;
resume)
    cd /
    start_server "$(cat "$state")"
    ;;
*)
    echo "usage: $0 start|stop STATE" >&2
    exit 2
    ;;
esac
