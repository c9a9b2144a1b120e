#!/usr/bin/env bash
# The demonstration of ./run.sh demo: Kestrel controlling and accounting for
# real programs on a machine with no traffic of its own.
#
# Makes two network namespaces joined by a veth link: one holds the servers
# (python3's HTTP server, openssl s_server for HTTPS, dnsmasq for DNS, vsftpd
# for FTP), the other the clients (curl, wget, dig, lftp: four programs) and
# the traffic filter kestrel-nfq with its rules. The service kestrelsvc and
# the category service kestrel-catd run in a fresh instance of their own
# (./var-demo, SQLite) with an accounting period of 2 s. The rules: the host
# ads.demo.test is denied, the category "games" (games.demo.test) is denied,
# and wget has an allowance of 1 MB a day, which its first download uses up.
# Two rounds of visits, the cycles in between, then the service stops and
# kestrel-report prints what it booked. Everything it started is stopped and
# the namespaces are removed at the end, also after a failure or Ctrl-C.
#
# Where kestrel-nfq cannot run (it was not built, or the kernel has no
# NFQUEUE), the clients' traffic is captured in the client namespace
# (tcpdump) and replayed to the service by kestrel-replay, each client known
# by a source address of its own: the service decides and books the same,
# but its refusals are not enforced on the wire.
#
#   scripts/demo.sh            (root; ./run.sh demo builds first and calls it)
# Environment: KESTREL_DEMO_HOME (instance root, ./var-demo), KESTREL_DEMO_FEED
# (filter or replay: force one way of feeding the service).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KESTREL_BIN:-$root/build/tools}
svc=${KESTRELSVC:-$root/build/service/kestrelsvc}
export KESTREL_HOME=${KESTREL_DEMO_HOME:-$root/var-demo}
export ODBCSYSINI=$KESTREL_HOME/odbc

say() { printf '== %s\n' "$*"; }
die() {
  printf 'demo: %s\n' "$*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces and the packet filter); try: sudo ./run.sh demo"
for tool in ip curl wget dig lftp dnsmasq vsftpd openssl python3 tcpdump; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/deps.sh run installs it)"
done
ip netns add "kdemo-probe-$$" 2>/dev/null || die "cannot make a network namespace here"
ip netns del "kdemo-probe-$$"

id=$$
ns_s=kdemo-srv-$id
ns_c=kdemo-cli-$id
work=$(mktemp -d /tmp/kestrel-demo-XXXXXX)
chmod 755 "$work"
pids=()
nfq_pid=""
cleanup() {
  set +e
  trap - EXIT INT TERM
  if [ -n "$nfq_pid" ]; then
    kill "$nfq_pid" 2>/dev/null
    wait "$nfq_pid" 2>/dev/null
    ip netns exec "$ns_c" "$bin/kestrel-nfq" --remove-rules >/dev/null 2>&1
  fi
  "$bin/kestrel-sc" stop kestrelsvc >/dev/null 2>&1
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  ip netns pids "$ns_s" 2>/dev/null | xargs -r kill 2>/dev/null
  ip netns pids "$ns_c" 2>/dev/null | xargs -r kill 2>/dev/null
  ip netns del "$ns_s" 2>/dev/null
  ip netns del "$ns_c" 2>/dev/null
  rm -rf "/etc/netns/$ns_c" "$work"
}
trap cleanup EXIT
trap 'echo; echo "demo: interrupted"; exit 130' INT TERM

# The feeding of the service: the filter where it was built, else the
# replay; the filter falls back to the replay when it cannot run.
feed=${KESTREL_DEMO_FEED:-}
if [ -z "$feed" ]; then
  feed=replay
  [ -x "$bin/kestrel-nfq" ] && feed=filter
fi

say "instance $KESTREL_HOME (SQLite, made afresh)"
if [ -n "$(ls -A "$KESTREL_HOME" 2>/dev/null)" ] && [ ! -f "$KESTREL_HOME/registry.reg" ]; then
  die "$KESTREL_HOME holds something other than an instance: not removing it"
fi
rm -rf "$KESTREL_HOME"
catd_port=${KESTREL_DEMO_CATD_PORT:-44444}
mkdir -p "$KESTREL_HOME/catd"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/catd-key.pem" -out "$KESTREL_HOME/catd/cert.pem" \
  -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1
