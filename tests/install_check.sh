#!/bin/sh
# Installs the built programs into a temporary prefix and uses them there as
# a user would: the files land in their places, the tables go to the user's
# data folder, never beside the installed program, and --data still decides.
#   install_check.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_check: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

for f in bin/telvoro bin/telvoro-cli \
         share/applications/telvoro.desktop \
         share/icons/hicolor/scalable/apps/telvoro.svg \
         share/icons/hicolor/16x16/apps/telvoro.png \
         share/icons/hicolor/48x48/apps/telvoro.png \
         share/icons/hicolor/256x256/apps/telvoro.png \
         share/doc/telvoro/readme.md share/doc/telvoro/readme.rtf share/doc/telvoro/readme.html \
         share/man/man1/telvoro-cli.1 \
         share/bash-completion/completions/telvoro-cli; do
    [ -s "$prefix/$f" ] || fail "$f not installed"
done
[ -x "$prefix/bin/telvoro" ] && [ -x "$prefix/bin/telvoro-cli" ] || fail "programs not executable"
[ ! -e "$prefix/bin/data-beside-program" ] || fail "the build folder's marker was installed"
head -c 5 "$prefix/share/doc/telvoro/readme.rtf" | grep -q '{\\rtf' || fail "readme.rtf is not RTF"
grep -qi '^<!DOCTYPE html>' "$prefix/share/doc/telvoro/readme.html" || fail "readme.html is not HTML"
grep -q '^\.TH "TELVORO-CLI" "1"' "$prefix/share/man/man1/telvoro-cli.1" || fail "telvoro-cli.1 is not a manual page"
grep -q '^complete -F _telvoro_cli telvoro-cli$' "$prefix/share/bash-completion/completions/telvoro-cli" \
    || fail "the completion does not complete telvoro-cli"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
cli=$prefix/bin/telvoro-cli

# The sample logs go into $XDG_DATA_HOME/Telvoro/Data.
"$cli" settings --operator "Киевстар" --folder "$source/samples/kyivstar" >"$work/settings.out" \
    || fail "settings failed"
grep -q "$XDG_DATA_HOME/Telvoro/Data" "$work/settings.out" || fail "settings names another table folder"
"$cli" import >"$work/import.out" 2>&1 || { cat "$work/import.out" >&2; fail "import failed"; }
calls=$(sqlite3 "$XDG_DATA_HOME/Telvoro/Data/Calls.db" "SELECT count(*) FROM Calls")
[ "$calls" = 14 ] || fail "expected the 14 sample calls in the user's Calls.db, found $calls"
subscribers=$(sqlite3 "$XDG_DATA_HOME/Telvoro/Data/Users.db" "SELECT count(*) FROM Users")
[ "$subscribers" = 3 ] || fail "expected 3 new subscribers, found $subscribers"
[ ! -e "$prefix/bin/Data" ] || fail "tables were made beside the installed program"

# Without XDG_DATA_HOME the folder is ~/.local/share/Telvoro/Data.
env -u XDG_DATA_HOME "$cli" groups >/dev/null || fail "groups failed"
[ -f "$HOME/.local/share/Telvoro/Data/Groups.db" ] || fail "no tables in ~/.local/share/Telvoro/Data"

# --data names the folder.
"$cli" --data "$work/elsewhere" groups >/dev/null || fail "groups --data failed"
[ -f "$work/elsewhere/Groups.db" ] || fail "--data was not used"

# The installed window program starts and makes its tables in the user's
# folder; it is still running when it is stopped after a few seconds.
status=0
XDG_DATA_HOME="$work/gui-data" QT_QPA_PLATFORM=offscreen timeout 4 "$prefix/bin/telvoro" \
    >"$work/gui.out" 2>&1 || status=$?
[ "$status" = 124 ] || { cat "$work/gui.out" >&2; fail "telvoro ended by itself with status $status"; }
[ -f "$work/gui-data/Telvoro/Data/Calls.db" ] || fail "telvoro made no tables in the user's data folder"
[ ! -e "$prefix/bin/Data" ] || fail "telvoro made tables beside itself"

echo "install_check: passed"
