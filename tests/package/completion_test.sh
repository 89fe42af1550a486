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
"$vok_cli" -q checkin Unit1.pas Unit1.dfm
mkdir sub

# `vok-cli` must be the program under test wherever the function runs it.
mkdir bin
ln -s "$vok_cli" bin/vok-cli
PATH=$work/bin:$PATH

compopt() { :; }  # only meaningful inside real completion
# shellcheck source=/dev/null
source "$source_dir/data/completion/vok-cli.bash"

offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vok_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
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
check 'Unit1.dfm Unit1.pas ' vok-cli checkin Unit1
check '--keep-writable ' vok-cli checkin --kee
check 'sub ' vok-cli -w su
check 'Unit1.pas@1.0 ' vok-cli -w "$work" cat Unit1.pas@

if ! command -v zsh >/dev/null; then
  echo "SKIP: zsh is not installed (scripts/install-deps installs it); the bash script passed"
  exit 77
fi
zsh -n "$source_dir/data/completion/_vok-cli" || fail "zsh does not read _vok-cli"
echo PASS
