#!/bin/sh
# The completion zarvogen makes of its own option table, run in each shell
# that is installed: a few prefixes complete to what the table holds. A
# shell that is not installed is skipped, and named.
# Usage: completion_test.sh COMPLETION_DIR
set -eu
dir="$1"
failed=0
skipped=""
expect() {  # expect SHELL WHAT GOT WORD...
    shell="$1" what="$2" got="$3"
    shift 3
    for word in "$@"; do
        case " $(echo $got) " in
            *" $word "*) ;;
            *) echo "FAILED: $shell: $what gave '$got', without $word"; failed=1 ;;
        esac
    done
}

bashed() {  # bashed WORD...: what bash completes the last word to
    bash -c '. "$0"; shift 0; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zarvogen
             printf "%s\n" "${COMPREPLY[@]}"' "$dir/bash" "$@"
}
if command -v bash > /dev/null; then
    expect bash "zarvogen w" "$(bashed zarvogen w)" wrap
    expect bash "zarvogen create --se" "$(bashed zarvogen create --se)" --set --set-default
    expect bash "zarvogen wrap --am" "$(bashed zarvogen wrap --am)" --amend
    expect bash "zarvogen show --p" "$(bashed zarvogen show --p)" --plan
else
    skipped="$skipped bash"
fi

if command -v fish > /dev/null; then
    got=$(fish -c "source $dir/fish; complete -C 'zarvogen create --se'" | cut -f1)
    expect fish "zarvogen create --se" "$got" --set --set-default
    got=$(fish -c "source $dir/fish; complete -C 'zarvogen '" | cut -f1)
    expect fish "zarvogen " "$got" create wrap unwrap show
else
    skipped="$skipped fish"
fi

# zsh's completion system needs a terminal; its functions are run with
# _arguments and _describe standing in, to see what they are given.
if command -v zsh > /dev/null; then
    got=$(zsh -fc "_arguments() { print -l -- \"\$@\" }; _describe() { print -l -- \${(P)2} }
                   source $dir/zsh; words=(zarvogen create --se); CURRENT=3; _zarvogen
                   words=(zarvogen w); CURRENT=2; _zarvogen" | sed 's/\[.*//; s/:.*//')
    expect zsh "zarvogen create --se" "$got" --set --set-default
    expect zsh "zarvogen w" "$got" wrap
else
    skipped="$skipped zsh"
fi

[ -z "$skipped" ] || echo "not installed, so not run:$skipped"
exit $failed
