#!/usr/bin/env bash
# Commit subjects are at most 72 characters from commit 0f41863 on: names
# every later commit of HEAD whose subject is longer and fails. A clone
# without that commit (a shallow one) has nothing to check against and says so.
# Usage: check-commit-subjects.sh
set -euo pipefail
base=0f418631b42cfaa05626895dda03033c99d207d8
limit=72
cd "$(dirname "$0")/.."
if ! git cat-file -e "$base^{commit}" 2> /dev/null; then
  echo "check-commit-subjects: commit $base is not in this clone; nothing checked" >&2
  exit 0
fi
# Characters, not bytes: a subject may hold a dash or an accent.
export LC_ALL=C.UTF-8
status=0
while IFS=' ' read -r commit subject; do
  if [ "${#subject}" -gt "$limit" ]; then
    echo "commit $commit: its subject has ${#subject} characters, more than $limit: $subject" >&2
    status=1
  fi
done < <(git log --format='%h %s' "$base..HEAD")
exit $status
