# Bash completion for kro: commands, options and the masks of the data
# directory (--data DIR on the line, else $USRKRO).
_kro_masks() {
  local dir="$USRKRO" i
  for ((i = 1; i < ${#COMP_WORDS[@]} - 1; i++)); do
    [[ ${COMP_WORDS[i]} == --data ]] && dir="${COMP_WORDS[i + 1]}"
    [[ ${COMP_WORDS[i]} == --data=* ]] && dir="${COMP_WORDS[i]#--data=}"
  done
  [[ -d $dir ]] || return
  local f
  for f in "$dir"/*.[Mm][Ss][Kk]; do
    [[ -e $f ]] || continue
    f="${f##*/}"
    printf '%s\n' "${f%.*}"
  done
}

_kro() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD - 1]}"
  local job="--printer --copies --set --mfv --mfh --quantity --k --date --rows --copies-column
             --skip-bad-rows --system --data --help"
  COMPREPLY=()
  case "$prev" in
    -o | --output | --rows | --system | --data)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
  esac
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "render print preview lookup --help --version" -- "$cur"))
    return
  fi
  local command="${COMP_WORDS[1]}" opts operand
  case "$command" in
    render) opts="$job -o --output --as-sent" ;;
    print) opts="$job --quiet --timeout" ;;
    preview) opts="$job -o --output --label --dpmm" ;;
    lookup)
      if ((COMP_CWORD == 2)); then
        COMPREPLY=($(compgen -W "list import export resort pack" -- "$cur"))
        return
      fi
      opts="--field --system --data --wait --help"
      case "${COMP_WORDS[2]}" in
        list) opts="$opts --from --to" ;;
        import) opts="$opts --existing --separator --encoding" ;;
        export) opts="$opts -o --output" ;;
      esac ;;
    *) return ;;
  esac
  if [[ $prev == --existing ]]; then
    COMPREPLY=($(compgen -W "replace skip refuse" -- "$cur"))
  elif [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
  elif [[ $command == lookup && ${COMP_WORDS[2]} == import && $COMP_CWORD -gt 3 ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -W "$(_kro_masks)" -- "$cur"))
  fi
}
complete -F _kro kro
