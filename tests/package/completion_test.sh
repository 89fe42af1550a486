#!/bin/bash
# The shell completion of vok-cli, as bash runs it: the script is sourced, its function called
# with the words of a command line, and what it offers compared. zsh reads its script without a
# syntax error (its completion system needs a terminal to run).
#
# usage: completion_test.sh VOK_CLI SOURCE_DIR
set -eu
vok_cli=$1
source_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

export XDG_CONFIG_HOME=$work/config
cd "$work"
"$vok_cli" -q create Demo >/dev/null
printf 'unit Unit1;\n' >Unit1.pas
printf 'object Form1\n' >Unit1.dfm
printf 'notes\n' >'my file.txt'
printf 'notes\n' >'my fine.txt'
"$vok_cli" -q checkin Unit1.pas Unit1.dfm 'my file.txt' 'my fine.txt'
mkdir sub

# `vok-cli` must be the program under test wherever the function runs it.
mkdir bin
ln -s "$vok_cli" bin/vok-cli
PATH=$work/bin:$PATH

# Real completion hands compopt's options to readline; here they are recorded.
compopt() { options+=" $*"; }
# shellcheck source=/dev/null
source "$source_dir/data/completion/vok-cli.bash"

offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  options=''
  _vok_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
  # Readline quotes what is offered only for file names.
  [[ $options == *'-o filenames'* ]] && printf '(quoted)'
  return 0
}

check() {
  local expected=$1
  shift
  local got
  got=$(offered "$@")
  [ "$got" = "$expected" ] || fail "vok-cli ${*:2}: offered '$got', expected '$expected'"
}

check 'checkout ' vok-cli checko
check 'check checkin checkout ' vok-cli chec
check 'Unit1.dfm Unit1.pas ' vok-cli checkout Unit1
check 'Unit1.pas@1.0 ' vok-cli checkout Unit1.pas@
check 'Unit1.dfm Unit1.pas (quoted)' vok-cli checkin Unit1
check '--keep-lock --keep-writable ' vok-cli checkin --kee
check 'locks ' vok-cli loc
check '--mine ' vok-cli locks --mi
check 'sub (quoted)' vok-cli -w su
check 'Unit1.pas@1.0 ' vok-cli -w "$work" cat Unit1.pas@
# An archive name with a blank is quoted back, and a word typed with the shell's quoting
# (backslash, an opened quote) asks for the name it stands for.
check 'my file.txt my fine.txt (quoted)' vok-cli checkout my
check 'my file.txt (quoted)' vok-cli checkout 'my\ fil'
check 'my file.txt my fine.txt (quoted)' vok-cli unlock '"my f'
check 'my fine.txt (quoted)' vok-cli cat "'my fin"
check 'my file.txt@1.0 (quoted)' vok-cli copyout 'my\ file.txt@'
check 'Unit1.pas@1.0 ' vok-cli -w "\"$work\"" cat Unit1.pas@
# Readline breaks words at "@": FILE@VERSION comes as FILE, @ and VERSION, and only the
# VERSION part is replaced.
check '1.0 ' vok-cli checkout Unit1.pas @
check '1.0 ' vok-cli cat 'my\ file.txt' @ 1.
check 'Unit1.pas@1.0 ' vok-cli copyout Unit1.pas @ 1.0 Unit1.pas@
# `locks --user`: the users who hold locks.
"$vok_cli" -q --user bob --yes checkout Unit1.dfm
"$vok_cli" -q --user ann --yes checkout Unit1.pas
check 'ann bob ' vok-cli locks --user ''
check 'bob ' vok-cli locks --user b

if ! command -v zsh >/dev/null; then
  echo "SKIP: zsh is not installed (scripts/install-deps installs it); the bash script passed"
  exit 77
fi
zsh -n "$source_dir/data/completion/_vok-cli" || fail "zsh does not read _vok-cli"
echo PASS
