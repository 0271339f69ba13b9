#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks every installed file: the programs run,
# the desktop entry validates, the file type is well formed and known to the MIME database.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/pond-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in ponderalis ponderalis-run; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program not installed"
done
# The text tool, the sweeps and the examples, where this build has them.
for program in ponderalis-tnf ponderalis-sweep ponderalis-render; do
  if [ -e "$build/$program" ]; then
    [ -x "$prefix/bin/$program" ] || fail "bin/$program not installed"
  fi
done
for example in "$build"/examples/*.tnf; do
  [ -e "$example" ] || continue
  name=$(basename "$example" .tnf)
  cmp -s "$example" "$prefix/share/ponderalis/examples/$name.tnf" || fail "example $name.tnf"
  cmp -s "$build/examples/$name.txt" "$prefix/share/ponderalis/examples/$name.txt" \
    || fail "commentary of example $name"
done
desktop=$prefix/share/applications/ponderalis.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/ponderalis.svg
mime=$prefix/share/mime/packages/ponderalis.xml
for f in "$desktop" "$icon" "$mime"; do [ -f "$f" ] || fail "$f not installed"; done

desktop-file-validate "$desktop" || fail "desktop entry does not validate"
xmllint --noout "$mime" "$icon" || fail "malformed XML"

# The entry and the type name each other, and the installed program answers without a window.
type=$(xmllint --xpath 'string(//*[local-name()="mime-type"]/@type)' "$mime")
[ "$type" = application/x-ponderalis-taons ] || fail "unexpected type '$type'"
grep -qx "MimeType=$type;" "$desktop" || fail "desktop entry lacks MimeType=$type;"
grep -qx 'Categories=Education;Science;Physics;' "$desktop" || fail "categories"
grep -qx 'Icon=ponderalis' "$desktop" || fail "icon name"
grep -q '^Exec=ponderalis %f$' "$desktop" || fail "Exec line"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$prefix/bin/ponderalis" --version \
  | grep -q '^ponderalis [0-9]' || fail "installed ponderalis --version"

# The install refreshed the prefix's MIME database: *.tnf maps to the type by name alone.
if command -v update-mime-database >/dev/null; then
  grep -q ":$type:\*\.tnf" "$prefix/share/mime/globs2" || fail "*.tnf missing from globs2"
fi
if command -v update-desktop-database >/dev/null; then
  grep -q "^$type=ponderalis.desktop" "$prefix/share/applications/mimeinfo.cache" \
    || fail "type not in mimeinfo.cache"
fi

# Every program has its manual page and its completion; the documents and the AppStream data
# are where --help and software centres look for them.
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  [ -f "$prefix/share/man/man1/$name.1.gz" ] || fail "no manual page for $name"
  [ -f "$prefix/share/bash-completion/completions/$name" ] || fail "no completion for $name"
done
for doc in README.md sweep.md copyright changelog.gz; do
  [ -f "$prefix/share/doc/ponderalis/$doc" ] || fail "share/doc/ponderalis/$doc not installed"
done
if [ -x "$prefix/bin/ponderalis-sweep" ]; then
  "$prefix/bin/ponderalis-sweep" --help | grep -qF "$prefix/share/doc/ponderalis/sweep.md" \
    || fail "ponderalis-sweep --help does not name the installed sweep.md"
fi
metainfo=$prefix/share/metainfo/io.github.ponderalis.Ponderalis.metainfo.xml
[ -f "$metainfo" ] || fail "metainfo not installed"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >/dev/null || fail "metainfo does not validate"
fi

# *.tnf is ours, not the system's TNEF mail type, where both are known: a data folder holding the
# system's type list and ours, as a system install has them.
if command -v update-mime-database >/dev/null && [ -f /usr/share/mime/packages/freedesktop.org.xml ]; then
  data=$prefix/xdg-data
  mkdir -p "$data/mime/packages"
  cp /usr/share/mime/packages/freedesktop.org.xml "$mime" "$data/mime/packages/"
  update-mime-database "$data/mime" >/dev/null 2>&1
  head -c 3912 /dev/zero >"$prefix/x.tnf"
  export XDG_DATA_HOME=$prefix/no-home XDG_DATA_DIRS=$data
  if command -v gio >/dev/null; then
    got=$(gio info -a standard::content-type "$prefix/x.tnf" | sed -n 's/^ *standard::content-type: //p')
    [ "$got" = "$type" ] || fail "gio takes x.tnf for '$got'"
  fi
  if command -v xdg-mime >/dev/null; then
    got=$(xdg-mime query filetype "$prefix/x.tnf" 2>/dev/null)
    [ "$got" = "$type" ] || fail "xdg-mime takes x.tnf for '$got'"
  fi
fi
echo "installed and checked under $prefix"
