#!/usr/bin/env bash
# Commit subjects are at most 72 characters for every commit written after
# the rule came in (authored from 2027-01-04 00:00 UTC on; earlier ones, on
# main or on branches still to be merged, keep what they have). Names every
# commit of HEAD's history that breaks it and fails.
# Usage: check-commit-subjects.sh
set -euo pipefail
since=$(date -u -d '2027-01-04T00:00:00Z' +%s)
limit=72
cd "$(dirname "$0")/.."
# Characters, not bytes: a subject may hold a dash or an accent.
export LC_ALL=C.UTF-8
history=$(git log --format='%h %at %s' HEAD)
status=0
while IFS=' ' read -r commit authored subject; do
  if [ "$authored" -ge "$since" ] && [ "${#subject}" -gt "$limit" ]; then
    echo "commit $commit: its subject has ${#subject} characters, more than $limit: $subject" >&2
    status=1
  fi
done <<< "$history"
exit $status
