#!/bin/sh
# Each layer's include root shows the layers below it and no other: a header of a layer above
# (or of the other front end) cannot be included.
#
# usage: layers_test.sh CXX INCLUDE_ROOTS   (INCLUDE_ROOTS: <build>/include, one folder per target)
set -eu
cxx=$1
roots=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-layers-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
failed=0

# compiles TARGET HEADER EXPECTED(yes|no)
check() {
  printf '#include "%s"\n' "$2" >"$work/unit.cpp"
  if "$cxx" -std=c++20 -fsyntax-only -I "$roots/$1" "$work/unit.cpp" >"$work/log" 2>&1; then
    got=yes
  else
    got=no
  fi
  if [ "$got" != "$3" ]; then
    echo "FAIL: $1 including $2: compiled=$got, expected $3" >&2
    cat "$work/log" >&2
    failed=1
  fi
}

check vok_platform platform/fs.h yes
check vok_platform store/error.h no
check vok_store store/error.h yes
check vok_store platform/fs.h yes
check vok_store project/prompts.h no
check vok_project project/prompts.h yes
check vok_project store/ini_file.h yes
if [ -d "$roots/vok_cli_lib" ]; then
  check vok_cli_lib project/prompts.h yes
  check vok_cli_lib gui/app_context.h no
fi
if [ -d "$roots/vok_gui" ]; then
  check vok_gui cli/cli_app.h no
fi
[ "$failed" = 0 ] && echo PASS
exit "$failed"
