#!/usr/bin/env sh
# The menu entry written by velmora-desktop-entry for install folders whose paths hold
# characters that mean something to sed, to the shell and to the Desktop Entry format: the
# entry validates, its Exec value, read back as the format prescribes, names the real program,
# a real launcher starts that program in its folder, and two folders keep two entries.
# Usage: desktop_entry_test.sh <folder holding velmora-desktop-entry and velmora.desktop>
set -eu
resources="$1"

fail() {
    echo "FALLO: $*" >&2
    exit 1
}

for tool in desktop-file-validate gio; do
    command -v "$tool" >/dev/null 2>&1 ||
        fail "$tool no está instalado (scripts/bootstrap instala desktop-file-utils y libglib2.0-bin)"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
apps="$XDG_DATA_HOME/applications"

# An install folder as the install step leaves it, with a stand-in program that records the
# path it was started as and the folder it was started in.
make_folder() {
    mkdir -p "$1"
    cp "$resources/velmora-desktop-entry" "$resources/velmora.desktop" "$resources/velmora.svg" "$1/"
    cat >"$1/velmora" <<'EOF'
#!/bin/sh
printf '%s\n%s\n' "$0" "$(pwd)" >"$VELMORA_ENTRY_PROBE"
EOF
    chmod +x "$1/velmora" "$1/velmora-desktop-entry"
}

# The value of key $2 in entry $1, with the string escapes (\s \n \t \r \\) undone.
string_value() {
    awk -v key="$2" '
        index($0, key "=") == 1 {
            v = substr($0, length(key) + 2); out = ""
            for (i = 1; i <= length(v); i++) {
                c = substr(v, i, 1)
                if (c == "\\") {
                    i++; n = substr(v, i, 1)
                    if (n == "s") c = " "; else if (n == "n") c = "\n"; else if (n == "t") c = "\t"
                    else if (n == "r") c = "\r"; else if (n == "\\") c = "\\"
                    else { print "unknown escape \\" n > "/dev/stderr"; exit 2 }
                }
                out = out c
            }
            printf "%s", out; found = 1; exit
        }
        END { if (!found) exit 3 }' "$1"
}

# The first argument of an unescaped Exec value: a quoted argument has \" \` \$ \\ undone,
# an unquoted one may hold no reserved character; then %% reads as %, and any other field
# code is an error here (the entry takes no file arguments).
exec_program() {
    printf '%s' "$1" | awk '
        {
            v = $0; arg = ""; quoted = 0
            for (i = 1; i <= length(v); i++) {
                c = substr(v, i, 1)
                if (quoted) {
                    if (c == "\"") { quoted = 0; continue }
                    if (c == "\\") {
                        i++; n = substr(v, i, 1)
                        if (n != "\"" && n != "`" && n != "$" && n != "\\") { print "bad quoting \\" n > "/dev/stderr"; exit 2 }
                        c = n
                    }
                } else {
                    if (c == "\"") { quoted = 1; continue }
                    if (c == " ") break
                    if (index("\t\n\"\\><~|&;$*?#()`", c) > 0) { print "unquoted " c > "/dev/stderr"; exit 2 }
                }
                arg = arg c
            }
            if (quoted) { print "unterminated quote" > "/dev/stderr"; exit 2 }
            out = ""
            for (i = 1; i <= length(arg); i++) {
                c = substr(arg, i, 1)
                if (c == "%") {
                    i++
                    if (substr(arg, i, 1) != "%") { print "field code %" substr(arg, i, 1) > "/dev/stderr"; exit 2 }
                }
                out = out c
            }
            printf "%s", out
        }'
}

check_entry() { # folder
    folder="$1"
    out="$(cd "$work" && "$folder/velmora-desktop-entry" 2>&1)" || fail "the script failed for '$folder': $out"
    entry="$(printf '%s\n' "$out" | sed -n 's/^Velmora agregado al menú de aplicaciones: //p')"
    [ -f "$entry" ] || fail "no entry written for '$folder': $out"
    case "$(basename "$entry")" in
    velmora-*.desktop) ;;
    *) fail "entry name $(basename "$entry") is not a valid desktop file id for this folder" ;;
    esac
    report="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate rejects $entry: $report"
    [ -z "$report" ] || fail "desktop-file-validate warns about $entry: $report"

    exec_value="$(string_value "$entry" Exec)" || fail "no readable Exec in $entry"
    program="$(exec_program "$exec_value")" || fail "Exec does not parse: $exec_value"
    [ "$program" = "$folder/velmora" ] || fail "Exec names '$program', not '$folder/velmora'"
    [ "$(string_value "$entry" Icon)" = "$folder/velmora.svg" ] || fail "Icon is not '$folder/velmora.svg'"
    [ "$(string_value "$entry" Path)" = "$folder" ] || fail "Path is not '$folder'"
    [ "$(grep -c '^Path=' "$entry")" = 1 ] || fail "Path written more than once"

    # A real launcher: GLib reads the entry and starts what Exec names, in Path. GLib looks for
    # the program before it reads %% as %, so it leaves out entries whose path holds a %; those
    # are checked against the format above only.
    case "$folder" in *%*) return 0 ;; esac
    probe="$work/probe"
    rm -f "$probe"
    VELMORA_ENTRY_PROBE="$probe" gio launch "$entry" || fail "gio launch failed for $entry"
    tries=0
    while [ ! -s "$probe" ] && [ "$tries" -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ -s "$probe" ] || fail "the program named by $entry did not start"
    [ "$(sed -n 1p "$probe")" = "$folder/velmora" ] || fail "started as '$(sed -n 1p "$probe")'"
    [ "$(sed -n 2p "$probe")" = "$folder" ] || fail "started in '$(sed -n 2p "$probe")'"
}

# & and | broke the old sed program; space, %, ", $, ` and \ need quoting or escaping in Exec.
first="$work/R&D 100% a|b \"c\" \$HOME \`x\` back\\slash/velmora"
second="$work/R&D a|b \"c\" \$HOME \`x\` back\\slash; (otra) 'carpeta' #1 ~ *?<>/velmora"
make_folder "$first"
make_folder "$second"

check_entry "$first"
first_entry="$entry"
check_entry "$second"
second_entry="$entry"
[ "$first_entry" != "$second_entry" ] || fail "two folders share the entry $first_entry"
# Running it again from the first folder rewrites that folder's entry and leaves the other.
check_entry "$first"
[ "$entry" = "$first_entry" ] || fail "a second run wrote $entry instead of $first_entry"
[ "$(ls "$apps" | wc -l)" = 2 ] || fail "expected two entries, found: $(ls "$apps")"
exec_value="$(string_value "$second_entry" Exec)"
[ "$(exec_program "$exec_value")" = "$second/velmora" ] || fail "the second folder's entry was changed"

# A folder whose path holds a line break is refused, and nothing is written.
broken="$work/linea
nueva/velmora"
make_folder "$broken"
if "$broken/velmora-desktop-entry" >/dev/null 2>&1; then
    fail "a folder with a line break in its path was accepted"
fi
[ "$(ls "$apps" | wc -l)" = 2 ] || fail "a refused folder left an entry: $(ls "$apps")"

echo "desktop entry: ok"
