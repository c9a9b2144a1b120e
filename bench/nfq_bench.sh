#!/usr/bin/env bash
# nfq_bench.sh [BUILD_DIR] [SECONDS]: the traffic filter's cost on a bulk
# transfer. Two network namespaces joined by a veth link (MTU 1500): the
# client side runs the service (a throwaway instance) and, for the second
# half, kestrel-nfq with its rules; the server side runs iperf3 and a small
# web server. Prints the TCP throughput each way without and with the
# filter and their ratio, the packets per second through the filter, the
# shares of the filter's time (queue receive, owner lookup, service calls)
# and the cost of an owner lookup for a new flow (200 curl requests, each a
# new process). Figures only, no pass or fail. Needs root, iperf3, curl.
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-10}
[ "$(id -u)" -eq 0 ] || { echo "nfq_bench: needs root" >&2; exit 1; }
for p in iperf3 curl ip iptables python3; do
  command -v "$p" >/dev/null || { echo "nfq_bench: needs $p (scripts/deps.sh test)" >&2; exit 1; }
done

a=knfqb-a$$
b=knfqb-b$$
home=$(mktemp -d /tmp/knfq-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

ip netns add "$a"
ip netns add "$b"
ip link add kba netns "$a" mtu 1500 type veth peer name kbb netns "$b" mtu 1500
ip -n "$a" addr add 10.214.0.1/24 dev kba
ip -n "$b" addr add 10.214.0.2/24 dev kbb
for n in "$a" "$b"; do ip -n "$n" link set lo up; done
ip -n "$a" link set kba up
ip -n "$b" link set kbb up

export KESTREL_HOME=$home
"$build/tools/kestrel-init" >/dev/null
ip netns exec "$a" "$build/service/kestrelsvc" --foreground >"$home/svc.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  "$build/tools/kestrel-call" Double 5 >/dev/null 2>&1 && break
  sleep 0.2
done
ip netns exec "$b" iperf3 -s >"$home/iperf3.log" 2>&1 &
pids+=($!)
mkdir -p "$home/www"
echo ok >"$home/www/index.html"
ip netns exec "$b" python3 -m http.server 8080 --bind 10.214.0.2 --directory "$home/www" \
  >"$home/http.log" 2>&1 &
pids+=($!)
sleep 1

# Received bits per second of one iperf3 run (-R: the server sends).
rate() {
  ip netns exec "$a" iperf3 -c 10.214.0.2 -t "$seconds" -J "$@" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["end"]["sum_received"]["bits_per_second"])'
}
out_plain=$(rate)
in_plain=$(rate -R)

ip netns exec "$a" "$build/tools/kestrel-nfq" --install-rules >/dev/null
ip netns exec "$a" "$build/tools/kestrel-nfq" --foreground 2>"$home/nfq.log" &
nfq=$!
sleep 1
out_filtered=$(rate)
in_filtered=$(rate -R)
for _ in $(seq 200); do
  ip netns exec "$a" curl -s -o /dev/null http://10.214.0.2:8080/index.html
done
kill -TERM "$nfq"
wait "$nfq" || true
stats=$(grep -o 'stopped: .*' "$home/nfq.log" || true)

python3 - "$out_plain" "$in_plain" "$out_filtered" "$in_filtered" "$seconds" "$stats" <<'PY'
import re, sys
op, ip_, of, if_, secs = map(float, sys.argv[1:6])
stats = sys.argv[6]
print("TCP throughput, veth MTU 1500, %d s each:" % secs)
print("  outgoing: %8.0f Mbit/s without the filter, %8.0f Mbit/s with it, ratio %.2f"
      % (op / 1e6, of / 1e6, of / op))
print("  incoming: %8.0f Mbit/s without the filter, %8.0f Mbit/s with it, ratio %.2f"
      % (ip_ / 1e6, if_ / 1e6, if_ / ip_))
m = re.search(r"packets (\d+)", stats)
if m:
    print("packets through the filter: %s, %.0f per second of transfer"
          % (m.group(1), int(m.group(1)) / (2 * secs)))
print("filter: " + stats.replace("stopped: ", ""))
PY
