#!/usr/bin/env bash
# Sets up and runs Kestrel on this machine with its embedded default
# database (SQLite): installs missing packages, builds, provisions the
# instance root (./var, or $KESTREL_HOME) with kestrel-init, starts a local
# category service (kestrel-catd, with a certificate made here), registers
# and starts the service kestrelsvc, installs the traffic filter's rules and
# starts the filter kestrel-nfq (which lets traffic pass when anything fails),
# then shows every few seconds what the service sees (kestrel-report
# --summary) until Ctrl-C, which stops everything and removes the rules.
# Where the filter cannot run (not root, no packet queue) it says why and
# the service runs alone.
#   ./run.sh          set up, start, show the live summary, stop on Ctrl-C
#   ./run.sh stop     stop what ./run.sh started and remove the filter's rules
#   ./run.sh demo     the demonstration in network namespaces (root):
#                     scripts/demo.sh, after the same installation and build
set -euo pipefail
cd "$(dirname "$0")"
export KESTREL_HOME=${KESTREL_HOME:-$PWD/var}
sc=build/tools/kestrel-sc
nfq=build/tools/kestrel-nfq
catd_dir="$KESTREL_HOME/catd"
catd_port=${KESTREL_CATD_PORT:-44443}
nfq_pid_file="$KESTREL_HOME/run/kestrel-nfq.pid"
interval=${KESTREL_SUMMARY_INTERVAL:-5}

stop_all() {
  if [ -f "$nfq_pid_file" ]; then
    kill "$(cat "$nfq_pid_file")" 2>/dev/null || true
    rm -f "$nfq_pid_file"
    $nfq --remove-rules >/dev/null 2>&1 && echo "kestrel-nfq stopped, its rules removed"
  fi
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

build() {
  scripts/deps.sh run
  # The tests are built too when their libraries are there (./test.sh
  # installs them); running needs none of them.
  local testing=OFF
  if dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed"; then
    testing=ON
  fi
  scripts/build.sh build -DBUILD_TESTING=$testing
}

case "${1:-}" in
  stop)
    stop_all
    exit 0
    ;;
  demo)
    build
    exec scripts/demo.sh
    ;;
  "") ;;
  *)
    echo "usage: ./run.sh [stop|demo]" >&2
    exit 2
    ;;
esac

build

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
# This instance's accounting period and idle timeout: 5 s instead of 60 s
# each, so that what the programs do shows within seconds.
sed -i -e 's/^"timer"="60"$/"timer"="5"/' \
  -e 's/^"ActivityTimeOut"=dword:0000ea60$/"ActivityTimeOut"=dword:00001388/' \
  "$KESTREL_HOME/registry.reg"
$sc query kestrelsvc >/dev/null 2>&1 || $sc create kestrelsvc "$PWD/build/service/kestrelsvc"
if ! $sc query kestrelsvc | grep -q RUNNING; then
  $sc start kestrelsvc
fi
$sc query kestrelsvc

trap 'trap - INT TERM; echo; stop_all; exit 0' INT TERM

# The traffic filter: this computer's programs, each by its executable.
if [ ! -x "$nfq" ]; then
  echo "kestrel-nfq was not built: the service runs alone"
elif [ "$(id -u)" -ne 0 ]; then
  echo "kestrel-nfq needs root for the packet queue: the service runs alone (sudo ./run.sh)"
elif ! out=$($nfq --install-rules 2>&1); then
  echo "kestrel-nfq cannot install its rules: ${out##*$'\n'}"
  echo "the service runs alone"
else
  $nfq --foreground >"$KESTREL_HOME/log/kestrel-nfq.out" 2>&1 &
  echo $! >"$nfq_pid_file"
  sleep 1
  if kill -0 "$(cat "$nfq_pid_file")" 2>/dev/null; then
    echo "kestrel-nfq runs (log: $KESTREL_HOME/log/kestrel-nfq.out); traffic passes if it fails"
  else
    echo "kestrel-nfq stopped: $(tail -1 "$KESTREL_HOME/log/kestrel-nfq.out")"
    rm -f "$nfq_pid_file"
    $nfq --remove-rules >/dev/null 2>&1 || true
    echo "the service runs alone"
  fi
fi

echo "kestrelsvc runs (instance $KESTREL_HOME); what it sees every ${interval} s;" \
  "Ctrl-C or ./run.sh stop ends it"
while $sc query kestrelsvc | grep -q 'RUNNING\|PENDING'; do
  echo
  build/tools/kestrel-report --summary || true
  sleep "$interval"
done
$sc query kestrelsvc
stop_all
