#!/usr/bin/env bash
# Runs ctest in BUILD with a temporary folder of its own (TMPDIR), so that
# whatever is left in it is the tests' and no other program's: fails when
# the tests left anything there, naming it, and removes the folder.
# Usage: run-ctest.sh BUILD [CTEST ARGUMENTS...]
set -uo pipefail
build=$1
shift
temporary=$(mktemp -d "${TMPDIR:-/tmp}/mosaic-ctest-XXXXXX") || exit 1
# Open to every user as /tmp is: the PostgreSQL tests run the server as its own user.
chmod 1777 "$temporary"
TMPDIR=$temporary ctest --test-dir "$build" "$@"
status=$?
leftovers=$(find "$temporary" -mindepth 1 -maxdepth 1 -printf '  %f\n' | sort)
if [ -n "$leftovers" ]; then
  echo "The tests left $(wc -l <<< "$leftovers") entries in their temporary folder:" >&2
  echo "$leftovers" >&2
  status=1
fi
rm -rf "$temporary"
exit $status
