# bash completion for corvian(1): commands, options, and the field names of
# set (asked of corvian itself, so that they are this version's).

_corvian_options() {
    case $1 in
    search) echo "--json --csv --rounds" ;;
    show) echo "--user --password-file --json" ;;
    set) echo "--user --password-file --reboot --dry-run --json --deadline" ;;
    passwd) echo "--user --password-file --new-user --new-password-file" ;;
    reboot) echo "--user --password-file --rounds --wait --wait-timeout" ;;
    apply) echo "--yes --dry-run --json --allow-duplicate-ip --allow-missing --credentials --user --password-file --rounds --parallel --deadline" ;;
    export) echo "--json --csv --credentials --user --password-file --rounds --parallel --deadline" ;;
    assign) echo "--mask --gateway --order --family --renumber --from-search --json --csv --credentials --user --password-file --rounds" ;;
    fields) echo "--family --json" ;;
    esac
}

_corvian() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="search show set passwd reboot apply export assign fields"
    local globals="--adapter --factory --log --help"
    local command="" i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --adapter | --factory) ((i++)) ;;
        -*) ;;
        *)
            command=$word
            break
            ;;
        esac
    done
    COMPREPLY=()
    case $prev in
    --password-file | --new-password-file | --credentials)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --family)
        COMPREPLY=($(compgen -W "full compact" -- "$cur"))
        return
        ;;
    --order)
        COMPREPLY=($(compgen -W "mac name cpu-id search" -- "$cur"))
        return
        ;;
    --adapter | --factory | --user | --new-user | --rounds | --mask | --gateway | --parallel | \
        --deadline | --wait-timeout) return ;;
    esac
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$globals --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_corvian_options "$command") $globals" -- "$cur"))
        return
    fi
    case $command in
    apply) COMPREPLY=($(compgen -f -- "$cur")) ;;
    set)
        # KEY=VALUE after the CPU ID: the field names, = and no space.
        local positional=0
        for ((i = i + 1; i < COMP_CWORD; i++)); do
            case ${COMP_WORDS[i]} in
            --user | --password-file | --adapter | --factory) ((i++)) ;;
            -*) ;;
            *) ((positional++)) ;;
            esac
        done
        if ((positional >= 1)) && [[ $cur != *=* ]]; then
            local fields
            fields=$("${COMP_WORDS[0]}" fields 2>/dev/null | awk '/^  /{print $1 "="}' | sort -u)
            COMPREPLY=($(compgen -W "$fields" -- "$cur"))
            compopt -o nospace 2>/dev/null
        fi
        ;;
    esac
}

complete -F _corvian corvian
