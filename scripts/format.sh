#!/usr/bin/env bash
# Formats every C and C++ file of the repository with the project's
# .clang-format (clang-format 14, Debian's), or with --pruefen only checks
# that all of them are formatted and names those that are not (the test
# command runs the check).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t dateien < <(git ls-files '*.cc' '*.h' '*.c')
if [[ ${1:-} == --pruefen ]]; then
  if ! clang-format --dry-run --Werror "${dateien[@]}" 2>/tmp/kelvo-format.$$; then
    grep -o '^[^:]*' /tmp/kelvo-format.$$ | sort -u | sed 's/^/format: nicht formatiert: /' >&2
    rm -f /tmp/kelvo-format.$$
    echo "format: bash scripts/format.sh formatiert sie." >&2
    exit 1
  fi
  rm -f /tmp/kelvo-format.$$
  echo "format: alle ${#dateien[@]} Dateien formatiert"
else
  clang-format -i "${dateien[@]}"
fi
