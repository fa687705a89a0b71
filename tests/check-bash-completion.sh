#!/usr/bin/env bash
# Runs the bash completion of url-option-parse as bash-completion would:
# "--" completes to exactly the long options of the tool's --help, a
# --profiles or --file argument to file names, a --format argument to the
# formats, and a --jobs argument to nothing.
# Usage: check-bash-completion.sh TOOL COMPLETION-FILE
set -uo pipefail
tool=$1 completion=$2
framework=/usr/share/bash-completion/bash_completion
[ -f "$framework" ] || { echo "bash-completion is not installed"; exit 77; }
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion"

# Completes the words given, the last one being the word under the cursor.
complete_words () {
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _url_option_parse "$tool" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}

status=0
expected=$("$tool" --help | grep -oE '^  (-[[:alnum:]], )?--[[:alnum:]-]+' | grep -oE -- '--[[:alnum:]-]+' | LC_ALL=C sort)
actual=$(complete_words -- | sed 's/=$//' | LC_ALL=C sort)
if [ "$(echo "$expected" | wc -l)" -lt 10 ] || ! diff -u <(echo "$expected") <(echo "$actual"); then
  echo "\"--\" does not complete to the long options of --help (- --help, + completion)"
  status=1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/cameras.ini"
cd "$work" || exit 1
[ "$(complete_words --profiles '')" = cameras.ini ] || { echo "--profiles does not complete a file name"; status=1; }
[ "$(complete_words --file '')" = cameras.ini ] || { echo "--file does not complete a file name"; status=1; }
[ "$(complete_words --format c)" = combined ] || { echo "--format does not complete its formats"; status=1; }
[ -z "$(complete_words --jobs '')" ] || { echo "--jobs completes something"; status=1; }
[ $status -eq 0 ] && echo "$(echo "$actual" | wc -l) options complete as --help lists them"
exit $status
