# Bash completion for the Ponderalis programs. Installed once under each program's name, so
# bash-completion loads it for whichever is typed first. Options and law names come from each
# program's own --help, so they never fall out of step with it.

_ponderalis_options() {  # PROGRAM: the long options its --help names
  "$1" --help 2>&1 | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u
}

_ponderalis_laws() {  # PROGRAM: the laws its --help names ("--law L  interaction law: e, pe or pes")
  "$1" --help 2>&1 | sed -n 's/^ *--law [A-Z]* *interaction law: //p' | head -n 1 |
    sed 's/ *([^)]*)//g; s/,//g; s/ or / /'
}

_ponderalis_files() {  # GLOB-EXTENSIONS...: matching files and every folder
  local IFS=$'\n' ext
  COMPREPLY=()
  for ext in "$@"; do
    COMPREPLY+=($(compgen -f -X "!*.$ext" -- "$cur"))
  done
  COMPREPLY+=($(compgen -d -- "$cur"))
  compopt -o filenames 2>/dev/null
}

_ponderalis_complete() {
  local cur prev words cword
  _init_completion -s || return
  local program=${words[0]##*/}

  case $prev in
    --law) COMPREPLY=($(compgen -W "$(_ponderalis_laws "${words[0]}")" -- "$cur")); return ;;
    --language) COMPREPLY=($(compgen -W 'en ru pl' -- "$cur")); return ;;
    --steps|--every|--checkpoint-every|--threads|--jobs|--chunk|--task|--first-step|\
    --snapshot-every|--snapshot|--frame-every|--zoom|--turn|--trails|--fps|--size)
      return ;;
    --out|--input) _ponderalis_files tnf; return ;;
    --csv|--readout|--status) _ponderalis_files csv txt; return ;;
    --h5) [ "$program" = ponderalis-sweep ] || { _ponderalis_files h5; return; } ;;  # the sweep's takes none
    --keep)  # a comma-separated list
      COMPREPLY=($(compgen -P "${cur%"${cur##*,}"}" -W 'output csv readout input' -- "${cur##*,}"))
      return ;;
    -o) case $program in
          ponderalis-render) _ponderalis_files mp4 webm gif mkv ;;
          *) _ponderalis_files tnf ;;
        esac
        return ;;
    --results) _filedir -d; return ;;
  esac
  [ "$program" = ponderalis-sweep ] && [[ " ${words[*]:1:cword-1} " == *" --slurm "* ]] && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_ponderalis_options "${words[0]}")" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  case $program in
    ponderalis-tnf)
      if [ "$cword" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$("${words[0]}" --help 2>&1 | sed -n 's/^ *\(usage: \)\{0,1\}ponderalis-tnf \([a-z]*\) .*/\2/p' | sort -u)" -- "$cur"))
      elif [ "${words[1]}" = make ]; then
        _ponderalis_files txt
      else
        _ponderalis_files tnf h5
      fi ;;
    ponderalis-sweep) _ponderalis_files sweep ;;
    ponderalis-run) _ponderalis_files tnf h5 ;;
    *) _ponderalis_files tnf ;;
  esac
}
complete -F _ponderalis_complete ponderalis ponderalis-run ponderalis-tnf ponderalis-sweep ponderalis-render
