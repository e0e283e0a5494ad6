#!/usr/bin/env bash
# Checks that the manual page and the bash completion of tarnwick-cli know exactly the options
# its --help lists: every option of --help is in both, and the completion offers none that
# --help does not list.
# Usage: check_cli_docs.sh TARNWICK_CLI COMPLETION_FILE MANUAL_PAGE   (the page may be gzipped)
set -euo pipefail
cli="$1" completion="$2" manual="$3"

# The options of --help: the first field of each option line ("  -v,--verbose ...").
mapfile -t options < <("$cli" --help | sed -n 's/^ \{1,4\}\(-[-a-z0-9,]*\).*/\1/p' | tr ',' '\n' |
  grep -E '^--?[a-z]' | sort -u)
if [ "${#options[@]}" -lt 10 ]; then
  echo "check_cli_docs: could not read the options of $cli --help" >&2
  exit 1
fi

# The completion's list: the words of _tarnwick_cli_options.
mapfile -t offered < <(bash -c 'source "$1"; printf "%s\n" $_tarnwick_cli_options' _ "$completion" |
  sort -u)
# The manual page's text with troff's "\-" as "-".
if [[ $manual == *.gz ]]; then
  page="$(gzip -dc "$manual")"
else
  page="$(cat "$manual")"
fi
page="${page//\\-/-}"

status=0
for option in "${options[@]}"; do
  if ! grep -qxF -- "$option" <<<"$(printf '%s\n' "${offered[@]}")"; then
    echo "check_cli_docs: $completion does not offer $option" >&2
    status=1
  fi
  if ! grep -qE -- "(^|[^-a-z0-9])${option}([^-a-z0-9]|$)" <<<"$page"; then
    echo "check_cli_docs: $manual does not describe $option" >&2
    status=1
  fi
done
for option in "${offered[@]}"; do
  if ! grep -qxF -- "$option" <<<"$(printf '%s\n' "${options[@]}")"; then
    echo "check_cli_docs: $completion offers $option, which --help does not list" >&2
    status=1
  fi
done
[ "$status" -ne 0 ] || echo "check_cli_docs: ${#options[@]} options, all in the completion and the manual page"
exit "$status"
