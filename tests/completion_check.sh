#!/bin/bash
# Drives the bash completion of telvoro-cli as bash does on TAB: sets
# COMP_WORDS and COMP_CWORD, calls the completion function and reads
# COMPREPLY. Every command the program lists and every option of each
# command's usage must be offered, so a command or option added to the
# program without its completion fails here.
#   completion_check.sh COMPLETION_SCRIPT TELVORO_CLI
set -u
script=$1
cli=$2
failures=0
fail() { echo "completion_check: $*" >&2; failures=$((failures + 1)); }

# shellcheck source=/dev/null
source "$script" || { echo "completion_check: cannot source $script" >&2; exit 1; }
complete -p telvoro-cli | grep -q -- '-F _telvoro_cli' || fail "no completion registered for telvoro-cli"

# The replies to the command line "$@", the last word being the one completed.
replies() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _telvoro_cli
    printf '%s\n' "${COMPREPLY[@]}"
}

# expect WORDS... :: OFFERED...: each word after :: must be offered.
expect() {
    local words=() offered
    while [ "$1" != "::" ]; do words+=("$1"); shift; done
    shift
    offered=$(replies "${words[@]}")
    for want in "$@"; do
        grep -qxF -- "$want" <<<"$offered" || fail "'${words[*]}' does not offer '$want' (offered: $(echo $offered))"
    done
}

# refuse WORDS... :: UNWANTED...: none of the words after :: is offered.
refuse() {
    local words=() offered
    while [ "$1" != "::" ]; do words+=("$1"); shift; done
    shift
    offered=$(replies "${words[@]}")
    for unwanted in "$@"; do
        ! grep -qxF -- "$unwanted" <<<"$offered" || fail "'${words[*]}' offers '$unwanted'"
    done
}

# The report's options, after the command and after global options.
expect telvoro-cli report -- :: --from --to --format --view --subscriber --group --output --detail
expect telvoro-cli --data /tmp/d report --f :: --from --format --fee
refuse telvoro-cli report --f :: --to --kind
expect telvoro-cli --database "host=x" report --detail --fr :: --from
# Before a command: the commands and the global options.
expect telvoro-cli "" :: report pivot import subscribers
expect telvoro-cli r :: report
refuse telvoro-cli r :: pivot
expect telvoro-cli -- :: --data --settings --database --quiet --help --version
refuse telvoro-cli -- :: --from
# A global option's value is not taken for the command.
expect telvoro-cli --data report "" :: report pivot
# Options of other commands are not offered.
refuse telvoro-cli import -- :: --from --kind
refuse telvoro-cli pivot -- :: --view --detail --tree-order --encoding
expect telvoro-cli chart -- :: --kind --by --marks --from --view
# Values from a fixed list.
expect telvoro-cli report --format "" :: tsv csv json xlsx
expect telvoro-cli pivot --format "" :: tsv csv json xlsx
expect telvoro-cli subscribers --format "" :: tsv csv json xlsx
expect telvoro-cli groups --format x :: xlsx
expect telvoro-cli chart --kind "" :: pie bar
expect telvoro-cli pivot --rows g :: group
expect telvoro-cli pivot --columns n :: none number
expect telvoro-cli settings --operator U :: 'UMC\ \(с\ разд.\)' 'UMC\ \(без\ разд.\)'
expect telvoro-cli subscribers "" :: set
expect telvoro-cli groups "" :: add

# What the program itself lists: every command, and each option of its usage.
commands=$("$cli" --help | sed -n '/^Команды:/,$p' | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p')
[ -n "$commands" ] || fail "telvoro-cli --help lists no commands"
for command in $commands; do
    expect telvoro-cli "" :: "$command"
    usage=$("$cli" "$command" --help | head -n 1)
    usage=${usage#*"] $command"}
    for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$usage" | sort -u); do
        expect telvoro-cli "$command" -- :: "$option"
    done
done

[ "$failures" = 0 ] || exit 1
echo "completion_check: passed"
