# bash completion for vok-cli.
#
# vok-cli itself says what fits the word being typed (`vok-cli __complete WORD...`): commands,
# options, and FILE@VERSION from the archive of the project the command line names. Two
# answers stand for what bash completes itself: __files__ (file names) and __dirs__.

_vok_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local -a words=("${COMP_WORDS[@]:1:COMP_CWORD}")
    local line
    local -a candidates=()
    local files=0 dirs=0
    while IFS= read -r line; do
        case $line in
            __files__) files=1 ;;
            __dirs__) dirs=1 ;;
            *) candidates+=("$line") ;;
        esac
    done < <("${COMP_WORDS[0]}" __complete "${words[@]}" 2>/dev/null)

    COMPREPLY=()
    local candidate
    for candidate in "${candidates[@]}"; do
        COMPREPLY+=("$candidate")
    done
    if ((files)); then
        compopt -o filenames 2>/dev/null
        local file
        while IFS= read -r file; do COMPREPLY+=("$file"); done < <(compgen -f -- "$cur")
    elif ((dirs)); then
        compopt -o filenames 2>/dev/null
        local dir
        while IFS= read -r dir; do COMPREPLY+=("$dir"); done < <(compgen -d -- "$cur")
    fi
    # FILE@ is completed further, not closed with a blank.
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *@ ]]; then
        compopt -o nospace 2>/dev/null
    fi
}

complete -F _vok_cli vok-cli
