#!/usr/bin/env bash
# The completion (made from the option tables) offers each program's options, the laws after
# --law, the files each option takes and nothing after --slurm. Usage: completion_test.sh BUILD_DIR COMPLETION_SCRIPT
set -uo pipefail
build=$(realpath "$1") script=$(realpath "$2")
loader=/usr/share/bash-completion/bash_completion
[ -f "$loader" ] || { echo "bash-completion is not installed"; exit 1; }
work=$(mktemp -d /tmp/pond-compl-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch a.tnf b.txt c.sweep d.mp4 && mkdir sub
status=0

# complete_line_words LINE: the words offered for the last word of LINE, a line each.
complete_line_words() {
  bash --norc --noprofile -c '
    source "$1"; source "$2"; PATH=$3:$PATH
    read -ra COMP_WORDS <<<"$4"; [[ $4 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=$4; COMP_POINT=${#COMP_LINE}
    _ponderalis_complete; printf "%s\n" "${COMPREPLY[@]}"' _ "$loader" "$script" "$build" "$1"
}

# complete_line LINE EXPECTED...: the words offered for the last word of LINE hold each EXPECTED.
complete_line() {
  local line=$1; shift
  local got
  got=$(complete_line_words "$line")
  for want in "$@"; do
    grep -qx -- "$want" <<<"$got" || { echo "FAIL: '$line' does not offer '$want' (got: $(echo $got))"; status=1; }
  done
}
complete_line "ponderalis-run --st" --steps
complete_line "ponderalis-run a.tnf --law " e pe pes
complete_line "ponderalis-run " a.tnf sub
complete_line "ponderalis-tnf " dump make
complete_line "ponderalis-tnf make " b.txt
complete_line "ponderalis-sweep " c.sweep
complete_line "ponderalis-sweep c.sweep --jo" --jobs
complete_line "ponderalis-sweep c.sweep --h5 " c.sweep
complete_line "ponderalis-sweep c.sweep --h5 --keep output,r" output,readout
complete_line "ponderalis-run a.tnf --continue " b.txt sub
complete_line "ponderalis-render a.tnf --law " e pe pes
complete_line "ponderalis-render a.tnf -o " d.mp4 sub
complete_line "ponderalis-render a.tnf --no-b" --no-blockade
complete_line "ponderalis-tnf make b.txt -o " a.tnf
complete_line "ponderalis-sweep c.sweep --results " sub
# After --slurm every word is sbatch's: nothing is offered.
[ -z "$(complete_line_words "ponderalis-sweep c.sweep --slurm --")" ] || { echo "FAIL: words offered after --slurm"; status=1; }
[ -x "$build/ponderalis" ] && complete_line "ponderalis --he" --help
exit $status
