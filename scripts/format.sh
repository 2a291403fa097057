#!/usr/bin/env bash
# clang-format (.clang-format) over the project's C++ files and prettier
# (.prettierrc.json) over its JavaScript: those git tracks, less the fuzz
# seeds. make format rewrites them in place; with --check (the CTest
# SourcesAreFormatted) it names every file that is not formatted and fails.
# Usage: format.sh [--check]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --check ]; then
  cpp_mode=(--dry-run --Werror)
  js_mode=(--check --log-level=warn)
else
  cpp_mode=(-i)
  js_mode=(--write --log-level=warn)
fi
cd "$root"
git ls-files -z -- '*.cpp' '*.h' ':!:fuzz/seeds/' | xargs -0 -r clang-format "${cpp_mode[@]}"
git ls-files -z -- '*.js' '*.mjs' | xargs -0 -r node_modules/.bin/prettier "${js_mode[@]}"