printf 'news.demo.test 12\nshop.demo.test 45\n' >"$KESTREL_HOME/catd/sites.txt"
"$bin/kestrel-catd" --port "$catd_port" --cert "$KESTREL_HOME/catd/cert.pem" --key "$work/catd-key.pem" \
  --sites "$KESTREL_HOME/catd/sites.txt" --default 100 >"$KESTREL_HOME/catd/catd.out" 2>&1 &
pids+=($!)
"$bin/kestrel-init" --category-host 127.0.0.1 --category-port "$catd_port" \
  --category-ca "$KESTREL_HOME/catd/cert.pem" >/dev/null
# An accounting period of 2 s and sessions that end after 2 s without
# transfers (the defaults are 60 s each); every request is a page.
sed -i -e 's/^"timer"="60"$/"timer"="2"/' \
  -e 's/^"ActivityTimeOut"=dword:0000ea60$/"ActivityTimeOut"=dword:000007d0/' \
  -e 's/^"HttpData"="0"$/"HttpData"="3"/' "$KESTREL_HOME/registry.reg"

# The programs, known by their executables' paths, and the rules.
curl_exe=$(readlink -f "$(command -v curl)")
wget_exe=$(readlink -f "$(command -v wget)")
dig_exe=$(readlink -f "$(command -v dig)")
lftp_exe=$(readlink -f "$(command -v lftp)")
python3 - "$KESTREL_HOME/kestrel.db" "$curl_exe" "$wget_exe" "$dig_exe" "$lftp_exe" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
curl, wget, dig, lftp = sys.argv[2:6]
for user_id, name, full in ((1, curl, "curl"), (2, wget, "wget"), (3, dig, "dig"), (4, lftp, "lftp")):
    db.execute("INSERT INTO users (user_id, group_id, username, fullname) VALUES (?, 80, ?, ?)",
               (user_id, name, full))
# wget: 1 MB a day.
db.execute("UPDATE users SET mode = 1, traflim = 1, trafperiod = 1 WHERE user_id = 2")
for sql in (
    "INSERT INTO _Categories (cat_id, cat_name) VALUES (12, 'news')",
    "INSERT INTO _Categories (cat_id, cat_name) VALUES (45, 'shopping')",
    "INSERT INTO _Categories (cat_id, cat_name) VALUES (101, 'games')",
    "INSERT INTO _CategorySites (site_name, site_ip, cat_id) VALUES ('games.demo.test', '', 101)",
    # Rule 1 denies the host ads.demo.test, rule 2 the category games, both
    # to every program of the group "New programs".
    "INSERT INTO _Hosts (host_id, host_name) VALUES (1, 'ads.demo.test')",
    "INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (1, 1, 'no ads')",
    "INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (1, 1, 2)",
    "INSERT INTO _RuleObjects (rule_id, object_id, type) VALUES (1, 80, 2)",
    "INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (2, 1, 'no games')",
    "INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (2, 101, 8)",
    "INSERT INTO _RuleObjects (rule_id, object_id, type) VALUES (2, 80, 2)",
):
    db.execute(sql)
db.commit()
PY
echo "   programs: $curl_exe $wget_exe $dig_exe $lftp_exe"
echo "   rule 1: deny host ads.demo.test; rule 2: deny category games (games.demo.test)"
echo "   $wget_exe: an allowance of 1 MB a day"

say "namespaces $ns_s (servers, 198.18.5.2 and .20 to .24) and $ns_c (clients, 198.18.5.1)"
ip netns add "$ns_s"
ip netns add "$ns_c"
ip -n "$ns_s" link set lo up
ip -n "$ns_c" link set lo up
ip link add kd${id}c netns "$ns_c" type veth peer name kd${id}s netns "$ns_s"
# Each server name has an address of its own, as on a real network: the
# service names an address by the last host name it saw there, so a DNS
# server on the address of a denied web host would be denied too.
for a in 2 20 21 22 23 24; do ip -n "$ns_s" addr add 198.18.5.$a/24 dev kd${id}s; done
ip -n "$ns_c" addr add 198.18.5.1/24 dev kd${id}c
# Source addresses of the clients' own (the replay tells them apart by them).
for a in 11 12 13 14; do ip -n "$ns_c" addr add 198.18.5.$a/24 dev kd${id}c; done
ip -n "$ns_s" link set kd${id}s up
ip -n "$ns_c" link set kd${id}c up
mkdir -p "/etc/netns/$ns_c"
echo "nameserver 198.18.5.2" >"/etc/netns/$ns_c/resolv.conf"
S() { ip netns exec "$ns_s" "$@"; }
C() { ip netns exec "$ns_c" "$@"; }

