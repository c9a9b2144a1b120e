#!/usr/bin/env bash
# Records the capture fixtures of this folder from real clients and servers
# on loopback addresses of their own (127.0.15.x, the usual ports), with
# tcpdump, one file per kind:
#   http.pcap  curl and wget against python3's http.server on port 80
#   tls.pcap   curl and openssl s_client against openssl s_server on 443
#   dns.pcap   dig against dnsmasq on port 53
#   ftp.pcap   curl (RETR, STOR) against vsftpd on port 21, passive data
#   mixed.pcapng  http.pcap and dns.pcap together, written as pcapng
# Needs root and: tcpdump curl wget openssl dnsmasq dig vsftpd python3.
# Run it by hand; the tests only read the files it made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kestrel-captures-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

record() {  # record FILE FILTER: starts tcpdump, leaves its pid in $dump
  tcpdump -i lo -U -s 0 -w "$1" "$2" >"$1.log" 2>&1 &
  dump=$!
  sleep 1
}
finish() {  # stops tcpdump and keeps its file
  sleep 1
  kill -INT "$dump"
  wait "$dump" 2>/dev/null || true
  cp "$1" "$here/$1"
}

# HTTP
mkdir www www/a && echo hello >www/index.html && echo page >www/a/b.html
python3 -m http.server 80 --bind 127.0.15.1 --directory www >http.log 2>&1 &
pids+=($!)
sleep 1
record http.pcap 'host 127.0.15.1'
curl -s -o /dev/null --resolve www.example.test:80:127.0.15.1 http://www.example.test/
curl -s -o /dev/null --resolve www.example.test:80:127.0.15.1 http://www.example.test/a/b.html
wget -q -O /dev/null --header 'Host: news.example.test' http://127.0.15.1/index.html
finish http.pcap

# TLS
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 \
  -subj /CN=mail.example.test >/dev/null 2>&1
openssl s_server -accept 127.0.15.2:443 -cert cert.pem -key key.pem -www -quiet \
  </dev/null >tls.log 2>&1 &
pids+=($!)
sleep 1
record tls.pcap 'host 127.0.15.2'
curl -s -k -o /dev/null --resolve mail.example.test:443:127.0.15.2 https://mail.example.test/
echo | timeout 3 openssl s_client -connect 127.0.15.2:443 -servername shop.example.test \
  >/dev/null 2>&1 || true
finish tls.pcap

# DNS
dnsmasq -k -p 53 --listen-address=127.0.15.3 --bind-interfaces --no-resolv --no-hosts \
  --address=/www.example.test/127.0.15.1 --address=/mail.example.test/127.0.15.2 \
  --pid-file="$work/dns.pid" >dns.log 2>&1 &
pids+=($!)
sleep 1
record dns.pcap 'host 127.0.15.3'
dig +noad +tries=1 @127.0.15.3 www.example.test A >/dev/null
dig +noad +tries=1 @127.0.15.3 mail.example.test A >/dev/null
finish dns.pcap

# FTP
mkdir -p ftp/pub empty && echo report >ftp/pub/report.txt && chmod 555 ftp && chmod 777 ftp/pub
cat >vsftpd.conf <<CONF
listen=YES
listen_address=127.0.15.4
listen_port=21
anonymous_enable=YES
anon_root=$work/ftp
write_enable=YES
anon_upload_enable=YES
no_anon_password=YES
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
pasv_min_port=30000
pasv_max_port=30010
CONF
vsftpd vsftpd.conf >ftp.log 2>&1 &
pids+=($!)
sleep 1
record ftp.pcap 'host 127.0.15.4'
curl -s -o /dev/null ftp://127.0.15.4/pub/report.txt
echo upload >upload.txt
curl -s -T upload.txt ftp://127.0.15.4/pub/
finish ftp.pcap

python3 "$here/to_pcapng.py" "$here/mixed.pcapng" "$here/http.pcap" "$here/dns.pcap"
ls -l "$here"
