#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says
# (clang-format --dry-run -Werror): prints the files that differ and exits
# with 1 when there are any. `bash scripts/check_format.sh --fix` formats
# them in place instead.
#
# The layout depends on clang-format's version, so the check runs the one
# version CI has, Debian 12's clang-format-14 (scripts/setup.sh installs it),
# and fails without it: a check that skips itself would pass any layout.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly FORMATTER=clang-format-14 FORMATTER_VERSION=14.
if ! command -v "$FORMATTER" >/dev/null; then
  echo "[format] $FORMATTER absent (bash scripts/setup.sh l'installe) : vérification impossible" >&2
  exit 1
fi
version=$("$FORMATTER" --version)
if [[ $version != *"version $FORMATTER_VERSION"* ]]; then
  echo "[format] $FORMATTER inattendu : « $version » (attendu : version ${FORMATTER_VERSION}x)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp')
if [[ ${1:-} == --fix ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P4 -n 50 "$FORMATTER" -i
  exit 0
fi
# xargs ends with 123 when a file differs: the list below tells which.
differ=$({ printf '%s\0' "${files[@]}" | xargs -0 -P4 -n 50 "$FORMATTER" --dry-run -Werror 2>&1 || true; } |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [[ -n $differ ]]; then
  echo "[format] fichiers à reformater (bash scripts/check_format.sh --fix) :"
  printf '  %s\n' $differ
  exit 1
fi
echo "[format] ${#files[@]} fichiers conformes"
