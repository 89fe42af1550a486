# bash completion for vok-cli.
#
# vok-cli itself says what fits the word being typed (`vok-cli __complete WORD...`): commands,
# options, and FILE@VERSION from the archive of the project the command line names. Two
# answers stand for what bash completes itself: __files__ (file names) and __dirs__.
#
# The words reach vok-cli without the shell's quoting (`my\ f` and `"my f` ask for "my f"), and
# what it offers is quoted back by bash as file names are (`my\ file.txt`).

# Prints WORD as the shell would read it: backslashes, '...' and "..." removed, an unclosed
# quote running to the end. Expands nothing.
_vok_cli_dequote() {
    local word=$1 out='' quote='' c
    local -i i
    for ((i = 0; i < ${#word}; ++i)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=''; else out+=$c; fi
        elif [[ $c == '\' ]]; then
            ((++i))
            c=${word:i:1}
            # Inside "...", a backslash escapes only $ ` " \ and is kept before anything else.
            if [[ -n $quote && $c != [\$\`\"\\] ]]; then out+='\'; fi
            out+=$c
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then quote=''; else out+=$c; fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        else
            out+=$c
        fi
    done
    printf '%s' "$out"
}

_vok_cli() {
    # "@" breaks words for readline (COMP_WORDBREAKS), so FILE@VERSION arrives as FILE, @ and
    # VERSION: they are joined again, and what is offered for such a word is what follows its
    # last "@", the part readline replaces.
    local -a joined=()
    local word glue=0 split=0
    for word in "${COMP_WORDS[@]:1:COMP_CWORD}"; do
        if [[ $word == @ ]] && ((${#joined[@]})); then
            joined[-1]+=$word
            glue=1 split=1
        elif ((glue)); then
            joined[-1]+=$word
            glue=0
        else
            joined+=("$word")
            split=0
        fi
    done
    local -a words=()
    for word in "${joined[@]}"; do
        words+=("$(_vok_cli_dequote "$word")")
    done
    local cur=${words[-1]}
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
    local before=${cur%@*}@
    for candidate in "${candidates[@]}"; do
        if ((split)); then
            [[ $candidate == "$before"* ]] || continue
            candidate=${candidate:${#before}}
        fi
        COMPREPLY+=("$candidate")
        # A name with a blank or another special character is quoted as a file name is.
        [[ $(printf '%q' "$candidate") == "$candidate" ]] || compopt -o filenames 2>/dev/null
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
