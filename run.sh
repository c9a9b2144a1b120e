#!/usr/bin/env bash
# Sets up and runs Kestrel on this machine with its embedded default
# database (SQLite): installs missing packages, builds, provisions the
# instance root (./var, or $KESTREL_HOME) with kestrel-init, starts a local
# category service (kestrel-catd, with a certificate made here), registers
# and starts the service kestrelsvc, shows its state and calls it once.
# Ctrl-C stops it.
#   ./run.sh          set up, start, wait for Ctrl-C, stop
#   ./run.sh stop     stop what ./run.sh started
set -euo pipefail
cd "$(dirname "$0")"
export KESTREL_HOME=${KESTREL_HOME:-$PWD/var}
sc=build/tools/kestrel-sc
catd_dir="$KESTREL_HOME/catd"
catd_port=${KESTREL_CATD_PORT:-44443}

stop_all() {
  if [ -x "$sc" ] && $sc query kestrelsvc 2>/dev/null | grep -q 'RUNNING\|PENDING'; then
    $sc stop kestrelsvc
  else
    echo "kestrelsvc is not running"
  fi
  if [ -f "$catd_dir/pid" ]; then
    kill "$(cat "$catd_dir/pid")" 2>/dev/null || true
    rm -f "$catd_dir/pid"
  fi
}

if [ "${1:-}" = "stop" ]; then
  stop_all
  exit 0
fi

scripts/deps.sh
scripts/build.sh build

# The category service of the demo, on loopback, with its own certificate.
mkdir -p "$catd_dir"
if [ ! -f "$catd_dir/cert.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$catd_dir/key.pem" -out "$catd_dir/cert.pem" \
    -days 3650 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
    >/dev/null 2>&1
fi
if [ ! -f "$catd_dir/sites.txt" ]; then
  cat >"$catd_dir/sites.txt" <<SITES
# site ids: the demo's category answers (edit freely)
news.example 12
shop.example 45
games.example 21
SITES
fi
if [ -f "$catd_dir/pid" ]; then kill "$(cat "$catd_dir/pid")" 2>/dev/null || true; fi
build/tools/kestrel-catd --port "$catd_port" --cert "$catd_dir/cert.pem" --key "$catd_dir/key.pem" \
  --sites "$catd_dir/sites.txt" --default 100 --log "$catd_dir/requests.log" \
  >"$catd_dir/catd.out" 2>&1 &
echo $! >"$catd_dir/pid"

build/tools/kestrel-init --category-host localhost --category-port "$catd_port" \
  --category-ca "$catd_dir/cert.pem"
$sc query kestrelsvc >/dev/null 2>&1 || $sc create kestrelsvc "$PWD/build/service/kestrelsvc"
if ! $sc query kestrelsvc | grep -q RUNNING; then
  $sc start kestrelsvc
fi
$sc query kestrelsvc
echo "kestrel-call Double 5:"
build/tools/kestrel-call Double 5

trap 'trap - INT TERM; echo; stop_all; exit 0' INT TERM
echo "kestrelsvc runs (instance $KESTREL_HOME); Ctrl-C or ./run.sh stop ends it"
while $sc query kestrelsvc | grep -q 'RUNNING\|PENDING'; do
  sleep 2
done
$sc query kestrelsvc
stop_all
