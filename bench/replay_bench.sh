#!/usr/bin/env bash
# kestrel-replay as fast as possible against a running kestrelsvc: calls per
# second, and the share of one CPU that the service used meanwhile (its user
# and system time over the replay's wall time, from /proc).
#   KESTREL_HOME=... bench/replay_bench.sh [ROUNDS]   (the service must run)
# Each round replays the four bundled captures (66 calls) once more.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-50}
sc=build/tools/kestrel-sc
pid=$($sc query kestrelsvc | awk '/process id:/ {print $3}')
if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
  echo "replay_bench: kestrelsvc is not running (KESTREL_HOME=${KESTREL_HOME:-})" >&2
  exit 1
fi
caps=tests/data/captures
files=()
for ((i = 0; i < rounds; i++)); do
  files+=("$caps/http.pcap" "$caps/tls.pcap" "$caps/dns.pcap" "$caps/ftp.pcap")
done
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
before=$(cpu "$pid")
start=$(date +%s.%N)
out=$(build/tools/kestrel-replay --client 'C:\Program Files\Bench\browser.exe' "${files[@]}")
end=$(date +%s.%N)
after=$(cpu "$pid")
echo "$out"
awk -v b="$before" -v a="$after" -v s="$start" -v e="$end" -v t="$ticks" 'BEGIN {
  wall = e - s; used = (a - b) / t;
  printf "service CPU: %.2f s over %.2f s of replay: %.0f%% of one CPU\n", used, wall, 100 * used / wall
}'
