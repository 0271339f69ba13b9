#!/usr/bin/env bash
# Each manual page renders without a warning, names exactly the long options that its program's
# --help names (ponderalis-run's is made from the settings table), the version its --version
# gives, and ponderalis-run.1 the laws of the law table. Usage: man_pages_test.sh BUILD_DIR MAN_DIR
set -euo pipefail
build=$1 mandir=$2
fail() { echo "FAIL: $*" >&2; status=1; }
status=0
options() { { grep -oE -- '--[a-z][a-z0-9-]*' || true; } | sort -u; }

for page in "$mandir"/*.1; do
  name=$(basename "$page" .1)
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$name.1 renders with warnings: $warnings"
  program=$build/$name
  [ -x "$program" ] || { echo "skip $name: not built"; continue; }
  from_help=$(env QT_QPA_PLATFORM=offscreen "$program" --help 2>&1 | options)
  # Roff escapes the dashes (\-\-steps); examples may pass options on to other programs.
  from_page=$(sed '/^\.EX/,/^\.EE/d; s/\\-/-/g' "$page" | options)
  missing=$(comm -23 <(echo "$from_help") <(echo "$from_page"))
  extra=$(comm -13 <(echo "$from_help") <(echo "$from_page"))
  [ -z "$missing" ] || fail "$name.1 lacks: $(echo $missing)"
  [ -z "$extra" ] || fail "$name.1 names what --help does not: $(echo $extra)"
  version=$(env QT_QPA_PLATFORM=offscreen "$program" --version 2>&1 | awk '{ print $NF; exit }')
  grep -q "^\.TH .*\"Ponderalis $version\"" "$page" || fail "$name.1 is not of version $version"
done
# The laws ponderalis-run.1 names under --law, in bold, are the law table's (its --help's).
if [ -x "$build/ponderalis-run" ]; then
  from_table=$("$build/ponderalis-run" --help | sed -n 's/^ *--law [A-Z]* *interaction law: //p' |
    sed 's/ *([^)]*)//g; s/,//g; s/ or / /' | tr ' ' '\n' | sort)
  from_page=$(sed -n '/^\.BI \\-\\-law /,/^\.TP/p' "$mandir/ponderalis-run.1" |
    sed -n 's/^\.BR\{0,1\} \([a-z]*\).*/\1/p' | sort)
  [ -n "$from_table" ] && [ "$from_table" = "$from_page" ] ||
    fail "ponderalis-run.1 names the laws $(echo $from_page), the law table $(echo $from_table)"
fi
for program in ponderalis ponderalis-run ponderalis-tnf ponderalis-sweep ponderalis-render; do
  [ -x "$build/$program" ] && { [ -f "$mandir/$program.1" ] || fail "no manual page for $program"; }
done
exit $status
