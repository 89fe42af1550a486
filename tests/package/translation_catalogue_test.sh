#!/bin/sh
# Every text of the windows that is marked for translation is in translations/vok_<language>.ts
# and translated: lupdate reads the sources again into a copy of each catalogue, and the copy
# must have nothing left to translate. (After adding a text: `ninja vok_lupdate`, translate.)
#
# usage: translation_catalogue_test.sh LUPDATE TRANSLATIONS_DIR INCLUDE_DIR SOURCE...
set -eu
lupdate=$1
translations=$2
includes=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-ts-XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
for ts in "$translations"/vok_*.ts; do
  copy=$work/$(basename "$ts")
  cp "$ts" "$copy"
  "$lupdate" -silent -no-obsolete -locations none -I "$includes" "$@" -ts "$copy"
  if grep -q 'type="unfinished"' "$copy"; then
    echo "FAIL: $(basename "$ts") lacks translations of:" >&2
    grep -B3 'type="unfinished"' "$copy" | grep '<source>' >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo PASS
exit "$status"
