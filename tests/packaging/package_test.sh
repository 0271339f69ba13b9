#!/usr/bin/env bash
# Builds the Debian package from BUILD_DIR and checks it: every file a user expects is in it,
# its control data names what apt shows, lintian finds no error, the desktop entry and the
# AppStream data validate. Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d /tmp/pond-deb-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log" >&2; fail "cpack"; }
debs=("$out"/ponderalis_*_amd64.deb)
[ -f "${debs[0]}" ] || fail "no ponderalis_<version>_amd64.deb"
deb=${debs[0]}

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
expect=(/usr/bin/ponderalis /usr/bin/ponderalis-run /usr/bin/ponderalis-tnf /usr/bin/ponderalis-sweep
        /usr/share/applications/ponderalis.desktop
        /usr/share/icons/hicolor/scalable/apps/ponderalis.svg
        /usr/share/mime/packages/ponderalis.xml
        /usr/share/metainfo/io.github.ponderalis.Ponderalis.metainfo.xml
        /usr/share/doc/ponderalis/copyright /usr/share/doc/ponderalis/changelog.gz
        /usr/share/doc/ponderalis/README.md /usr/share/doc/ponderalis/sweep.md
        /usr/share/ponderalis/examples/e-binary.tnf /usr/share/ponderalis/examples/e-binary.txt)
for program in ponderalis ponderalis-run ponderalis-tnf ponderalis-sweep ponderalis-render; do
  [ -x "$build/$program" ] || continue
  expect+=("/usr/bin/$program" "/usr/share/man/man1/$program.1.gz"
           "/usr/share/bash-completion/completions/$program")
done
for f in "${expect[@]}"; do
  grep -qx -- "$f" <<<"$contents" || fail "$f is not in the package"
done
# Whatever else the build makes (the Python module, translations) comes along where it exists.
if compgen -G "$build/python/ponderalis/_core*.so" >/dev/null; then
  grep -q '^/usr/lib/python3/dist-packages/ponderalis' <<<"$contents" || fail "Python module missing"
fi
# The package leaves the MIME and desktop caches to the system's triggers.
for f in /usr/share/mime/mime.cache /usr/share/mime/globs2 /usr/share/applications/mimeinfo.cache; do
  grep -qx -- "$f" <<<"$contents" && fail "$f must not be in the package"
done

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = ponderalis ] || fail "Package"
[ "$(field Section)" = science ] || fail "Section"
[ "$(field Architecture)" = amd64 ] || fail "Architecture"
[ -n "$(field Maintainer)" ] || fail "Maintainer"
field Depends | grep -q 'libqt6widgets6' || fail "Depends lacks what shlibdeps finds: $(field Depends)"
[ "$(field Description | wc -l)" -gt 3 ] || fail "Description"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$out/lintian.txt" 2>&1 || true
  cat "$out/lintian.txt"
  if grep -q '^E: ' "$out/lintian.txt"; then fail "lintian reports errors"; fi
fi
mkdir "$out/root"
dpkg-deb --extract "$deb" "$out/root"
desktop-file-validate "$out/root/usr/share/applications/ponderalis.desktop" || fail "desktop entry"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$out/root/usr/share/metainfo/"*.metainfo.xml || fail "metainfo"
fi
echo "package $deb checked"
