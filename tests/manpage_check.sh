#!/bin/sh
# Renders the built manual page of telvoro-cli as man shows it and checks
# that it renders without warnings and tells every command the program
# lists, with each option of the command's usage.
#   manpage_check.sh MAN_PAGE TELVORO_CLI
# Exits 77 (skipped) where neither man nor groff is installed.
set -u
page=$1
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "manpage_check: $*" >&2; failures=$((failures + 1)); }

[ -s "$page" ] || { echo "manpage_check: $page was not built" >&2; exit 1; }
# man-db asks groff for its warnings with --warnings; groff alone with -ww.
if command -v man >/dev/null 2>&1; then
    MANWIDTH=200 LC_ALL=C.UTF-8 man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings.txt"
    status=$?
elif command -v groff >/dev/null 2>&1; then
    LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -rLL=200n "$page" >"$work/page.txt" 2>"$work/warnings.txt"
    status=$?
else
    echo "manpage_check: skipped, neither man (man-db) nor groff (groff-base) is installed" >&2
    exit 77
fi
[ "$status" = 0 ] || fail "rendering failed with status $status"
[ ! -s "$work/warnings.txt" ] || fail "rendering warned: $(cat "$work/warnings.txt")"
# man may print its formatting controls for bold text; read the words alone.
sed 's/.\x08//g' "$work/page.txt" >"$work/text.txt"
head -n 1 "$work/text.txt" | grep -q '^TELVORO-CLI(1)' || fail "the page's header is not TELVORO-CLI(1)"
for section in "ИМЯ" "ОБЗОР" "КОМАНДЫ" "ПРИМЕРЫ"; do
    grep -q "^$section\$" "$work/text.txt" || fail "no section $section"
done
# whatis and apropos take the page's one-line description from the source's
# NAME section, as mandb's lexgrog reads it.
if command -v lexgrog >/dev/null 2>&1; then
    lexgrog "$page" 2>&1 | grep -q ': "telvoro-cli - .' || fail "lexgrog cannot read the NAME section: $(lexgrog "$page" 2>&1)"
fi

# Every command of telvoro-cli --help and each option of its usage.
commands=$("$cli" --help 2>/dev/null | sed -n '/^Команды:/,$p' | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p')
[ -n "$commands" ] || fail "telvoro-cli --help lists no commands"
for command in $commands; do
    grep -q "^       $command\\b" "$work/text.txt" || fail "command $command is not described"
    usage=$("$cli" "$command" --help 2>/dev/null | head -n 1)
    usage=${usage#*"] $command"}
    for option in $(printf '%s\n' "$usage" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -q -- "$option\\b" "$work/text.txt" || fail "option $option of $command is not described"
    done
done

[ "$failures" = 0 ] || exit 1
echo "manpage_check: passed"