# The servers.
mkdir -p "$work/www/news" "$work/ftp/pub" "$work/empty"
echo "<html><body>Welcome to www.demo.test</body></html>" >"$work/www/index.html"
echo "<html><body>Today's news</body></html>" >"$work/www/news/today.html"
head -c 1500000 /dev/urandom >"$work/www/big.bin"
head -c 200000 /dev/urandom >"$work/ftp/pub/report.pdf"
echo "quarterly figures" >"$work/ftp/pub/readme.txt"
# The refused pages exist: what stops them is the rules, not the server.
echo "GIF89a" >"$work/www/banner.gif"
echo "<html><body>Play!</body></html>" >"$work/www/play"
cp "$work/www/play" "$work/www/scores"
chmod -R a+rX "$work/www" "$work/ftp"
chmod 555 "$work/ftp"
S python3 -m http.server 80 --bind 0.0.0.0 --directory "$work/www" >"$work/http.log" 2>&1 &
pids+=($!)
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/tls-key.pem" -out "$work/tls-cert.pem" \
  -days 1 -subj /CN=news.demo.test >/dev/null 2>&1
S openssl s_server -accept 198.18.5.21:443 -cert "$work/tls-cert.pem" -key "$work/tls-key.pem" \
  -www -quiet </dev/null >"$work/tls.log" 2>&1 &
pids+=($!)
S dnsmasq -k -p 53 --listen-address=198.18.5.2 --bind-interfaces --no-resolv --no-hosts \
  --address=/www.demo.test/198.18.5.20 --address=/news.demo.test/198.18.5.21 \
  --address=/ads.demo.test/198.18.5.22 --address=/games.demo.test/198.18.5.23 \
  --address=/files.demo.test/198.18.5.24 --address=/shop.demo.test/198.18.5.20 --pid-file="$work/dnsmasq.pid" --user=root \
  >"$work/dns.log" 2>&1 &
pids+=($!)
cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_address=198.18.5.24
listen_port=21
anonymous_enable=YES
anon_root=$work/ftp
no_anon_password=YES
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
pasv_min_port=30000
pasv_max_port=30010
CONF
S vsftpd "$work/vsftpd.conf" >"$work/ftp.log" 2>&1 &
pids+=($!)

say "the service kestrelsvc"
"$bin/kestrel-sc" create kestrelsvc "$svc" >/dev/null
"$bin/kestrel-sc" start kestrelsvc >/dev/null
# The rules are loaded shortly after the service reports RUNNING: Block
# answers 666 for the denied host once they are.
for _ in $(seq 100); do
  if "$bin/kestrel-call" Block ads.demo.test 80 '' '' 2>/dev/null | grep -q "666"; then break; fi
  sleep 0.1
done
for _ in $(seq 50); do
  S bash -c 'exec 3<>/dev/tcp/198.18.5.20/80' 2>/dev/null && break
  sleep 0.1
done

