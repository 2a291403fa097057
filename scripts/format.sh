#!/usr/bin/env bash
# clang-format (.clang-format) over the project's C++ files: those git
# tracks, less the fuzz seeds. make format rewrites them in place; with
# --check (the CTest SourcesAreFormatted) it names every file that is not
# formatted and fails.
# Usage: format.sh [--check]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --check ]; then
  mode=(--dry-run --Werror)
else
  mode=(-i)
fi
git -C "$root" ls-files -z -- '*.cpp' '*.h' ':!:fuzz/seeds/' | (cd "$root" && xargs -0 -r clang-format "${mode[@]}")
