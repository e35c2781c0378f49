#!/usr/bin/env bash
# The real program, copied beside a database file of each kind and started in a real X server
# from another working directory. On a broken file it must show the critical box "Error" and no
# login window, and once the box is answered end with exit code 1, leaving the file as it was.
# On a good file (none yet) it must create gastos.db beside itself and show the login window.
set -euo pipefail
velmora="$(realpath "$1")"
# The program runs in the real X server started below, whatever platform the caller's
# environment chose (a headless run often exports the offscreen one, where no window shows).
export QT_QPA_PLATFORM=xcb

work="$(mktemp -d)"
xserver=
trap '[ -z "$xserver" ] || kill "$xserver" 2>/dev/null; rm -rf "$work"' EXIT

# A private X server. It picks a free display itself and writes its number only once it
# accepts connections, so neither another server starting at the same moment nor a slow start
# can leave the program without a display. -noreset: the xdotool probes below come and go, and
# a server that resets whenever its last client leaves may refuse whoever connects meanwhile.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xserver=$!
for _ in $(seq 300); do
    [ "$(wc -l <"$work/display")" -eq 0 ] || break
    kill -0 "$xserver" 2>/dev/null || break
    sleep 0.1
done
if [ "$(wc -l <"$work/display")" -eq 0 ]; then
    echo "the X server did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
unset XAUTHORITY

snapshot() {  # what must not change: the directory's entries and the file's bytes
    ls -la --time-style=+ "$1" | sha256sum
    if [ -f "$1/gastos.db" ]; then
        sha256sum <"$1/gastos.db"
    fi
}

visible() {  # visible() TITLE -> window ids, or nothing
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true
}

wait_for() {  # wait_for TITLE -> first window id; fails after 30 s
    local id
    for _ in $(seq 300); do
        id="$(visible "$1" | head -n1)"
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "no window \"$1\" appeared" >&2
    return 1
}

failures=0
fail() {
    echo "FAIL ($case): $*" >&2
    failures=$((failures + 1))
}

run_broken() {  # run_broken NAME SETUP-COMMAND [START-COMMAND]
    case="$1"
    local failed_before=$failures
    local dir="$work/$case"
    mkdir -p "$dir/elsewhere"
    cp "$velmora" "$dir/velmora"
    (cd "$dir" && eval "$2")
    local before
    before="$(snapshot "$dir")"
    (cd "$dir/elsewhere" && eval "exec ${3:-\"\$dir/velmora\"}") &
    local pid=$!
    local box
    if ! box="$(wait_for Error)"; then
        fail "no critical box"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return
    fi
    [ -z "$(visible 'Velmora - Iniciar Sesión')" ] || fail "a login window is showing"
    xdotool windowfocus --sync "$box" key Return
    local code=0
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        fail "still running after the box was answered"
        kill "$pid"
    fi
    wait "$pid" || code=$?
    [ "$code" -eq 1 ] || fail "exit code $code, expected 1"
    local after
    after="$(snapshot "$dir")"
    [ "$before" = "$after" ] || fail "the directory or the file changed"
    [ ! -e "$dir/elsewhere/gastos.db" ] || fail "a database appeared in the working directory"
    if [ "$failures" -eq "$failed_before" ]; then
        echo "ok: $case -> critical box, exit code $code"
    fi
}

run_broken directory 'mkdir gastos.db'
run_broken text-file 'printf "esto no es una base de datos\n%.0s" $(seq 100) > gastos.db'

# The program cannot find its own folder (no /proc, so no /proc/self/exe): it must not fall
# back to the working directory and open or create a file there. It reports it and ends with 1.
# Needs a mount namespace of its own; AddressSanitizer cannot start without /proc.
case=no-own-folder
if ldd "$velmora" | grep -q libasan; then
    echo "skip: $case (a sanitizer build needs /proc)"
elif ! unshare --mount --fork true 2>/dev/null; then
    echo "skip: $case (no mount namespace here)"
else
    run_broken "$case" ':' 'unshare --mount --fork sh -c "mount -t tmpfs none /proc && exec \"\$0\"" "$dir/velmora"'
    [ ! -e "$work/$case/gastos.db" ] || fail "a database appeared beside the program"
fi

# The control: no file yet. The program creates it beside itself and shows the login window.
case=good
dir="$work/good"
mkdir -p "$dir/elsewhere"
cp "$velmora" "$dir/velmora"
(cd "$dir/elsewhere" && exec "$dir/velmora" 2>/dev/null) &
pid=$!
if wait_for 'Velmora - Iniciar Sesión' >/dev/null; then
    [ -z "$(visible Error)" ] || fail "an error box is showing"
    [ -f "$dir/gastos.db" ] || fail "gastos.db was not created beside the program"
    [ ! -e "$dir/elsewhere/gastos.db" ] || fail "a database appeared in the working directory"
    echo "ok: good -> login window, gastos.db beside the program"
else
    fail "no login window"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

exit "$failures"
