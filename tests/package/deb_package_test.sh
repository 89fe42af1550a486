#!/bin/sh
# Builds the Debian package from a finished build tree into a temporary directory and checks
# what it declares and holds; then unpacks it and runs the vok-cli inside.
#
# usage: deb_package_test.sh CPACK BUILD_DIR SOURCE_DIR EXPECTED_VERSION_LINE WITH_GUI(0|1)
set -eu

cpack=$1
build=$2
source=$3
expected_version=$4
with_gui=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/vok-package-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack did not build the package"
fi

set -- "$work"/out/*.deb
[ "$#" -eq 1 ] && [ -f "$1" ] || fail "expected one .deb in $work/out, found: $*"
deb=$1
echo "package: $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }

[ "$(field Package)" = vok ] || fail "Package is '$(field Package)', not vok"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libgcc-s1; do
  echo "$depends" | grep -q "$lib" || fail "Depends does not name $lib"
done
if [ "$with_gui" = 1 ]; then
  for lib in libqt6widgets6 qt6-qpa-plugins libqt6svg6; do
    echo "$depends" | grep -q "$lib" || fail "Depends does not name $lib"
  done
fi
# Nothing that drags a desktop's worth of packages (xdg-utils) in by default.
if dpkg-deb --field "$deb" Recommends | grep -q xdg-utils; then
  fail "Recommends names xdg-utils"
fi

dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/contents"
expect_file() {
  grep -qx "\./$1" "$work/contents" || fail "the package does not hold /$1"
}
expect_file usr/bin/vok-cli
expect_file usr/share/man/man1/vok-cli.1.gz
expect_file usr/share/mime/packages/vok.xml
expect_file usr/share/icons/hicolor/scalable/mimetypes/application-x-vok-project.svg
expect_file usr/share/doc/vok/copyright
expect_file usr/share/doc/vok/changelog.Debian.gz
expect_file usr/share/doc/vok/json-output.md
expect_file usr/share/bash-completion/completions/vok-cli
expect_file usr/share/zsh/vendor-completions/_vok-cli
if [ "$with_gui" = 1 ]; then
  expect_file usr/bin/vok
  expect_file usr/share/man/man1/vok.1.gz
  expect_file usr/share/applications/vok.desktop
  expect_file usr/share/metainfo/example.tellvane.vok.metainfo.xml
  expect_file usr/share/icons/hicolor/scalable/apps/vok.svg
  expect_file usr/share/icons/hicolor/48x48/apps/vok.png
  expect_file usr/share/vok/help/index.html
  expect_file usr/share/vok/help/main-window.png
  expect_file usr/share/vok/translations/vok_de.qm
fi
if grep -q '^\./usr/local/' "$work/contents"; then
  fail "the package installs under /usr/local"
fi

# What dpkg would do, without changing the system: the declared dependencies are satisfied.
if [ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null; then
  if ! dpkg --dry-run --install "$deb" >"$work/dpkg.log" 2>&1; then
    cat "$work/dpkg.log" >&2
    # Another package manager at work holds dpkg's lock: that says nothing about the package.
    if grep -qi 'lock' "$work/dpkg.log"; then
      echo "note: dpkg is busy; the dry-run install was skipped" >&2
    else
      fail "dpkg refuses to install the package"
    fi
  fi
fi

dpkg-deb --extract "$deb" "$work/root"
version=$("$work/root/usr/bin/vok-cli" --version) || fail "the packaged vok-cli --version failed"
echo "packaged: $version"
[ "$version" = "$expected_version" ] || fail "version line '$version', expected '$expected_version'"

gzip -t "$work/root/usr/share/man/man1/vok-cli.1.gz" || fail "the man page is no valid gzip file"
if [ "$with_gui" = 1 ]; then
  # The windowed program answers --help and --version without a display.
  env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/vok" --version >"$work/vok-version" ||
    fail "the packaged vok --version failed"
  grep -q '^vok ' "$work/vok-version" || fail "vok --version printed: $(cat "$work/vok-version")"
  desktop-file-validate "$work/root/usr/share/applications/vok.desktop" ||
    fail "the desktop entry does not validate"
  grep -qx 'Exec=vok %F' "$work/root/usr/share/applications/vok.desktop" ||
    fail "the desktop entry does not hand every chosen file to vok (Exec=vok %F)"
  command -v appstreamcli >/dev/null || {
    echo "SKIP: appstreamcli is not installed (scripts/install-deps installs it)"
    exit 77
  }
  appstreamcli validate --no-net \
    "$work/root/usr/share/metainfo/example.tellvane.vok.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli does not accept the metainfo file"; }
fi

# Reproducible: no executable names the directories it was built in.
for program in "$work"/root/usr/bin/*; do
  for dir in "$build" "$source"; do
    if grep -q -a -F "$dir" "$program"; then
      fail "$(basename "$program") holds the build path $dir"
    fi
  done
  # Stripped as Debian strips: no symbol table, no compiler notes.
  if readelf -S "$program" | grep -q -E '\.symtab|\.comment|\.debug_'; then
    fail "$(basename "$program") is not stripped"
  fi
done

# lintian: no error and no warning (what we keep on purpose is overridden with its reason).
# scripts/install-deps installs it; a machine without it cannot judge the package.
if ! command -v lintian >/dev/null; then
  echo "SKIP: lintian is not installed (scripts/install-deps installs it); everything else passed"
  exit 77
fi
lintian --fail-on error,warning "$deb" \
  >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian reports problems"; }
grep -v 'running with root' "$work/lintian.log" || true
echo "PASS"
