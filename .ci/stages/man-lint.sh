#!/usr/bin/env bash
# CI stage: every manual page passes mandoc's checker without a warning.
set -euo pipefail
cd "$(dirname "$0")/../.."

status=0
for page in docs/man/*.[1-9]; do
  mandoc -T lint -W warning "$page" || status=1
done
if [ "$status" -ne 0 ]; then
  echo "man-lint: mandoc reports the warnings above"
  exit 1
fi
echo "man-lint: every page is clean"
