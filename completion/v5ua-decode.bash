# bash completion for v5ua-decode. Options, -T formats and -z names come from
# the program's own --help, field names from --list-fields and value texts
# from --list-values, so that they follow whatever the installed program knows.

# The program as typed, with the --plugin-dir options given so far, so that
# the fields of those plug-ins are offered too.
_v5ua_decode_run() {
  local -a args=()
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == --plugin-dir ]] && args+=(--plugin-dir "${COMP_WORDS[i + 1]}")
  done
  "${COMP_WORDS[0]}" "${args[@]}" "$@" 2>/dev/null
}

_v5ua_decode_fields() {
  _v5ua_decode_run --list-fields | while IFS=$'\t' read -r kind name _; do
    [[ $kind == P || $kind == F ]] && printf '%s\n' "$name"
  done
}

# The values --help gives for an option: "-T text|json" gives text and json;
# otherwise ("-z NAME[,ARGS]") the names its description lists after its last
# ": ", separated by ", " or " or ", without remarks in parentheses
# ("io,stat,INTERVAL" offered as "io,stat,", "header=y|n" as "header=").
_v5ua_decode_choices() {
  local option=$1 line argument name
  # The option's line joined with the lines its description wraps onto.
  line=$(_v5ua_decode_run --help | awk -v o="  $option " '
    found && /^   / { sub(/^ +/, " "); text = text $0; next }
    found { exit }
    index($0, o) == 1 { found = 1; text = $0 }
    END { print text }')
  line=${line#  $option }
  argument=${line%% *}
  if [[ $argument == *'|'* ]]; then
    printf '%s\n' ${argument//|/ }
    return
  fi
  line=$(sed -E 's/ \([^)]*\)//g' <<<"${line##*: }")
  line=${line//, /$'\n'}
  line=${line// or /$'\n'}
  while IFS= read -r name; do
    name=${name%%[A-Z[]*}
    [[ $name == *=* ]] && name=${name%%=*}=  # a setting: its key, the value typed after it
    [[ -n $name ]] && printf '%s\n' "$name"
  done <<<"$line"
}

_v5ua_decode_protocols() {
  _v5ua_decode_run --list-fields | while IFS=$'\t' read -r kind name _; do
    [[ $kind == P ]] && printf '%s\n' "$name"
  done
}

# The summary columns --help names for --columns ("e.g. no,time,... (also
# srcport, dstport and any field)"), then every field.
_v5ua_decode_columns() {
  local line
  line=$(_v5ua_decode_run --help | awk '
    found && /^   / { sub(/^ +/, " "); text = text $0; next }
    found { exit }
    index($0, "  --columns ") == 1 { found = 1; text = $0 }
    END { print text }')
  line=${line#*e.g. }
  line=${line//(also/,}
  line=${line// and any field)/}
  tr ', ' '\n\n' <<<"$line" | grep -E '^[a-z0-9]+$'
  _v5ua_decode_fields
}

# A comma-separated list: the names for its last item, after the ones typed.
_v5ua_decode_list() {  # CURRENT NAMES...
  local cur=$1 head="" name
  shift
  [[ $cur == *,* ]] && head=${cur%,*},
  local IFS=$'\n'
  COMPREPLY=($(for name in $(compgen -W "$*" -- "${cur##*,}"); do printf '%s\n' "$head$name"; done))
  compopt -o nospace 2>/dev/null
}

_v5ua_decode_interfaces() {
  local dev
  for dev in /sys/class/net/*; do [[ -e $dev ]] && printf '%s\n' "${dev##*/}"; done
  printf '%s\n' any
}

_v5ua_decode() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  cur=${cur#[\"\']}
  COMPREPLY=()
  case $prev in
    -r | --hex-file | -w | --sqlite | --html | --stats-json | --merge-stats)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --plugin-dir)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    -i)
      COMPREPLY=($(compgen -W "$(_v5ua_decode_interfaces)" -- "$cur"))
      return ;;
    -T | -t | -z | -E | -F)
      COMPREPLY=($(compgen -W "$(_v5ua_decode_choices "$prev")" -- "$cur"))
      [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
      return ;;
    -e)
      COMPREPLY=($(compgen -W "$(_v5ua_decode_fields)" -- "$cur"))
      return ;;
    --columns)
      _v5ua_decode_list "$cur" $(_v5ua_decode_columns)
      return ;;
    -O)
      _v5ua_decode_list "$cur" $(_v5ua_decode_protocols)
      return ;;
    -Y)
      # After "FIELD ==" or "FIELD !=": the field's value texts, quoted.
      # (a value begun with a quote runs to the end; one without, to a blank)
      local equals='^(.*[^A-Za-z0-9_.])?([A-Za-z0-9_.]+)[[:space:]]*(==|!=)[[:space:]]*(")([^"]*)$'
      local equals_bare='^(.*[^A-Za-z0-9_.])?([A-Za-z0-9_.]+)[[:space:]]*(==|!=)[[:space:]]*()([^"[:space:]&|()!]*)$'
      if [[ $cur =~ $equals || $cur =~ $equals_bare ]]; then
        local field=${BASH_REMATCH[2]} typed=${BASH_REMATCH[5]} value text
        local before=${cur:0:${#cur}-${#BASH_REMATCH[4]}-${#typed}}
        local IFS=$'\n'
        COMPREPLY=($(_v5ua_decode_run --list-values "$field" | while IFS=$'\t' read -r value text; do
          [[ $value == '#'* ]] && continue
          [[ ${text,,} == "${typed,,}"* ]] && printf '%s\n' "$before\"$text\""
        done))
        compopt -o nospace 2>/dev/null
        return
      fi
      # A filter expression: complete the field name being typed at its end.
      local head=${cur%[^A-Za-z0-9_.]*}
      [[ $head == "$cur" ]] && head="" || head=${cur:0:${#head}+1}
      local field=${cur:${#head}} name
      local IFS=$'\n'
      COMPREPLY=($(for name in $(compgen -W "$(_v5ua_decode_fields)" -- "$field"); do
        printf '%s\n' "$head$name"
      done))
      compopt -o nospace 2>/dev/null
      return ;;
    -c | -f | --hex | --max-* | -o | -d | --decode-as | --bulk-index | -a | -b | -B | -s | \
      --stats-interval | --tui-max-dialogs)
      return ;;
  esac
  if [[ $cur == -* ]]; then
    local options
    options=$(_v5ua_decode_run --help | grep -E '^  -' | sed -E 's/^  //; s/(  |$).*//; s/ [^-,][^,]*$//; s/,//g')
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _v5ua_decode v5ua-decode
