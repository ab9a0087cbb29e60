# Bash completion of telvoro-cli: the commands, each command's options and
# the values an option takes from a fixed list. Installed as
# share/bash-completion/completions/telvoro-cli.

_telvoro_cli()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=""
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}

    local global_options="--data --settings --database --quiet --help --version"
    local commands="chart clear-calls copy-base groups import pivot report settings subscribers"
    # The report's criteria, which pivot and chart take too.
    local criteria="--from --to --month --year --last-month --time-from --time-to --types --number --min-price --max-price
        --reference-price --no-reference-price --balance-price --fee --subscriber --group
        --threads --range-rows"

    # The command is the first word that is neither a global option nor its value.
    local i word command=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --data | --settings | --database) ((i++)) ;;
            -*) ;;
            *)
                command=$word
                break
                ;;
        esac
    done

    # An option's value.
    case $prev in
        --data | --folder)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --settings | --output | --rejects | --detect)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --view) COMPREPLY=($(compgen -W "tree list" -- "$cur")); return ;;
        --kind) COMPREPLY=($(compgen -W "pie bar" -- "$cur")); return ;;
        --by | --value) COMPREPLY=($(compgen -W "money time count" -- "$cur")); return ;;
        --marks) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7" -- "$cur")); return ;;
        --encoding) COMPREPLY=($(compgen -W "utf-8 windows-1251" -- "$cur")); return ;;
        --types) COMPREPLY=($(compgen -W "all 1 2 3 4 5 6 7 8 9" -- "$cur")); return ;;
        --operator)
            # The built-in layouts; their names hold spaces, so each is quoted.
            local IFS=$'\n' name
            COMPREPLY=()
            for name in $(compgen -W $'Киевстар\nUMC (с разд.)\nUMC (без разд.)' -- "$cur"); do
                COMPREPLY+=("$(printf '%q' "$name")")
            done
            return
            ;;
        --format)
            # Every list, the pivot's too, is also written as a workbook.
            COMPREPLY=($(compgen -W "tsv csv json xlsx" -- "$cur"))
            return
            ;;
        --rows | --columns)
            local dims="group subscriber month day weekday hour type direction number"
            [ "$prev" = --columns ] && dims="$dims none"
            COMPREPLY=($(compgen -W "$dims" -- "$cur"))
            return
            ;;
        --sort) COMPREPLY=($(compgen -W "total" -- "$cur")); return ;;
    esac

    if [ -z "$command" ]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$global_options" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options words=""
    case $command in
        chart) options="$criteria --view --kind --by --marks --output --tree-order --detail" ;;
        clear-calls) options="--yes --recreate" ;;
        copy-base) options="--to --from" ;;
        groups) options="--format --output" words="add" ;;
        import) options="--folder --mask --no-directions --threads --rejects" ;;
        pivot) options="$criteria --rows --columns --value --sort --ascending --top --format --output" ;;
        report) options="$criteria --detail --tree-order --view --format --encoding --output" ;;
        settings) options="--operator --folder --mask --database --detect" ;;
        subscribers) options="--format --output --name --fee --group" words="set" ;;
        *) return ;;
    esac
    options="$options --help"
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [ -n "$words" ] && [ "$prev" = "$command" ]; then
        COMPREPLY=($(compgen -W "$words" -- "$cur"))
    fi
}

complete -F _telvoro_cli telvoro-cli
