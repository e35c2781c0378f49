#!/usr/bin/env sh
# The install folder as `cmake --install` makes it: its README describes exactly the files it
# holds, links only to files inside it, and its list of Debian packages covers every library the
# installed program loads, the SVG icon engine included.
# Usage: install_folder_test.sh <build folder>
set -eu
build="$1"

fail() {
    echo "FALLO: $*" >&2
    exit 1
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/velmora"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "install failed: $(cat "$work/install.log")"
readme="$prefix/README.md"
[ -f "$readme" ] || fail "no README.md in the install folder"

# The files the README's table names, against the files installed.
sed -n '/^## This folder/,/^## /p' "$readme" | sed -n 's/^| `\([^`]*\)` |.*/\1/p' | sort >"$work/described"
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >"$work/installed"
diff "$work/described" "$work/installed" >"$work/diff" ||
    fail "README table and install folder differ (< only in the README, > only in the folder): $(cat "$work/diff")"

# Every relative link or image in the README points at a file in the folder.
grep -o '](\([^)]*\))' "$readme" | sed 's/^](//; s/)$//; s/#.*//' | while IFS= read -r target; do
    case "$target" in
    '' | http://* | https://* | mailto:*) continue ;;
    esac
    [ -e "$prefix/$target" ] || fail "README links to $target, which the folder does not hold"
done

# The packages the README asks for, and those the program needs: the package of each library
# it is linked against (the C and C++ runtimes come with the compiler) and the package of Qt's
# SVG icon engine, which Qt loads by itself.
sed -n '/^sudo apt-get install/,/[^\\]$/p' "$readme" | tr ' \\' '\n\n' |
    grep -E '^[a-z0-9][a-z0-9.+-]+$' | grep -vx -e sudo -e apt-get -e install | sort -u >"$work/listed"
[ -s "$work/listed" ] || fail "no apt-get install line in the README"

package_of() {
    for candidate in "$1" "$(readlink -f "$1")"; do
        owner="$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1)" && [ -n "$owner" ] && {
            echo "$owner"
            return 0
        }
    done
    dpkg -S "*/$(basename "$1")" 2>/dev/null | head -n1 | cut -d: -f1
}

ldd "$prefix/velmora" >"$work/ldd" || fail "ldd failed on the installed program"
! grep -q "not found" "$work/ldd" || fail "the installed program misses libraries: $(grep "not found" "$work/ldd")"
for needed in $(readelf -d "$prefix/velmora" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    path="$(awk -v lib="$needed" '$1 == lib && $2 == "=>" { print $3 }' "$work/ldd")"
    [ -n "$path" ] || fail "ldd does not resolve $needed"
    package="$(package_of "$path")"
    [ -n "$package" ] || fail "no Debian package holds $path"
    case "$package" in
    libc6 | libstdc++6 | libgcc-s1) continue ;;
    esac
    grep -qx "$package" "$work/listed" || fail "$needed comes from $package, which the README does not list"
done
svg_plugin="$(dpkg -S '*/qt6/plugins/iconengines/libqsvgicon.so' 2>/dev/null | head -n1 | cut -d: -f1)"
[ -n "$svg_plugin" ] || fail "Qt's SVG icon engine is not installed on this machine"
grep -qx "$svg_plugin" "$work/listed" || fail "the icon needs $svg_plugin, which the README does not list"

echo "install folder: ok ($(tr '\n' ' ' <"$work/listed"))"
