#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says
# (clang-format --dry-run -Werror): prints the files that differ and exits
# with 1 when there are any. `bash scripts/check_format.sh --fix` formats
# them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "[format] clang-format absent : vérification sautée"
  exit 0
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp')
if [[ ${1:-} == --fix ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P4 -n 50 clang-format -i
  exit 0
fi
# xargs ends with 123 when a file differs: the list below tells which.
differ=$({ printf '%s\0' "${files[@]}" | xargs -0 -P4 -n 50 clang-format --dry-run -Werror 2>&1 || true; } |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [[ -n $differ ]]; then
  echo "[format] fichiers à reformater (bash scripts/check_format.sh --fix) :"
  printf '  %s\n' $differ
  exit 1
fi
echo "[format] ${#files[@]} fichiers conformes"
