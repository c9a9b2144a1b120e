#!/usr/bin/env bash
# Names the tests whose output holds a sanitizer report, one a line:
#   scripts/sanitizer_reports.sh BUILD_DIR/Testing/Temporary/LastTest.log [more logs...]
# ctest's LastTest.log keeps the output of every run of every test, passed or
# failed, each after a line "N/M Testing: NAME"; a report in a run that a
# rerun made good is found all the same. ctest's own output (with
# --output-on-failure) prints a failed run's output after its line
# "N/M Test #K: NAME ...".
set -euo pipefail
pattern='ERROR: AddressSanitizer|: runtime error: |WARNING: ThreadSanitizer|ERROR: LeakSanitizer'
for log in "$@"; do
  [ -f "$log" ] || continue
  awk -v pat="$pattern" '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3 }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { sub(/.*Test +#[0-9]+: /, ""); name = $1 }
    $0 ~ pat { print (name == "" ? "(unknown test)" : name) }' "$log"
done | sort -u
