#!/usr/bin/env bash
# Runs every test of Kestrel on this machine: installs missing packages,
# builds the normal tree (warnings as errors, hardening on) and the
# AddressSanitizer+UBSan and ThreadSanitizer trees, runs the suites (the
# sanitizer suites one test at a time: their timing-sensitive tests share a
# 2-core machine badly).
#   KESTREL_TEST_QUICK=1 ./test.sh   the normal tree only
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test

passed=0
failed=0
summary=()
run_suite() {  # run_suite NAME BUILD_DIR JOBS [ctest args...]
  local name=$1 dir=$2 jobs=$3
  shift 3
  local log="$dir/ctest-$name.log"
  local rc=0
  # A test that fails is run again, up to three runs in all (a test can lose
  # a race with a loaded machine); a test failing every run fails the suite.
  # Tests that needed more than one run are listed at the end.
  rm -f "$dir/Testing/Temporary/LastTest.log"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --repeat until-pass:3 "$@" 2>&1 |
    tee "$log" || rc=$?
  if [ "$rc" -eq 0 ] && grep -aq '\*\*\*Failed' "$log"; then
    local again
    again=$(grep -a '\*\*\*Failed' "$log" | sed -E 's/.*: ([A-Za-z0-9_]+) .*/\1/' | sort -u | tr '\n' ' ')
    summary+=("$name: needed more than one run: $again")
  fi
  # A sanitizer report fails the suite even when a rerun passed: a race or a
  # memory error that shows once is there.
  local reported
  reported=$(scripts/sanitizer_reports.sh "$dir/Testing/Temporary/LastTest.log" "$log" | tr '\n' ' ')
  if [ -n "$reported" ]; then
    summary+=("$name: sanitizer report (fails the run): $reported")
    failed=$((failed + 1))
  fi
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -z "$line" ]; then
    summary+=("$name: no result")
    failed=$((failed + 1))
    return
  fi
  local f t
  f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + t - f))
  failed=$((failed + f))
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then failed=$((failed + 1)); fi
  summary+=("$name: $line")
}

# A throwaway PostgreSQL cluster for the postgres suite, stopped on exit.
pgdir=$(mktemp -d /tmp/kestrel-pg-XXXXXX)
trap 'scripts/pg.sh stop "$pgdir"; rm -rf "$pgdir"' EXIT
pgenv=""
for attempt in 1 2 3 4 5; do
  port=$((40000 + RANDOM % 20000))
  if pgenv=$(scripts/pg.sh start "$pgdir" "$port"); then break; fi
  pgenv=""
done
if [ -z "$pgenv" ]; then
  echo "test.sh: could not start PostgreSQL" >&2
  exit 1
fi
export $pgenv

scripts/build.sh build -DKESTREL_WERROR=ON -DBUILD_TESTING=ON
run_suite normal build 2

if [ "${KESTREL_TEST_QUICK:-0}" != "1" ]; then
  scripts/build.sh build-asan -DKESTREL_WERROR=ON -DKESTREL_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:fast_unwind_on_malloc=0 \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite asan build-asan 1
  scripts/build.sh build-tsan -DKESTREL_WERROR=ON -DKESTREL_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_suite tsan build-tsan 1
fi

printf '%s\n' "${summary[@]}"
echo "Kestrel: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
