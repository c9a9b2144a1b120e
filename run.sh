#!/usr/bin/env bash
# Sets up and runs Kestrel on this machine with its embedded default
# database (SQLite): installs missing packages, builds, provisions the
# instance root (./var, or $KESTREL_HOME) with kestrel-init, starts a local
# category service (kestrel-catd, with a certificate made here), registers
# and starts the service kestrelsvc, shows its state and calls it once, then
# replays a bundled capture of real clients to it (kestrel-replay) and shows
# the visits that reach the access journal. Ctrl-C stops it.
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

scripts/deps.sh run
# The tests are built too when their libraries are there (./test.sh installs
# them); running needs none of them.
testing=OFF
if dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed"; then
  testing=ON
fi
scripts/build.sh build -DBUILD_TESTING=$testing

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
# The demo's accounting period and idle timeout: 5 s instead of 60 s each,
# so that replayed visits reach the journal within seconds.
sed -i -e 's/^"timer"="60"$/"timer"="5"/' \
  -e 's/^"ActivityTimeOut"=dword:0000ea60$/"ActivityTimeOut"=dword:00001388/' \
  "$KESTREL_HOME/registry.reg"
# The demo's program, registered so that its visits are journaled under it.
demo_client='C:\Program Files\Demo\browser.exe'
python3 - "$KESTREL_HOME/kestrel.db" "$demo_client" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
if not db.execute("SELECT 1 FROM users WHERE username = ?", (sys.argv[2],)).fetchone():
    db.execute("INSERT INTO users (group_id, username, fullname) VALUES (80, ?, 'Demo browser')",
               (sys.argv[2],))
db.commit()
PY
$sc query kestrelsvc >/dev/null 2>&1 || $sc create kestrelsvc "$PWD/build/service/kestrelsvc"
if ! $sc query kestrelsvc | grep -q RUNNING; then
  $sc start kestrelsvc
fi
$sc query kestrelsvc
echo "kestrel-call Double 5:"
build/tools/kestrel-call Double 5

# Traffic: captures of curl, wget, openssl and dig on loopback, replayed as
# the traffic filter reports it; the visits reach HostAccess once their
# sessions end (5 s without transfers) and the next accounting cycle runs.
caps=tests/data/captures
echo "kestrel-replay of $caps/http.pcap tls.pcap dns.pcap as $demo_client:"
build/tools/kestrel-replay --client "$demo_client" "$caps/http.pcap" "$caps/tls.pcap" \
  "$caps/dns.pcap"
echo "waiting for the access journal..."
python3 - "$KESTREL_HOME/kestrel.db" <<'PY'
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
query = ("SELECT access_time, username, host_name, port, \"action\", mb_recv, mb_send, catid, "
         "HostAccess.blocked FROM HostAccess, _HostsMonitored, users "
         "WHERE accesshost_id = host_id AND HostAccess.user_id = users.user_id "
         "ORDER BY access_time, host_name")
rows = []
for _ in range(60):
    rows = db.execute(query).fetchall()
    if rows:
        time.sleep(2)  # let the cycle finish its sweep
        rows = db.execute(query).fetchall()
        break
    time.sleep(1)
print(f"HostAccess: {len(rows)} visits journaled")
for t, user, host, port, action, kb_recv, kb_sent, catid, blocked in rows:
    print(f"  {t}  {host}:{port} {action}  {kb_recv:.2f} KB in, {kb_sent:.2f} KB out"
          f"  category {catid}{'  blocked' if blocked else ''}")
PY

trap 'trap - INT TERM; echo; stop_all; exit 0' INT TERM
echo "kestrelsvc runs (instance $KESTREL_HOME); Ctrl-C or ./run.sh stop ends it"
while $sc query kestrelsvc | grep -q 'RUNNING\|PENDING'; do
  sleep 2
done
$sc query kestrelsvc
stop_all
