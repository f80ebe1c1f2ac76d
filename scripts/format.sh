#!/usr/bin/env bash
# Formats every C and C++ file of the repository with the project's
# .clang-format (clang-format 14, Debian's), or with --pruefen only checks
# that all of them are formatted and names those that are not (the test
# command runs the check).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t dateien < <(git ls-files '*.cc' '*.h' '*.c')
if [[ ${1:-} == --pruefen ]]; then
  bericht=$(mktemp)
  trap 'rm -f "$bericht"' EXIT
  if ! clang-format --dry-run --Werror "${dateien[@]}" 2>"$bericht"; then
    if grep -qE '^[^ :]+:[0-9]+:[0-9]+: (warning|error)' "$bericht"; then
      grep -oE '^[^ :]+:[0-9]+:[0-9]+: (warning|error)' "$bericht" | cut -d: -f1 | sort -u |
        sed 's/^/format: nicht formatiert: /' >&2
    else
      cat "$bericht" >&2  # clang-format itself failed
    fi
    echo "format: bash scripts/format.sh formatiert sie." >&2
    exit 1
  fi
  echo "format: alle ${#dateien[@]} Dateien formatiert"
else
  clang-format -i "${dateien[@]}"
fi
