#!/usr/bin/env bash
# Sets up and runs Kestrel on this machine with its embedded default
# database (SQLite): installs missing packages, builds, provisions the
# instance root (./var, or $KESTREL_HOME) with kestrel-init, registers and
# starts the service kestrelsvc, and shows its state. Ctrl-C stops it.
#   ./run.sh          set up, start, wait for Ctrl-C, stop
#   ./run.sh stop     stop a service started by ./run.sh
set -euo pipefail
cd "$(dirname "$0")"
export KESTREL_HOME=${KESTREL_HOME:-$PWD/var}
sc=build/tools/kestrel-sc

if [ "${1:-}" = "stop" ]; then
  if [ -x "$sc" ] && $sc query kestrelsvc 2>/dev/null | grep -q 'RUNNING\|PENDING'; then
    $sc stop kestrelsvc
  else
    echo "kestrelsvc is not running"
  fi
  exit 0
fi

scripts/deps.sh
scripts/build.sh build -DBUILD_TESTING=OFF

build/tools/kestrel-init
$sc query kestrelsvc >/dev/null 2>&1 || $sc create kestrelsvc "$PWD/build/service/kestrelsvc"
if ! $sc query kestrelsvc | grep -q RUNNING; then
  $sc start kestrelsvc
fi
$sc query kestrelsvc

stop() {
  trap - INT TERM
  echo
  $sc stop kestrelsvc || true
  exit 0
}
trap stop INT TERM
echo "kestrelsvc runs (instance $KESTREL_HOME); Ctrl-C or ./run.sh stop ends it"
while $sc query kestrelsvc | grep -q 'RUNNING\|PENDING'; do
  sleep 2
done
$sc query kestrelsvc
