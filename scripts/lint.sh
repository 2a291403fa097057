#!/usr/bin/env bash
# make lint: clang-tidy (.clang-tidy) over the project's own C++ files, in
# parallel: those that BUILD's compile_commands.json lists (the viewer, the
# emulated PC, the tools, the demo, the benchmarks, the harness, the tests;
# the fuzz targets are only compiled by the fuzz tree), and the DOS platform folder
# with its own flags; eslint (eslint.config.mjs) over the JavaScript, and
# the shell scripts git tracks through shellcheck. Fails on any finding.
# Usage: lint.sh BUILD JOBS
set -uo pipefail
build=$1 jobs=$2
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
run-clang-tidy -quiet -j "$jobs" -p "$build" "^$root/(src|tools|tests|bench|demo|harness)/" || status=1
make -C "$root" -f src/dos_pc/build.mk -k -j "$jobs" lint || status=1
cd "$root" || exit 1
node_modules/.bin/eslint --max-warnings 0 . || status=1
git ls-files -z -- '*.sh' .ci/run | xargs -0 -r shellcheck || status=1
exit $status