capture_pid=""
round_pcap=""
start_feed() {  # start_feed ROUND
  if [ "$feed" = filter ] && [ -z "$nfq_pid" ]; then
    if ! C "$bin/kestrel-nfq" --install-rules >"$work/nfq-rules.log" 2>&1; then
      echo "   kestrel-nfq cannot run here: $(tail -1 "$work/nfq-rules.log"); replaying instead"
      feed=replay
    else
      C "$bin/kestrel-nfq" --foreground >"$KESTREL_HOME/log/kestrel-nfq.out" 2>&1 &
      nfq_pid=$!
      sleep 1
      if ! kill -0 "$nfq_pid" 2>/dev/null; then
        echo "   kestrel-nfq stopped: $(tail -1 "$KESTREL_HOME/log/kestrel-nfq.out"); replaying instead"
        nfq_pid=""
        C "$bin/kestrel-nfq" --remove-rules >/dev/null 2>&1 || true
        feed=replay
      fi
    fi
  fi
  if [ "$feed" = replay ]; then
    round_pcap=$work/round$1.pcap
    # The resolver lookups of curl and wget leave from the link's own address,
    # which no client owns: left out.
    C tcpdump -i kd${id}c -U -s 0 -w "$round_pcap" not host 198.18.5.1 >"$work/tcpdump.log" 2>&1 &
    capture_pid=$!
    sleep 1
  fi
}
end_feed() {
  if [ "$feed" = replay ]; then
    sleep 1
    kill -TERM "$capture_pid"
    wait "$capture_pid" 2>/dev/null || true
    printf '%s\n' "198.18.5.11 $curl_exe" "198.18.5.12 $wget_exe" "198.18.5.13 $dig_exe" \
      "198.18.5.14 $lftp_exe" >"$work/clients.map"
    "$bin/kestrel-replay" --map "$work/clients.map" "$round_pcap" >"$work/replay.log" 2>&1 ||
      die "kestrel-replay failed: $(cat "$work/replay.log")"
  fi
}
# Runs a client, says whether it succeeded.
visit() {  # visit LABEL COMMAND...
  local label=$1
  shift
  if C timeout 20 "$@" >/dev/null 2>&1; then
    printf '   %-52s ok\n' "$label"
  else
    printf '   %-52s refused or failed\n' "$label"
  fi
}
curl_() { visit "curl $1" curl -s -f -k --max-time 5 --interface 198.18.5.11 -o /dev/null "$1"; }
wget_() { visit "wget $1" wget -q --tries=1 --timeout=5 --bind-address=198.18.5.12 -O /dev/null "$1"; }
dig_() { visit "dig $1" dig +short +tries=1 +time=3 -b 198.18.5.13 @198.18.5.2 "$1" A; }
lftp_() {
  visit "lftp get $1" lftp -e "set net:socket-bind-ipv4 198.18.5.14; set net:max-retries 1; \
set net:timeout 5; get -O $work $1; bye" ftp://files.demo.test
}

if [ "$feed" = filter ]; then
  say "feeding the service: kestrel-nfq in $ns_c"
else
  say "feeding the service: capture and kestrel-replay (no filter: refusals are booked, not enforced)"
fi
say "round 1"
start_feed 1
dig_ www.demo.test
dig_ news.demo.test
dig_ files.demo.test
curl_ http://www.demo.test/
curl_ http://news.demo.test/news/today.html
curl_ https://news.demo.test/
curl_ http://ads.demo.test/banner.gif
curl_ http://games.demo.test/play
lftp_ pub/report.pdf
lftp_ pub/readme.txt
wget_ http://files.demo.test/big.bin
end_feed
# The cycles book wget's 1.5 MB against its allowance of 1 MB and block it.
say "waiting for the accounting cycles"
for _ in $(seq 40); do
  blocked=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute(
'SELECT blocked FROM users WHERE user_id = 2').fetchone()[0])" "$KESTREL_HOME/kestrel.db" 2>/dev/null || echo 0)
  [ "$blocked" = 1 ] && break
  sleep 0.5
done
[ "$blocked" = 1 ] && echo "   $wget_exe: allowance used up, blocked" || echo "   $wget_exe: still allowed"
say "round 2"
start_feed 2
curl_ http://www.demo.test/
wget_ http://files.demo.test/big.bin
wget_ http://www.demo.test/
curl_ http://games.demo.test/scores
dig_ shop.demo.test
end_feed
# Sessions end after 2 s without transfers; the next cycle journals them.
# Stopping the service then runs its last accounting.
sleep 5
"$bin/kestrel-sc" stop kestrelsvc >/dev/null
say "kestrel-report"
"$bin/kestrel-report"
echo
echo "The instance stays in $KESTREL_HOME: KESTREL_HOME=$KESTREL_HOME $bin/kestrel-report --csv"
